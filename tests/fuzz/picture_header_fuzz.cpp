// Fuzz target: the picture header readers. The first byte picks the name's extension
// (some formats are tried only under their own name); the rest is the file, measured
// by path and again through an open descriptor with a head of its first bytes: both
// readings agree.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "info/picture_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  if (size < 1) return 0;
  static const char* const kExt[] = {"png", "tga", "cut", "pcd", "pcx", "bmp", "jpg", "gif",
                                     "tif", "psd", "sgi", "ppm", "cel", "eps", "rla", "wmf"};
  const std::string ext = kExt[data[0] % (sizeof kExt / sizeof kExt[0])];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = fuzz::WriteScratch("fuzz." + ext, bytes);

  TImageRec byPath;
  ReadPictureInfo(path, byPath);
  if (byPath.ImageType > 3) __builtin_trap();
  TImageRec other;
  ReadOtherPictureHeader(path, ext, other);
  TImageRec plain;
  ReadPictureHeader(path, plain);

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // An exact copy of the head (the least the callers give, or more), so that a read past
  // it is a read past the allocation.
  const size_t headLen =
      std::min(bytes.size(), (data[0] & 0x80) ? size_t(4096) : kPictureHeadSize);
  std::string head = bytes.substr(0, headLen);
  TImageRec byFd;
  ReadPictureInfoFd(fd, bytes.size(), reinterpret_cast<const uint8_t*>(head.data()), head.size(),
                    ext, byFd);
  ::close(fd);
  if (byFd.ImageType != byPath.ImageType || byFd.Width != byPath.Width ||
      byFd.Height != byPath.Height || byFd.BitsPerPixel != byPath.BitsPerPixel ||
      byFd.Palette != byPath.Palette || byFd.Grey != byPath.Grey || byFd.TypeText != byPath.TypeText)
    __builtin_trap();
  return 0;
}
