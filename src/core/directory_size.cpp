// The subtree size walk: depth-first without recursion.
#include "core/directory_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/error_log.h"
#include "core/progress.h"
#include "core/saturating.h"
#include "text/text.h"
#include "platform/directory_listing.h"

namespace folidex {

int64_t GetDirectorySize(const std::string& path, const std::vector<std::string>& patterns,
                         ErrorLog& log, const MessageTable& messages, const StopToken* stop) {
  // Depth-first without recursion: the folders still to read wait on a stack, so a
  // deep tree cannot exhaust the call stack.
  std::string p = path;
  if (p.empty() || p.back() != '/') p += '/';
  int64_t sum = 0;
  std::vector<std::string> pending{p};
  while (!pending.empty()) {
    if (stop && stop->StopRequested()) break;
    const std::string dirPath = std::move(pending.back());
    pending.pop_back();
    DirectoryFd fd(::open(dirPath.c_str(), DirectoryOpenFlags()));
    if (fd.fd < 0) {
      log.Report(messages, "SFileAccessError", dirPath);
      continue;
    }
    DIR* dir = ::fdopendir(fd.fd);
    if (!dir) {
      log.Report(messages, "SFileAccessError", dirPath);
      continue;
    }
    fd.fd = -1;
    std::vector<std::string> subdirs;
    while (struct dirent* de = ::readdir(dir)) {
      std::string name = de->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(::dirfd(dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) log.Report(messages, "SFileAccessError", dirPath + name);
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (name[0] != '.') subdirs.push_back(dirPath + name + "/");
      } else {
        for (const auto& pat : patterns)
          if (WildcardMatch(pat, name)) sum = SaturatingAdd(sum, st.st_size);
      }
    }
    ::closedir(dir);
    // The first subdirectory is read first, as the recursive order had it.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) pending.push_back(std::move(*it));
  }
  return sum;
}

}  // namespace folidex
