// Whole-file reads and crash-safe replacement of the settings file.
#include "config/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "config/temp_files.h"

namespace folidex {

namespace {

// Test hook: the byte count after which the next replacement fails, with 0 meaning off.
// ReplaceFileAtomically takes it with exchange(0), so one setting affects one write only.
std::atomic<long> gFailAfter{0};

// Owns a descriptor and closes it on scope exit; -1 means none. Code that closes by hand resets fd
// to -1 so the destructor does not close it a second time.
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
  // At most 40 links are followed. After that the last path reached is returned even if it is
  // still a link, so a loop of links ends.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return current;
    std::string target(buf, static_cast<size_t>(n));
    // A relative link target is relative to the link's folder: for example, "/home/u/.cfg"
    // pointing to "real.ini" becomes "/home/u/real.ini".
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
  // O_NONBLOCK keeps the open of a FIFO or device from hanging; fstat then turns away anything
  // that is not a regular file.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f.fd < 0) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The size is checked before anything is allocated; a file larger than maxBytes fails with out
  // left empty.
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
    // A file that shrank while being read ends the loop early; resize(got) keeps what was actually
    // read.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

namespace {

// Where a replacement of path is made: the file replaced (a link resolved or not), its
// folder and the temporary file's name template ".NAME.tmp-PID-XXXXXX" beside it.
struct TReplacement {
  std::string target, dir, tmp;
};

TReplacement PlanReplacement(const std::string& path, bool followLinks) {
  TReplacement r;
  r.target = followLinks ? ResolveLinkTarget(path) : path;
  r.dir = ".";
  std::string base = r.target;
  size_t slash = r.target.rfind('/');
  if (slash != std::string::npos) {
    r.dir = slash == 0 ? "/" : r.target.substr(0, slash);
    base = r.target.substr(slash + 1);
  }
  // Examples: "/etc/app.ini" gives "/etc/.app.ini.tmp-<pid>-XXXXXX", "/app.ini" gives
  // "/.app.ini.tmp-…", and a bare "app.ini" gives "./.app.ini.tmp-…".
  r.tmp = (r.dir == "/" ? "" : r.dir) + "/" + std::string(TemporaryPrefixFor(base)) +
          std::to_string(::getpid()) + "-XXXXXX";
  return r;
}

// The permission bits the new file gets: the old file's, else 0666 less the umask.
mode_t ModeFor(const std::string& target) {
  struct stat old;
  // Only permission bits are carried over. If target is itself a symbolic link, as when links are
  // not followed, lstat does not see a regular file and the umask rule applies.
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 07777;
  // The umask can only be read by setting it, so it is set to 0 and restored at once. Between the
  // two calls the process-wide mask is 0.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void SyncFolder(const std::string& dir) {
  Fd d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

std::string TemporaryPrefixFor(std::string_view fileName) {
  return "." + std::string(fileName) + ".tmp-";
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data, bool durable,
                           bool followLinks) {
  TReplacement plan = PlanReplacement(path, followLinks);
  std::string& tmpl = plan.tmp;
  Fd f;
  // mkostemp rewrites the XXXXXX of tmpl in place, so tmpl names the created file from here on.
  // That file starts with mode 0600 until fchmod below.
  f.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (f.fd < 0) return false;
  const int slot = RegisterTemporary(tmpl, /*tree=*/false);
  // Removes the temporary file and its registration, then restores errno, because unlink may
  // overwrite the error being reported.
  auto fail = [&](int err) {
    ::unlink(tmpl.c_str());
    UnregisterTemporary(slot);
    errno = err;
    return false;
  };

  const mode_t mode = ModeFor(plan.target);
  size_t limit = data.size();
  const long failAfter = gFailAfter.exchange(0);
  const bool injectFailure = failAfter > 0;
  // Example: failAfter 10 with 100 bytes of data writes 10 bytes, then fails with ENOSPC.
  // failAfter 500 writes all 100 bytes and still fails.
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
  // The mode is set before the rename, so the target never appears with mkostemp's 0600.
  if (::fchmod(f.fd, mode) != 0 || (durable && ::fsync(f.fd) != 0)) return fail(errno);
  // close can report a failed write, so its result decides success. fd is reset so the Fd
  // destructor does not close again.
  int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) return fail(errno);
  // The temporary file lies in the target's folder, so rename replaces target in one step. A
  // failure leaves target as it was.
  if (::rename(tmpl.c_str(), plan.target.c_str()) != 0) return fail(errno);
  UnregisterTemporary(slot);
  if (durable) SyncFolder(plan.dir);  // makes the rename itself durable
  return true;
}

TAtomicStream::~TAtomicStream() { Discard(); }

// Can be called repeatedly: it closes any open stream, deletes any unfinished temporary file and
// drops its registration. Open, a failed Commit and the destructor all rely on it.
void TAtomicStream::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  UnregisterTemporary(slot_);
  slot_ = -1;
}

// Any earlier unfinished stream is discarded first. Writes go to the temporary file until Commit
// renames it over target_.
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
    // No stream owns fd after fdopen fails, so it is closed here; Discard then unlinks the
    // temporary file.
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
  // The flush comes first so buffered data reaches the file before fclose. Commit does no fsync.
  bool ok = std::fflush(stream_) == 0 && ::fchmod(::fileno(stream_), mode) == 0;
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (!ok || closed != 0 || ::rename(tmp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    errno = err;
    return false;
  }
  // tmp_ is cleared so a later Discard, including the destructor's, does not unlink anything under
  // the old temporary name.
  tmp_.clear();
  UnregisterTemporary(slot_);
  slot_ = -1;
  return true;
}

}  // namespace folidex
