// Crash-safe file writers: whole files and streams through a temporary file.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/temp_files.h"
#include "platform/unique_fd.h"
#include "platform/write_fault.h"

namespace folidex {

namespace {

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

// Where a replacement of path is made: the file replaced (a link resolved or not), its
// folder and the temporary file's name template ".NAME.tmp-PID-XXXXXX" beside it.
struct TReplacement {
  std::string target, dir, base, tmp;
};

TReplacement PlanReplacement(const std::string& path, bool followLinks) {
  TReplacement r;
  r.target = followLinks ? ResolveLinkTarget(path) : path;
  r.dir = ".";
  r.base = r.target;
  size_t slash = r.target.rfind('/');
  if (slash != std::string::npos) {
    r.dir = slash == 0 ? "/" : r.target.substr(0, slash);
    r.base = r.target.substr(slash + 1);
  }
  r.tmp = (r.dir == "/" ? "" : r.dir) + "/" + std::string(TemporaryPrefixFor(r.base)) +
          std::to_string(::getpid()) + "-XXXXXX";
  return r;
}

// The process's umask. Asking for it means setting it for a moment, which would hand
// files and folders that other threads make meanwhile the wrong mode; so it is asked
// once, while the program starts and runs no threads yet.
mode_t ReadUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
const mode_t gUmask = ReadUmask();

// The permission bits the new file gets: the old file's, else 0666 less the umask.
mode_t ModeFor(const std::string& target) {
  struct stat old;
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 07777;
  return 0666 & ~gUmask;
}

void SyncFolder(const std::string& dir) {
  TUniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Valid()) ::fsync(d.fd);
}

}  // namespace

std::string TemporaryPrefixFor(std::string_view fileName) {
  return "." + std::string(fileName) + ".tmp-";
}

// ---------------------------------------------------------------------------------
// TAtomicOutput

TAtomicOutput::TAtomicOutput(std::string target, size_t bufferSize)
    : target_(std::move(target)), bufferSize_(bufferSize) {}

TAtomicOutput::~TAtomicOutput() { Discard(); }

void TAtomicOutput::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  UnregisterTemporary(slot_);
  slot_ = -1;
}

bool TAtomicOutput::Create() {
  // A folder or a device at the target is never replaced by a file.
  struct stat st;
  if (::lstat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  TReplacement plan = PlanReplacement(target_, /*followLinks=*/false);
  if (plan.base.empty()) {
    errno = EISDIR;
    return false;
  }
  Discard();
  fd_ = ::mkostemp(plan.tmp.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  tmp_ = std::move(plan.tmp);
  slot_ = RegisterTemporary(tmp_, /*tree=*/false);
  renameOnCommit_ = true;
  failAfter_ = TakeWriteFailure();
  if (bufferSize_ > 0) buffer_.reserve(bufferSize_ + 64 * 1024);
  return true;
}

bool TAtomicOutput::CreateAt(std::string tmpPath) {
  Discard();
  fd_ = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  tmp_ = std::move(tmpPath);
  renameOnCommit_ = false;
  failAfter_ = TakeWriteFailure();
  if (bufferSize_ > 0) buffer_.reserve(bufferSize_ + 4096);
  return true;
}

bool TAtomicOutput::WriteOut(const char* p, size_t left) {
  while (left > 0) {
    size_t chunk = left;
    if (failAfter_ > 0) {
      if (written_ >= failAfter_) {
        failed_ = true;
        errno = ENOSPC;
        return false;
      }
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
  return true;
}

bool TAtomicOutput::Flush() {
  if (failed_ || fd_ < 0) return false;
  if (!WriteOut(buffer_.data(), buffer_.size())) return false;
  buffer_.clear();
  return true;
}

bool TAtomicOutput::Append(std::string_view data) {
  if (failed_ || fd_ < 0) return false;
  if (buffer_.size() + data.size() < bufferSize_) {
    buffer_.append(data);
    return true;
  }
  return Flush() && WriteOut(data.data(), data.size());
}

bool TAtomicOutput::Commit(bool durable) {
  if (fd_ < 0 || !Flush()) return false;
  const auto fail = [&] {
    const int err = errno;
    Discard();
    errno = err;
    return false;
  };
  // A failure injected for this file reports a full disk even when it was smaller.
  if (failAfter_ > 0) {
    errno = ENOSPC;
    return fail();
  }
  if (::fchmod(fd_, ModeFor(target_)) != 0 || (durable && ::fsync(fd_) != 0)) return fail();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail();
  if (renameOnCommit_) {
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) return fail();
    if (durable) {
      size_t slash = target_.rfind('/');
      SyncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash));
    }
  }
  tmp_.clear();
  UnregisterTemporary(slot_);
  slot_ = -1;
  return true;
}

// ---------------------------------------------------------------------------------
// Whole files

bool ReplaceFileAtomically(const std::string& path, std::string_view data, bool durable,
                           bool followLinks) {
  TAtomicOutput out(followLinks ? ResolveLinkTarget(path) : path, 0);
  return out.Create() && out.Append(data) && out.Commit(durable);
}

bool WriteFileAtomic(const std::string& path, std::string_view data, bool durable) {
  RemoveStaleTemporariesOf(path);
  return ReplaceFileAtomically(path, data, durable, /*followLinks=*/false);
}

int RemoveStaleTemporariesOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return 0;
  return RemoveStaleTemporaries(dir, TemporaryPrefixFor(name));
}

// ---------------------------------------------------------------------------------
// TAtomicStream

TAtomicStream::~TAtomicStream() { Discard(); }

void TAtomicStream::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  UnregisterTemporary(slot_);
  slot_ = -1;
}

bool TAtomicStream::Open(const std::string& path, bool followLinks) {
  Discard();
  TReplacement plan = PlanReplacement(path, followLinks);
  int fd = ::mkostemp(plan.tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  tmp_ = plan.tmp;
  target_ = plan.target;
  slot_ = RegisterTemporary(tmp_, /*tree=*/false);
  stream_ = ::fdopen(fd, "w");
  if (!stream_) {
    const int err = errno;
    ::close(fd);
    Discard();
    errno = err;
    return false;
  }
  return true;
}

bool TAtomicStream::Commit() {
  if (!stream_) return false;
  const mode_t mode = ModeFor(target_);
  bool ok = std::fflush(stream_) == 0 && ::fchmod(::fileno(stream_), mode) == 0;
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (!ok || closed != 0 || ::rename(tmp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    errno = err;
    return false;
  }
  tmp_.clear();
  UnregisterTemporary(slot_);
  slot_ = -1;
  return true;
}

}  // namespace folidex
