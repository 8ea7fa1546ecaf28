// Picture information: the BMP and JPEG header reader and the header readers of the
// other picture formats, which read a few hundred bytes and never decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/entry.h"

namespace folidex {

/// Fills type code, width, height, bits per pixel and grey flag from a BMP or JPEG
/// header (type 2 or 1); type 0 for anything else or a file that cannot be opened.
void ReadPictureHeader(const std::string& path, TImageRec& rec);

/// Fills the record: the header readers of the other formats first (type 3, palette,
/// "<EXT>-Image"), then ReadPictureHeader; a .wmf, .emf, .pcx or .tga that nothing
/// measured is still type 3. Never reports: an unreadable file gives type 0.
void ReadPictureInfo(const std::string& path, TImageRec& rec);

/// The same for a regular file the caller opened as fd and closes (size bytes long),
/// whose first headLen bytes (at least the first kPictureHeadSize where the file has
/// them) are already read into head; ext is the name's extension without the dot.
/// fd -1 stands for a file that could not be opened, as above.
inline constexpr size_t kPictureHeadSize = 512;
void ReadPictureInfoFd(int fd, uint64_t size, const uint8_t* head, size_t headLen,
                       std::string_view ext, TImageRec& rec);

/// Measures a picture of a format other than BMP and JPEG from its content. True when
/// a reader recognised the file and its header was sound; rec's Width, Height,
/// BitsPerPixel and Palette are then set. ext (without dot) lets the readers of
/// formats without a signature (Targa, Dr. Halo CUT) try the file.
bool ReadOtherPictureHeader(const std::string& path, std::string_view ext, TImageRec& rec);

}  // namespace folidex
