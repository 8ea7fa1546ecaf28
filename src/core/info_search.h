// The hook through which the scanner asks the information search about each entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folidex {

class TEObj;

/// Fills an entry's description, kind, source and media records. The scanner calls
/// BeginDirectory before the entries of a directory are made (the directory's
/// description files are opened there, once), Search for every entry of that
/// directory (its own entry included), and EndDirectory after the last one.
/// Directories nest: BeginDirectory of a subdirectory may come before EndDirectory of
/// its parent only when the implementation says it supports that; the scanner calls
/// them strictly paired per directory.
class EntryInfoSearch {
 public:
  virtual ~EntryInfoSearch() = default;
  /// dirPath ends with a separator.
  virtual void BeginDirectory(const std::string& dirPath) = 0;
  /// The same, with the names of every item of the directory as the scanner read
  /// them, so the directory need not be read again.
  virtual void BeginDirectory(const std::string& dirPath, const std::vector<std::string_view>& names) {
    (void)names;
    BeginDirectory(dirPath);
  }
  /// The same, with an open descriptor of the directory (or -1), so that files in it
  /// can be opened by name without walking the whole path again. The descriptor is
  /// the caller's and stays open until EndDirectory.
  virtual void BeginDirectory(const std::string& dirPath, const std::vector<std::string_view>& names,
                              int dirFd) {
    (void)dirFd;
    BeginDirectory(dirPath, names);
  }
  virtual void Search(TEObj& entry) = 0;
  virtual void EndDirectory() = 0;
};

}  // namespace folidex
