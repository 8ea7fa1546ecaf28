// Our own reader of the ID3v2 tag at the start of an MP3 file and of the audio
// properties the tag library's fast read reports for such a file: the scan reads
// thousands of these, and the library costs far more per file than the few reads
// the answer needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/entry.h"

namespace folidex {

/// At most this many bytes of a tag that is unsynchronised as a whole (versions 2.2
/// and 2.3) are read and decoded; frames beyond them are not seen.
inline constexpr uint64_t kMaxUnsyncTagRead = uint64_t(16) << 20;
/// At most this many bytes of one text or comment frame are read; a longer frame is
/// read as its first bytes. Other frames (pictures above all) are skipped by their
/// headers without being read.
inline constexpr uint64_t kMaxTextFrameRead = uint64_t(1) << 20;

/// Reads the ID3v2 tag (versions 2.2, 2.3 and 2.4) that starts the regular file open
/// as fd (size bytes long) into data's tag fields, the same way the tag library's
/// MPEG reader does: title, artist, album (at most 30 characters each, "?" for an
/// empty one), year (the first four characters of the recording time read as a
/// number), comment (the first comment without a description, else the first one),
/// genre (a number, "(n)", a name or "(n)name", several values joined). True when
/// the tag holds a frame of any kind; only then are the fields set and the play
/// time, bit rate and sample rate filled from the first MPEG frame after the tag (its
/// Xing, Info or VBRI header, else the distance to the last frame at a constant bit
/// rate), and the channel mode from it when data has no frame version yet.
/// head holds the file's first headLen bytes, read already (may be null).
bool ReadId3v2Tags(int fd, uint64_t size, const uint8_t* head, size_t headLen, TMPEGData& data);

/// The same read through the tag library's MPEG reader (which also finds a tag
/// further into the file): the reference our reader is tested against.
bool ReadId3v2TagsWithLibrary(const std::string& path, TMPEGData& data);

}  // namespace folidex
