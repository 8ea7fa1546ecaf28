// Fuzz target: FLAC metadata blocks read by our reader, the file whole in memory and
// again with only a short head at hand and the rest read from a file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "info/flac_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  // An exact copy, so that a read past the end is a read past the allocation.
  std::vector<uint8_t> bytes(data, data + size);
  TMPEGData whole;
  bool id3 = false;
  const bool tag = ReadFlacTags(-1, bytes.size(), bytes.data(), bytes.size(), whole, &id3);

  const std::string path = fuzz::WriteScratch("fuzz.flac", std::string(bytes.begin(), bytes.end()));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 16));
  TMPEGData part;
  const bool partTag = ReadFlacTags(fd, bytes.size(), head.data(), head.size(), part);
  ::close(fd);
  // The head is only a shortcut: both readings agree.
  if (partTag != tag || part.Title != whole.Title || part.Year != whole.Year ||
      part.Duration != whole.Duration || part.BitRate != whole.BitRate)
    __builtin_trap();
  return 0;
}
