// Fuzz target: an MP3 file that starts with an ID3v2 tag, read as the scan reads it:
// from a head of the file's first bytes, then through reads of the file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "info/id3v2_tags.h"
#include "info/mpeg_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  // Most inputs are made to start with a tag header, so the fuzzer works on its body.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.compare(0, 3, "ID3") != 0 && !bytes.empty() && (bytes[0] & 1)) bytes.insert(0, "ID3");
  const std::string path = fuzz::WriteScratch("tag.mp3", bytes);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The head in a buffer of its exact size: a read past it is caught.
  const size_t headLen = std::min(bytes.size(), kMpegSearchHeadSize);
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(headLen));
  TMPEGData withHead, without;
  bool a = ReadId3v2Tags(fd, bytes.size(), head.empty() ? nullptr : head.data(), head.size(), withHead);
  bool b = ReadId3v2Tags(fd, bytes.size(), nullptr, 0, without);
  ::close(fd);
  // Where the bytes come from must not change the record.
  if (a != b || withHead.Title != without.Title || withHead.Comment != without.Comment ||
      withHead.Genre != without.Genre || withHead.Duration != without.Duration ||
      withHead.BitRate != without.BitRate)
    __builtin_trap();
  return 0;
}
