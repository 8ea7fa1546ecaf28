// Whole-file reads and crash-safe replacement of the settings file.
#include "config/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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

// The file a path finally names: a symbolic link (also a chain of them) is resolved,
// so that replacing the settings file keeps a link the user made.
std::string ResolveLinkTarget(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return current;
    std::string target(buf, static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = std::move(target);
  }
  return current;
}

}  // namespace

void SetConfigWriteFailureAfter(long bytes) { gFailAfter = bytes; }

bool ReadConfigFile(const std::string& path, std::string& out, size_t maxBytes) {
  out.clear();
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f.fd < 0) return false;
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

bool ReplaceFileAtomically(const std::string& path, std::string_view data, bool durable,
                           bool followLinks) {
  const std::string target = followLinks ? ResolveLinkTarget(path) : path;
  std::string dir = ".";
  std::string base = target;
  size_t slash = target.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  std::string tmpl = (dir == "/" ? "" : dir) + "/." + base + ".tmp-XXXXXX";
  Fd f;
  f.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (f.fd < 0) return false;
  auto fail = [&](int err) {
    ::unlink(tmpl.c_str());
    errno = err;
    return false;
  };

  mode_t mode;
  struct stat old;
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  size_t limit = data.size();
  const long failAfter = gFailAfter.exchange(0);
  const bool injectFailure = failAfter > 0;
  if (injectFailure && static_cast<size_t>(failAfter) < limit) limit = static_cast<size_t>(failAfter);
  size_t done = 0;
  while (done < limit) {
    ssize_t n = ::write(f.fd, data.data() + done, limit - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (injectFailure) return fail(ENOSPC);
  if (::fchmod(f.fd, mode) != 0 || (durable && ::fsync(f.fd) != 0)) return fail(errno);
  int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) return fail(errno);
  if (!durable) return true;
  // Make the rename itself durable.
  Fd d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) ::fsync(d.fd);
  return true;
}

}  // namespace folidex
