// What the file system says about files.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "platform/unique_fd.h"
#include "platform/write_fault.h"
#include "text/text.h"

namespace folidex {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty dir means the current folder.
std::string FindNameNoCase(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    // The size test runs first, so only names of the same length are compared without case.
    if (n.size() != name.size() || !EqualsNoCase(n, name)) continue;
    if (n == name) {
      best.assign(n);
      break;
    }
    // Without an exact match the lowest name in byte order is kept: for "file_id.diz",
    // "FILE_ID.DIZ" beats "File_Id.Diz", since 'I' sorts before 'i'.
    if (best.empty() || n < best) best.assign(n);
  }
  ::closedir(d);
  return best;
}

void SetDosAttributes(const std::string& path, bool hidden, uint64_t device) {
  // Devices known to have no FAT attributes: asked once, not once per file.
  static std::mutex mu;
  static std::unordered_set<uint64_t> without;
  // Device 0 skips the cache; files are then always asked.
  if (device != 0) {
    std::lock_guard<std::mutex> lock(mu);
    if (without.count(device)) return;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat check that follows leaves anything
  // but a regular file alone.
  TUniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!f.Valid()) return;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  uint32_t attr = 0;
  if (::ioctl(f.fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) != 0) {
    // Only these errors mark the device as having no attributes, under the st_dev from fstat
    // rather than the argument; other failures just return.
    if (errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP) {
      std::lock_guard<std::mutex> lock(mu);
      without.insert(static_cast<uint64_t>(st.st_dev));
    }
    return;
  }
  // Archive is always set and hidden follows the flag; the set call is made only when this changes
  // a bit.
  uint32_t want = (attr | ATTR_ARCH) & ~uint32_t(ATTR_HIDDEN);
  if (hidden) want |= ATTR_HIDDEN;
  if (want != attr) (void)::ioctl(f.fd, FAT_IOCTL_SET_ATTRIBUTES, &want);
}

bool CreateEmptyFile(const std::string& path) {
  TUniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  return f.Valid();
}

bool WriteInPlace(int fd, uint64_t offset, std::string_view data) {
  const long failAfter = TakeWriteFailure();
  size_t done = 0;
  while (done < data.size()) {
    size_t chunk = data.size() - done;
    // An armed failure caps the bytes: with failAfter 100 and 300 bytes, one 100-byte write goes
    // out, then the next turn fails with ENOSPC.
    if (failAfter > 0) {
      if (done >= static_cast<size_t>(failAfter)) {
        errno = ENOSPC;
        return false;
      }
      chunk = std::min(chunk, static_cast<size_t>(failAfter) - done);
    }
    ssize_t n = ::pwrite(fd, data.data() + done, chunk, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of zero bytes counts as EIO, so the loop cannot spin forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

bool TruncateInPlace(int fd, uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0;
}

void RemoveIfEmptyFile(const std::string& path) {
  struct stat st;
  // lstat, so a symbolic link is never removed or followed.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(path.c_str());
}

}  // namespace folidex
