// The table of this run's temporaries and the removal of stale ones.
#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace folidex {

namespace {

constexpr int kSlots = 32;
enum : int { kFree = 0, kFilling = 1, kFile = 2, kTree = 3 };

std::atomic<int> gState[kSlots];
char gPath[kSlots][PATH_MAX];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

// The record getdents64 fills in.
struct DirRecord {
  unsigned long long ino;
  long long off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

bool IsDotName(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Removes name (relative to parentFd) and, when it is a folder, everything in it, using
// system calls only. Folders deeper than a few levels are left (our temporary folders
// are shallow); the stack use stays small.
void RemoveTreeAt(int parentFd, const char* name, int depth) {
  // A file (or link) goes at once; a folder answers EISDIR and is emptied first.
  if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return;
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (depth < 8) {
    alignas(8) char buf[2048];
    for (int pass = 0; pass < 64; ++pass) {
      ::lseek(fd, 0, SEEK_SET);
      bool removedAny = false;
      long n;
      while ((n = ::syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
        for (long off = 0; off < n;) {
          const DirRecord* d = reinterpret_cast<const DirRecord*>(buf + off);
          off += d->reclen;
          if (IsDotName(d->name)) continue;
          if (d->type == DT_DIR)
            RemoveTreeAt(fd, d->name, depth + 1);
          else if (::unlinkat(fd, d->name, 0) != 0 && errno == EISDIR)
            RemoveTreeAt(fd, d->name, depth + 1);
          removedAny = true;
        }
      }
      if (!removedAny) break;
    }
  }
  ::close(fd);
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

}  // namespace

int RegisterTemporary(std::string_view path, bool tree) {
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gState[i].compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gPath[i], path.data(), path.size());
    gPath[i][path.size()] = 0;
    gState[i].store(tree ? kTree : kFile, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot >= 0 && slot < kSlots) gState[slot].store(kFree, std::memory_order_release);
}

void UnregisterTemporaryPath(std::string_view path) {
  for (int i = 0; i < kSlots; ++i) {
    const int state = gState[i].load(std::memory_order_acquire);
    if ((state == kFile || state == kTree) && path == gPath[i])
      gState[i].store(kFree, std::memory_order_release);
  }
}

void RemoveRegisteredTemporaries() {
  const int saved = errno;
  // Files first: they may sit in a registered folder's parent, never the other way.
  for (int i = 0; i < kSlots; ++i)
    if (gState[i].load(std::memory_order_acquire) == kFile) ::unlink(gPath[i]);
  for (int i = 0; i < kSlots; ++i)
    if (gState[i].load(std::memory_order_acquire) == kTree) RemoveTreeAt(AT_FDCWD, gPath[i], 0);
  errno = saved;
}

bool ProcessAlive(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

long PidInName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return -1;
  long pid = 0;
  size_t i = prefix.size();
  const size_t start = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
    if (i - start >= 9) return -1;
    pid = pid * 10 + (name[i] - '0');
    ++i;
  }
  if (i == start || i >= name.size() || name[i] != '-') return -1;
  return pid;
}

int RemoveStaleTemporaries(const std::string& dir, std::string_view prefix) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  const uid_t me = ::geteuid();
  const long own = ::getpid();
  int removed = 0;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const long pid = PidInName(name, prefix);
    if (pid < 0 || pid == own || ProcessAlive(pid)) continue;
    stale.emplace_back(name);
  }
  ::closedir(d);
  for (const std::string& name : stale) {
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != me) continue;
    std::error_code ec;
    if (S_ISDIR(st.st_mode))
      std::filesystem::remove_all(path, ec);  // never follows links inside
    else
      std::filesystem::remove(path, ec);
    if (!ec) ++removed;
  }
  return removed;
}

std::string CreateTempFolder(std::string* error) {
  const char* env = std::getenv("TMPDIR");
  std::string base = env ? env : "";
  struct stat st;
  if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The process id in the name tells a later run whether the folder's owner still
  // runs; folders of runs that were killed are removed here.
  RemoveStaleTemporaries(base, kTempFolderPrefix);
  std::string tmpl = (base == "/" ? "" : base) + "/" + std::string(kTempFolderPrefix) +
                     std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    if (error) *error = std::strerror(errno);
    return "";
  }
  ::chmod(tmpl.c_str(), 0700);
  RegisterTemporary(tmpl, /*tree=*/true);
  return tmpl;
}

}  // namespace folidex
