// Writing an edited tag into an MP3 file that carries an ID3v2 tag at its start as well
// as (or instead of) the ID3v1 tag at its end, and removing both.
#pragma once

#include <cstdint>
#include <string>

#include "core/entry.h"

namespace folidex {

class ErrorLog;
class MessageTable;
class TCodePage;

/// The length of the ID3v2 tag (header, frames, padding, footer) that starts the open
/// file of `size` bytes; 0 when it starts with none or the tag would reach past its end.
uint64_t Id3v2TagLength(int fd, uint64_t size);

/// Writes an edited tag: when the file starts with an ID3v2 tag, each field of after
/// that differs from before (title, artist, album, year, comment, genre; "?" counts as
/// empty, an empty field removes its frame) is written into that tag, which keeps every
/// other frame and its version (2.2 becomes 2.4), and the ID3v1 tag at the end is
/// written from after; the file is then written anew beside the old one and renamed
/// over it, so a failure or a kill leaves the old file whole, and the audio bytes are
/// copied unchanged. A file without an ID3v2 tag gets WriteID3Tag (the ID3v1 tag only,
/// in place). A failure is reported as SFileAccessError; false then.
bool WriteID3Tags(const std::string& path, const TMPEGData& before, const TMPEGData& after,
                  const TCodePage& ansi, ErrorLog& log, const MessageTable& messages);

/// Removes the ID3v2 tag at the start and the ID3v1 tag at the end of the file. With
/// an ID3v2 tag the file is written anew and renamed over the old one; with only an
/// ID3v1 tag the file is cut short in place (RemoveID3Tag). True also when it has
/// neither; a failure leaves the file as it was (reported as SFileAccessError; false).
bool RemoveID3Tags(const std::string& path, ErrorLog& log, const MessageTable& messages);

}  // namespace folidex
