// FLAC files: the stream information and the Vorbis comment, read by our own reader
// from the metadata blocks at the start of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/entry.h"

namespace folidex {

/// The most of a VORBIS_COMMENT block that is read (1 MiB). A longer block, which only
/// embedded pictures make, is read up to this size; fields that end beyond it are lost.
inline constexpr uint32_t kFlacCommentCap = 1u << 20;

/// Reads a FLAC file's stream information and Vorbis comment into data, the same way
/// the tag library does: the tag fields become "?" and the genre none, then the play
/// time, bit rate, sample rate and channel mode come from STREAMINFO and the tag fields
/// from the first VORBIS_COMMENT block (values of a repeated field joined with a blank,
/// DESCRIPTION before COMMENT for the comment, the year as the number DATE or else YEAR
/// starts with). True when the comment holds at least one field.
///
/// fd (may be -1 when head holds the whole file) is the open file, size its length and
/// head its first headLen bytes, read already; blocks beyond the head are read with
/// pread, the long ones skipped by their length. A file that is no FLAC stream, or
/// whose blocks are truncated or run past the end, leaves data as it was and gives
/// false. A file that starts with an ID3v2 tag or ends with an ID3v1 tag, which the tag
/// library merges with the comment, is not read either: *id3 (when given) is then set.
bool ReadFlacTags(int fd, uint64_t size, const uint8_t* head, size_t headLen, TMPEGData& data,
                  bool* id3 = nullptr);

/// The tag library's reading of the FLAC file open as fd (the caller keeps and closes
/// it): the reader for files with ID3 tags, and the reference ReadFlacTags is held to.
bool ReadFlacTagsWithTagLib(int fd, TMPEGData& data);

}  // namespace folidex
