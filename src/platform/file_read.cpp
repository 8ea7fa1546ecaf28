// Reading files: whole, a prefix, or in pieces.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_fd.h"

namespace folidex {

bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
  out.clear();
  TUniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!f.Valid()) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return false;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& out, TReadInfo* info,
                    bool (*enough)(std::string_view)) {
  out.clear();
  size_t got = 0;
  bool ok = ReadFilePrefix(path, maxBytes, out, got, info, enough);
  out.resize(ok ? got : 0);
  return ok;
}

bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& buffer, size_t& got,
                    TReadInfo* info, bool (*enough)(std::string_view)) {
  return ReadFilePrefixAt(AT_FDCWD, path.c_str(), maxBytes, buffer, got, info, enough);
}

namespace {

// Opens a regular file for reading without following a symbolic link: on a scanned
// medium a link may point anywhere, and what is read here ends up in published pages,
// so it counts as no file. Fills r.openError and r.device.
bool OpenRegularFile(int dirFd, const char* name, TUniqueFd& f, struct stat& st, TReadInfo& r) {
  f.fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (f.fd < 0) {
    r.openError = errno == ELOOP ? ENOENT : errno;
    return false;
  }
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  r.device = static_cast<uint64_t>(st.st_dev);
  return true;
}

}  // namespace

bool ReadFilePrefixAt(int dirFd, const char* name, size_t maxBytes, std::string& buffer,
                      size_t& got, TReadInfo* info, bool (*enough)(std::string_view)) {
  got = 0;
  TReadInfo local;
  TReadInfo& r = info ? *info : local;
  r = TReadInfo();
  TUniqueFd f;
  struct stat st;
  if (!OpenRegularFile(dirFd, name, f, st, r)) return false;
  size_t want = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes);
  // In pieces when the caller can stop early: 4 KB first, doubling. The buffer grows
  // with the pieces, so a title found early costs no more than the bytes read.
  size_t piece = enough ? std::min<size_t>(want, 4096) : want;
  while (got < want) {
    size_t chunk = std::min(piece, want - got);
    // Grown, never shrunk: a buffer used again is not cleared again.
    if (buffer.size() < got + chunk) buffer.resize(got + chunk);
    ssize_t n = ::read(f.fd, buffer.data() + got, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      got = 0;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (enough && got < want) {
      if (enough(std::string_view(buffer.data(), got))) break;
      piece *= 2;
    }
  }
  r.truncated = static_cast<uint64_t>(st.st_size) > got;
  return true;
}

bool ReadFilePieces(int dirFd, const char* name, std::string& buffer, TReadInfo* info,
                    const std::function<bool(std::string_view)>& consume) {
  TReadInfo local;
  TReadInfo& r = info ? *info : local;
  r = TReadInfo();
  TUniqueFd f;
  struct stat st;
  if (!OpenRegularFile(dirFd, name, f, st, r)) return false;
  constexpr size_t kLargestPiece = size_t(64) << 10;
  size_t piece = 4096;
  for (;;) {
    if (buffer.size() < piece) buffer.resize(piece);
    ssize_t n = ::read(f.fd, buffer.data(), piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (consume(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      r.truncated = true;
      return true;
    }
    piece = std::min(piece * 2, kLargestPiece);
  }
}

bool ReadExactlyAt(int fd, void* out, size_t n, uint64_t offset) {
  size_t got = 0;
  auto* p = static_cast<char*>(out);
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace folidex
