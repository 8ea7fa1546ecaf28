// MP3 information: the first MPEG audio frame header, the ID3v1 tag read and written,
// and the genre names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

#include "core/entry.h"

namespace folidex {

class ErrorLog;
class MessageTable;
class TCodePage;

/// The genre number that means "no genre" (the byte a tag without a genre holds).
inline constexpr uint8_t kNoGenre = 255;
/// The highest genre number with a name.
inline constexpr int kLastGenre = 144;

/// Name of a genre number 0 to 144; empty for any other number.
std::string GenreName(int genre);
/// The number of a genre name (compared without regard to ASCII case), or kNoGenre.
uint8_t GenreNumber(std::string_view name);

/// Where ReadMpegStream found the first frame header.
struct TMpegStream {
  bool Found = false;
  uint64_t Offset = 0;  ///< where the frame header starts
  bool Id3v2 = false;   ///< the file starts with an ID3v2 tag
  /// The play time and bit rate come from the stream's frames (a Xing, Info or VBRI
  /// header, or frames counted where the bit rate varies), not from the file's size.
  bool Measured = false;
};

/// Reads the first frame header and the ID3v1 tag into data; true when a tag was
/// found. The play time is the file's size over the first frame's bit rate, unless the
/// first frame holds a Xing, Info or VBRI header (its frame count gives the play time,
/// and, but for Info, its byte count the average bit rate) or the first frames differ
/// in bit rate: then the frames are counted (read in pieces; beyond 64 MiB of stream
/// the rest is reckoned at the average so far) for the play time and the average rate. The tag's text is decoded as UTF-8 when it is valid UTF-8, otherwise from
/// `ansi`. A file that cannot be opened is reported as SFileAccessError and leaves
/// data unchanged. *stream (when given) receives where the frame header was found.
bool ReadMPEGInfo(const std::string& path, TMPEGData& data, const TCodePage& ansi, ErrorLog& log,
                  const MessageTable& messages, TMpegStream* stream = nullptr);

/// The same for a regular file the caller opened as fd and closes (size bytes long).
/// head (may be null) holds the file's first headLen bytes, which are then not read
/// again; with at least kMpegHeadSize of them (or the whole file) a file whose first
/// frame is near its start and that is not longer than headLen is read no further, and
/// with kMpegSearchHeadSize of them no part of the search that lies in the head is read
/// again.
bool ReadMPEGInfoFd(int fd, uint64_t size, const uint8_t* head, size_t headLen, TMPEGData& data,
                    const TCodePage& ansi, TMpegStream* stream = nullptr);

/// How many of a file's first bytes the first step of the frame-header search uses.
inline constexpr size_t kMpegHeadSize = 4096 + 3;
/// How many first bytes the whole frame-header search of a file without an ID3v2 tag
/// uses: a head of this size spares the search every further read.
inline constexpr size_t kMpegSearchHeadSize = (16 << 10) + 3;

/// Fills the stream fields of data (version, layer, bit rate, sample rate, mode, flags,
/// playing time from the file's size) from the first valid MPEG audio frame header of
/// the file open as fd (size bytes long): one followed by another frame header, a tag
/// or the end of the file. An ID3v2 tag at the start is skipped; the search ends 16 KiB
/// after it. Leaves data as it was when none is found. Does not touch the tag fields.
/// head (may be null) holds the file's first headLen bytes, read already.
TMpegStream ReadMpegStream(int fd, uint64_t size, TMPEGData& data, const uint8_t* head = nullptr,
                           size_t headLen = 0);

/// Decodes one frame header (four bytes) into data's stream fields, with the playing
/// time from fileSize; false when the bytes are no valid frame header.
bool DecodeFrameHeader(const uint8_t* h, uint64_t fileSize, TMPEGData& data);

/// Opens the regular file at path for reading and writing, so that its tag can be
/// changed in place, with its size; reports SFileAccessError and returns an invalid
/// descriptor when it cannot. Temporary copies of the file that a killed rewrite left
/// beside it are removed.
TUniqueFd OpenForTagChange(const std::string& path, uint64_t& size, ErrorLog& log,
                           const MessageTable& messages);

/// Reads the last 128 bytes of the open file of `size` bytes into tail; true when they
/// are an ID3v1 tag ("TAG" in any case).
bool ReadId3v1Tail(int fd, uint64_t size, uint8_t (&tail)[128]);

/// data's tag fields as the 128 bytes of an ID3v1 tag, the text in `ansi`, a genre
/// above 144 as 255.
void MakeId3v1Tag(const TMPEGData& data, const TCodePage& ansi, uint8_t (&tag)[128]);

/// Writes data's tag fields as an ID3v1 tag: over the file's last 128 bytes when they
/// hold one, appended otherwise (also to a file shorter than 128 bytes). The text is
/// written in `ansi`; a genre above 144 is written as 255. Only those 128 bytes are
/// written, in the file itself, and flushed to the disk: every other byte, the inode,
/// owner, mode, links and extended attributes stay. A failure puts the old bytes back
/// (or the old length) and is reported as SFileAccessError; false then.
bool WriteID3Tag(const std::string& path, const TMPEGData& data, const TCodePage& ansi,
                 ErrorLog& log, const MessageTable& messages);

}  // namespace folidex
