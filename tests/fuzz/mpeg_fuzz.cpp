// Fuzz target: an MP3 file without an ID3v2 tag at its start, read as the scan reads
// it: the first frame header searched from a head of the file's first bytes and through
// reads of the file, the ID3v1 tag from its last 128 bytes. The head is only a shortcut:
// the file read with the scan's head, with the whole search in a head and with none
// gives one record. The stream figures must be ones a frame header can give, or the
// frames' play time and average bit rate.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/entry.h"
#include "fuzz_support.h"
#include "info/mpeg_info.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace {

using folidex::TMPEGData;

bool SameRecord(const TMPEGData& a, const TMPEGData& b) {
  return a.Duration == b.Duration && a.Version == b.Version && a.Layer == b.Layer &&
         a.SampleRate == b.SampleRate && a.BitRate == b.BitRate && a.Mode == b.Mode &&
         a.CopyrightFlag == b.CopyrightFlag && a.OriginalFlag == b.OriginalFlag &&
         a.Title == b.Title && a.Artist == b.Artist && a.Album == b.Album && a.Year == b.Year &&
         a.Comment == b.Comment && a.Genre == b.Genre;
}

// Figures a valid header of a file of fileSize bytes gives; with `measured`, the play
// time and average bit rate of its frames.
bool SaneStream(const TMPEGData& d, uint64_t fileSize, bool measured = false) {
  if (d.Version.empty()) return d.Layer == 0 && d.BitRate == 0 && d.SampleRate == 0 && d.Duration == 0;
  if (d.Version != "1.0" && d.Version != "2.0" && d.Version != "2.5") return false;
  if (d.Layer < 1 || d.Layer > 3 || d.Mode > 3) return false;
  if (d.BitRate < 0 || d.BitRate > 448 || d.SampleRate < 8000 || d.SampleRate > 48000) return false;
  if (measured) return d.BitRate >= 1 && d.BitRate <= 448;
  // The playing time is the file's bits over the bit rate, whole seconds, at most 0xFFFF.
  const unsigned __int128 seconds =
      d.BitRate == 0 ? 0 : (unsigned __int128)fileSize * 8 / (unsigned __int128)(d.BitRate * 1000);
  return d.Duration == std::min<unsigned __int128>(seconds, 0xFFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  static const TCodePage ansi("CP1252");
  // A file that starts with an ID3v2 tag takes the other path of the scan.
  if (size >= 3 && std::memcmp(data, "ID3", 3) == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("fuzz.mp3", bytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;

  // Each head in a buffer of its exact size: a read past it is caught.
  TMPEGData record[3];
  TMpegStream where[3];
  bool tag[3];
  const size_t headSizes[2] = {kMpegHeadSize, kMpegSearchHeadSize};
  for (int k = 0; k < 2; ++k) {
    const size_t n = std::min(size, headSizes[k]);
    std::vector<uint8_t> head(data, data + n);
    tag[k] = ReadMPEGInfoFd(fd, size, head.empty() ? nullptr : head.data(), head.size(), record[k],
                            ansi, &where[k]);
  }
  tag[2] = ReadMPEGInfoFd(fd, size, nullptr, 0, record[2], ansi, &where[2]);
  ::close(fd);

  for (int k = 1; k < 3; ++k)
    if (tag[k] != tag[0] || !SameRecord(record[k], record[0]) || where[k].Found != where[0].Found ||
        where[k].Offset != where[0].Offset || where[k].Id3v2 != where[0].Id3v2 ||
        where[k].Measured != where[0].Measured)
      __builtin_trap();
  const TMPEGData& d = record[0];
  if (!SaneStream(d, size, where[0].Measured) || where[0].Found == d.Version.empty()) __builtin_trap();
  if (where[0].Found && (where[0].Offset + 4 > size || !DecodeFrameHeader(data + where[0].Offset, size, record[1])))
    __builtin_trap();
  for (const std::string* field : {&d.Title, &d.Artist, &d.Album, &d.Year, &d.Comment})
    if (!IsValidUtf8(*field)) __builtin_trap();
  if (!tag[0] && (d.Title != "?" || d.Genre != kNoGenre)) __builtin_trap();

  // The playing time of the first header against file sizes no file here can have.
  if (where[0].Found && size >= where[0].Offset + 12) {
    uint64_t claimed;
    std::memcpy(&claimed, data + where[0].Offset + 4, sizeof claimed);
    TMPEGData big;
    if (!DecodeFrameHeader(data + where[0].Offset, claimed, big) || !SaneStream(big, claimed))
      __builtin_trap();
  }
  return 0;
}
