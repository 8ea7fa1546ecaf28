// Writing a large file in pieces that replaces its old version only when complete.
#include "catalogue/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace folidex {

namespace {
// Shared by every output; Create takes it with exchange(0), so a value set by SetFailureAfter
// applies only to the next output created.
std::atomic<long> gFailAfter{0};
}  // namespace

void TAtomicOutput::SetFailureAfter(long bytes) { gFailAfter = bytes; }

TAtomicOutput::TAtomicOutput(std::string path) : path_(std::move(path)) {}

// Without Commit, this closes and removes the temporary file. After a successful Commit, fd_ is -1
// and tmp_ is empty, so nothing is touched.
TAtomicOutput::~TAtomicOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

bool TAtomicOutput::Create() {
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // stat follows a link, so a link that leads to a device or FIFO is refused too.
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = EINVAL;  // a device or FIFO is never replaced by a catalogue
    return false;
  }
  std::string dir = ".", base = path_;
  size_t slash = path_.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path_.substr(0, slash);
    base = path_.substr(slash + 1);
  }
  if (base.empty()) {
    errno = EISDIR;
    return false;
  }
  // For example, "out/a.fdx" gives "out/.a.fdx.tmp-XXXXXX" and "/a.fdx" gives
  // "/.a.fdx.tmp-XXXXXX": the same folder as the target, so the rename never crosses file systems.
  std::string tmpl = (dir == "/" ? "" : dir) + "/." + base + ".tmp-XXXXXX";
  fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  tmp_ = std::move(tmpl);
  failAfter_ = gFailAfter.exchange(0);
  // Written flushes only once the buffer reaches kBufferSize, so the last append can overshoot it.
  buffer_.reserve(kBufferSize + 64 * 1024);
  return true;
}

bool TAtomicOutput::Flush() {
  if (failed_) return false;
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    size_t chunk = left;
    if (failAfter_ > 0) {
      if (written_ >= failAfter_) {
        failed_ = true;
        errno = ENOSPC;
        return false;
      }
      // For example, with failAfter_ 100 and written_ 90, at most 10 bytes are written; the next
      // pass then fails with ENOSPC.
      chunk = std::min<size_t>(chunk, static_cast<size_t>(failAfter_ - written_));
    }
    ssize_t n = ::write(fd_, p, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
    written_ += n;
  }
  buffer_.clear();
  return true;
}

bool TAtomicOutput::Commit(bool durable) {
  if (fd_ < 0 || !Flush()) return false;
  mode_t mode;
  struct stat old;
  if (::lstat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // umask cannot be read without being set, so it is set and restored; with 022, a new file gets
    // 0644.
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0 || (durable && ::fsync(fd_) != 0)) return false;
  int fd = fd_;
  // Cleared before close, so the destructor never closes it twice; tmp_ stays set, so a failure
  // still removes the temporary file.
  fd_ = -1;
  if (::close(fd) != 0) return false;
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return false;
  tmp_.clear();
  // Syncing the folder makes the rename itself durable; a failure there is ignored.
  if (durable) {
    size_t slash = path_.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }
  return true;
}

}  // namespace folidex
