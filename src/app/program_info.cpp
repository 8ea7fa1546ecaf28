// Version and data folders compiled into the program.
#include "app/program_info.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/version.h"

namespace folidex {

std::string ProgramVersion() { return kProgramVersion; }
std::string SourceDataDir() { return FOLIDEX_SOURCE_DATA_DIR; }
std::string InstalledDataDir() { return FOLIDEX_DATA_DIR; }
std::string BuildDir() { return FOLIDEX_BUILD_DIR; }

namespace {

namespace fs = std::filesystem;

// The path with symbolic links resolved as far as it exists, "." and ".." taken out.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves symbolic links only for the part of the path that exists; when it
  // fails, lexical normalisation still removes "." and ".." without touching the disk.
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::path(path).lexically_normal();
  // A path like "dir/" ends in an empty filename, so it is cut back to "dir"; the root "/" has no
  // relative path and stays as it is.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "dir/" -> "dir"
  return p;
}

// True when every element of folder matches the element of path at the same place: folder "/b"
// holds "/b/tests" and "/b" itself, but not "/bx", because "bx" differs from "b".
bool IsInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing separator of "dir/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ShippedDataDirsFor(const std::string& executableDir,
                                            const std::string& buildDir,
                                            const std::string& sourceData,
                                            const std::string& installedData) {
  std::vector<std::string> dirs;
  auto add = [&](const fs::path& dir) {
    std::error_code ec;
    // A missing folder, or one whose check fails, is left out. The comparison uses the resolved
    // text, so one folder reached two ways (beside the program and as installedData) is listed
    // once, at its first place.
    if (dir.empty() || !fs::is_directory(dir, ec)) return;
    const std::string text = Resolved(dir.string()).string();
    if (std::find(dirs.begin(), dirs.end(), text) == dirs.end()) dirs.push_back(text);
  };
  if (!executableDir.empty()) {
    const fs::path exe = Resolved(executableDir);
    add(exe / "data");
    // For a program in "/usr/bin" this gives "/usr/share/folidex".
    add(exe.parent_path() / "share" / "folidex");
    if (!buildDir.empty() && !sourceData.empty() && IsInside(exe, Resolved(buildDir)))
      add(sourceData);
  }
  if (!installedData.empty()) add(installedData);
  return dirs;
}

}  // namespace folidex
