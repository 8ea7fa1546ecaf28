// Directory listing with getdents64 and fstatat: no DIR stream, no extra descriptor.
#include "platform/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace folidex {

namespace {

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

}  // namespace

int DirectoryOpenFlags() { return O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC; }

void ReadListing(int fd, const std::string& path, DirectoryListing& out,
                 const std::atomic<bool>* stop) {
  alignas(8) char buf[32768];
  out.readable = true;
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed)) return;
    long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.errors.push_back(path);
      out.readable = !out.items.empty();
      return;
    }
    if (n == 0) break;
    for (long off = 0; off < n;) {
      auto* de = reinterpret_cast<LinuxDirent64*>(buf + off);
      off += de->d_reclen;
      const char* name = de->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A file deleted since the directory was listed is simply no longer there.
        if (errno != ENOENT) out.errors.push_back(path + name);
        continue;
      }
      DirectoryItem& it = out.items.emplace_back();
      // The offset is kept in the view's size field until the buffer stops growing.
      it.name = std::string_view(nullptr, out.names.size());
      out.names.append(name, std::strlen(name) + 1);
      it.isDir = S_ISDIR(st.st_mode);
      it.size = it.isDir ? 0 : static_cast<int64_t>(st.st_size);
      it.mtime = static_cast<int64_t>(st.st_mtime);
      it.mode = static_cast<uint32_t>(st.st_mode);
      it.dev = st.st_dev;
      it.ino = st.st_ino;
    }
  }
}

void ResolveNames(DirectoryListing& listing) {
  for (DirectoryItem& it : listing.items) {
    const char* p = listing.names.data() + it.name.size();
    it.name = std::string_view(p, std::strlen(p));
  }
}

}  // namespace folidex
