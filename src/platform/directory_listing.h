// Reading one directory: every item with its file status, read through an open
// descriptor with one system call per batch of names.
#pragma once

#include <atomic>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace folidex {

/// A directory descriptor, closed with its owner.
using DirectoryFd = TUniqueFd;

/// Flags for opening a directory to list it: never through a symbolic link.
int DirectoryOpenFlags();

/// One item of a directory as its status gives it.
struct DirectoryItem {
  std::string_view name;  ///< into the listing's name buffer
  int64_t size = 0;       ///< 0 for directories
  int64_t mtime = 0;      ///< modification time, seconds since the epoch
  uint32_t mode = 0;      ///< st_mode
  bool isDir = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

/// What reading one directory gave: its items, and the paths that failed.
struct DirectoryListing {
  std::vector<DirectoryItem> items;
  std::string names;  ///< every item's name, NUL-terminated, one after the other
  std::vector<std::string> errors;
  bool readable = false;
  /// The directory, still open, for whoever reads its files next (kept only when the
  /// reader of the listing asks for it; closed with the listing).
  DirectoryFd dirFd;
};

/// Reads the items of the open directory fd (path ends with '/', used in error
/// texts) into out, "." and ".." left out, symbolic links not followed. Failures are
/// collected in out.errors, not reported, so any thread may call it. A file deleted
/// since the directory was listed is simply left out. The items' names are offsets
/// into out.names until ResolveNames is called. When `stop` (may be null) is set, the
/// reading ends after the batch of names at hand: a folder of 100,000 files takes most
/// of a second to read, too long to wait for once the user has asked to stop.
void ReadListing(int fd, const std::string& path, DirectoryListing& out,
                 const std::atomic<bool>* stop = nullptr);

/// The name (still an offset) of item as ReadListing left it.
inline const char* UnresolvedName(const DirectoryListing& listing, const DirectoryItem& item) {
  return listing.names.data() + item.name.size();
}

/// Points each item's name into the name buffer, once the listing has reached the
/// place where it stays (moving a short buffer would move its characters).
void ResolveNames(DirectoryListing& listing);

}  // namespace folidex
