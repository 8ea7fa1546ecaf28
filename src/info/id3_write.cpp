// Writing and removing the ID3v2 tag together with the ID3v1 tag.
#include "info/id3_write.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tstring.h>

#include "core/error_log.h"
#include "info/id3_remove.h"
#include "info/mpeg_info.h"
#include "localisation/messages.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"

namespace folidex {

namespace {


// Copies bytes [from, to) of the open file to out, in large pieces.
bool CopyRange(int fd, uint64_t from, uint64_t to, TAtomicOutput& out) {
  std::string piece;
  while (from < to) {
    // Pieces are at most 1 MiB and the one buffer is reused for each, so memory stays bounded on
    // any file size; a short read or a failed append stops the copy with false.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(to - from, uint64_t(1) << 20));
    piece.resize(n);
    if (!ReadExactlyAt(fd, piece.data(), n, from) || !out.Append(piece)) return false;
    from += n;
  }
  return true;
}

// The record marks an empty field as "?", so "?" and "" compare equal here and "?" is never
// written into a frame.
std::string Plain(const std::string& field) { return field == "?" ? std::string() : field; }

TagLib::String Utf8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// Writes head, then the file's bytes from `from` to its end less the ID3v1 tag when it
// has one, then tail, to a new file that replaces the old one.
bool Rewrite(const std::string& path, int fd, uint64_t size, std::string_view head, uint64_t from,
             std::string_view tail) {
  uint8_t old[128];
  // Stopping before an existing ID3v1 tag keeps the old one out of the copy, so the tail written
  // after it is the only one the new file ends with.
  const uint64_t end = ReadId3v1Tail(fd, size, old) ? size - 128 : size;
  TAtomicOutput out(path);
  // std::min keeps the copied range from running backwards when from lies past end, as when the
  // ID3v2 tag reaches into the last 128 bytes.
  return out.Create() && out.Append(head) && CopyRange(fd, std::min(from, end), end, out) &&
         out.Append(tail) && out.Commit(true);
}

}  // namespace

uint64_t Id3v2TagLength(int fd, uint64_t size) {
  uint8_t h[10];
  if (size < 10 || !ReadExactlyAt(fd, h, 10, 0) || std::memcmp(h, "ID3", 3) != 0) return 0;
  // A version or revision byte of 0xFF, or a size byte with its high bit set, is no valid header,
  // and 0 then means no tag.
  if (h[3] == 0xFF || h[4] == 0xFF) return 0;
  for (int i = 6; i < 10; ++i)
    if (h[i] & 0x80) return 0;
  // The size is synchsafe, seven bits per byte: size bytes 00 00 02 01 give 2*128+1 = 257, plus
  // the 10-byte header, 267.
  uint64_t len = 10 + ((uint64_t(h[6]) << 21) | (uint64_t(h[7]) << 14) | (uint64_t(h[8]) << 7) | h[9]);
  if (h[3] >= 4 && (h[5] & 0x10)) len += 10;  // footer
  // A length past the end of the file counts as no tag, so callers can read tagLen bytes from
  // offset 0.
  return len <= size ? len : 0;
}

bool WriteID3Tags(const std::string& path, const TMPEGData& before, const TMPEGData& after,
                  const TCodePage& ansi, ErrorLog& log, const MessageTable& messages) {
  uint64_t size = 0;
  uint64_t tagLen = 0;
  {
    TUniqueFd f = OpenForTagChange(path, size, log, messages);
    if (!f.Valid()) return false;
    // The first handle closes at the end of this scope, before WriteID3Tag is called on the path.
    tagLen = Id3v2TagLength(f.fd, size);
  }
  if (tagLen == 0) return WriteID3Tag(path, after, ansi, log, messages);

  TUniqueFd f = OpenForTagChange(path, size, log, messages);
  if (!f.Valid()) return false;
  auto fail = [&] {
    log.Report(messages, "SFileAccessError", path);
    return false;
  };
  // The length is checked again on the file now open, since it was read through a handle already
  // closed.
  tagLen = Id3v2TagLength(f.fd, size);
  if (tagLen == 0) return fail();
  // The tag alone is read by the tag library, from memory: the library never writes
  // the file itself.
  std::string tagBytes(static_cast<size_t>(tagLen), '\0');
  if (!ReadExactlyAt(f.fd, tagBytes.data(), tagBytes.size(), 0)) return fail();
  TagLib::ByteVectorStream stream(TagLib::ByteVector(tagBytes.data(), static_cast<unsigned>(tagBytes.size())));
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
  if (!tag) return fail();

  bool changed = false;
  auto text = [&](const std::string& was, const std::string& now,
                  void (TagLib::ID3v2::Tag::*set)(const TagLib::String&)) {
    // Only fields whose plain text differs are set, so the frames of unchanged fields stay as they
    // were.
    if (Plain(was) == Plain(now)) return;
    (tag->*set)(Utf8(Plain(now)));
    changed = true;
  };
  text(before.Title, after.Title, &TagLib::ID3v2::Tag::setTitle);
  text(before.Artist, after.Artist, &TagLib::ID3v2::Tag::setArtist);
  text(before.Album, after.Album, &TagLib::ID3v2::Tag::setAlbum);
  text(before.Comment, after.Comment, &TagLib::ID3v2::Tag::setComment);
  if (Plain(before.Year) != Plain(after.Year)) {
    unsigned year = 0;
    // The year is the number its leading digits give: "2001a" gives 2001, and "?" or a text
    // without digits gives 0.
    for (char c : Plain(after.Year)) {
      if (c < '0' || c > '9') break;
      year = year * 10 + static_cast<unsigned>(c - '0');
    }
    tag->setYear(year);
    changed = true;
  }
  if (before.Genre != after.Genre) {
    // A genre number past kLastGenre sets an empty genre.
    tag->setGenre(after.Genre <= kLastGenre ? Utf8(GenreName(after.Genre)) : TagLib::String());
    changed = true;
  }

  // An unchanged tag is written back byte for byte; a changed one is rendered in version 3 when it
  // was read as version 3, in version 4 otherwise.
  std::string head = tagBytes;
  if (changed) {
    const auto version =
        tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    const TagLib::ByteVector rendered = tag->render(version);
    head.assign(rendered.data(), rendered.size());
  }
  uint8_t v1[128];
  MakeId3v1Tag(after, ansi, v1);
  // Starting the copy at tagLen drops the old ID3v2 tag, and the new ID3v1 tag from after becomes
  // the tail.
  if (!Rewrite(path, f.fd, size, head, tagLen,
               std::string_view(reinterpret_cast<const char*>(v1), sizeof v1)))
    return fail();
  return true;
}

bool RemoveID3Tags(const std::string& path, ErrorLog& log, const MessageTable& messages) {
  uint64_t size = 0;
  TUniqueFd f = OpenForTagChange(path, size, log, messages);
  if (!f.Valid()) return false;
  const uint64_t tagLen = Id3v2TagLength(f.fd, size);
  if (tagLen == 0) {
    // The handle is closed before RemoveID3Tag opens the file again.
    f.Reset();
    return RemoveID3Tag(path, log, messages);
  }
  // An empty head and tail, with Rewrite leaving out the old ID3v1 tag, drop both tags in one
  // rewrite.
  if (!Rewrite(path, f.fd, size, {}, tagLen, {})) {
    log.Report(messages, "SFileAccessError", path);
    return false;
  }
  return true;
}

}  // namespace folidex
