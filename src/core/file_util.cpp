// Whole-file reads and atomic file replacement.
#include "core/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace folidex {

namespace {
std::atomic<long> gFailAfter{0};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

void SetAtomicWriteFailureAfter(long bytes) { gFailAfter = bytes; }

bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
  out.clear();
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f.fd < 0) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return false;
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

bool WriteFileAtomic(const std::string& path, std::string_view data, bool durable) {
  std::string dir = ".";
  std::string base = path;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  std::string tmpl = (dir == "/" ? "" : dir) + "/." + base + ".tmp-XXXXXX";
  Fd f;
  f.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (f.fd < 0) return false;
  auto fail = [&]() {
    ::unlink(tmpl.c_str());
    return false;
  };
  struct stat old;
  mode_t mode = 0644;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  size_t limit = data.size();
  long failAfter = gFailAfter.exchange(0);
  bool injectFailure = failAfter > 0;
  if (injectFailure && static_cast<size_t>(failAfter) < limit) limit = static_cast<size_t>(failAfter);
  size_t done = 0;
  while (done < limit) {
    ssize_t n = ::write(f.fd, data.data() + done, limit - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    done += static_cast<size_t>(n);
  }
  if (injectFailure) {
    errno = ENOSPC;
    return fail();
  }
  if (::fchmod(f.fd, mode) != 0 || (durable && ::fsync(f.fd) != 0)) return fail();
  if (::close(f.fd) != 0) {
    f.fd = -1;
    return fail();
  }
  f.fd = -1;
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail();
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace folidex
