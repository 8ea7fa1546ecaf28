// The program folder, data folders, the private temporary folder and picture extensions.
#include "core/program_folder.h"

#include "core/file_types.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/temp_files.h"
#include "text/text.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

namespace fs = std::filesystem;

// Falls back to the path as given when it cannot be made absolute. lexically_normal drops "." and
// ".." without touching the disk, and the loop strips trailing separators but keeps a lone "/", so
// "/tmp/x/" becomes "/tmp/x".
std::string Absolute(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return p;
  std::string s = abs.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// An unset variable and an empty one both give "", which the request counts as not given.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure gives
// false.
bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes every non-directory entry of dir whose name does not begin with ".".
void DeleteFilesIn(const fs::path& dir) {
  // An unreadable dir or an iteration error ends the loop quietly. symlink_status reports a link
  // to a folder as a link, not a folder, so the link itself is removed and its target is left
  // alone; real subfolders stay.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::directory) continue;
    fs::remove(it->path(), sec);
  }
}

}  // namespace

// The first non-empty source wins, in the order the header gives. The executable's folder counts
// only when its folidex.ini is a regular file, and stat follows a link to one.
std::string ChooseProgramFolder(const ProgramFolderRequest& r) {
  if (!r.HomeOption.empty()) return Absolute(r.HomeOption);
  if (!r.HomeEnv.empty()) return Absolute(r.HomeEnv);
  if (!r.ExecutableDir.empty()) {
    struct stat st;
    std::string ini = r.ExecutableDir + "/folidex.ini";
    if (::stat(ini.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return Absolute(r.ExecutableDir);
  }
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  if (!r.XdgConfigHome.empty() && r.XdgConfigHome[0] == '/')
    return Absolute(r.XdgConfigHome + "/folidex");
  // A relative or empty XDG_CONFIG_HOME falls through to here: HOME=/home/u gives
  // /home/u/.config/folidex.
  if (!r.UserHome.empty()) return Absolute(r.UserHome + "/.config/folidex");
  return "";
}

std::string ExecutableDir() {
  std::error_code ec;
  // Any error reading the link gives "", so ChooseProgramFolder skips the portable check.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return exe.parent_path().string();
}

ProgramFolderRequest ProgramFolderRequestFromEnvironment(const std::string& homeOption) {
  ProgramFolderRequest r;
  r.HomeOption = homeOption;
  r.HomeEnv = Env("FOLIDEX_HOME");
  r.ExecutableDir = ExecutableDir();
  r.XdgConfigHome = Env("XDG_CONFIG_HOME");
  r.UserHome = Env("HOME");
  // HOME wins; the password entry of the real user id is used only when HOME is unset or empty.
  if (r.UserHome.empty()) {
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) r.UserHome = pw->pw_dir;
  }
  return r;
}

bool EnsureProgramFolder(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    if (error) *error = MessageTable().Get("SNoProgramFolder");
    return false;
  }
  std::error_code ec;
  // Success is judged by IsDir afterwards, not by ec, so a folder that already exists passes. When
  // the path exists as a file, the error is the system reason if one was set, else the message
  // table's text.
  fs::create_directories(folder, ec);
  if (!IsDir(folder)) {
    if (error) *error = ec ? ec.message() : MessageTable().Get("SNotAFolder");
    return false;
  }
  return true;
}

std::vector<std::string> DataFolders(const std::string& programFolder,
                                     const std::vector<std::string>& shippedDirs,
                                     std::string_view sub) {
  std::vector<std::string> out;
  auto add = [&](const std::string& base) {
    if (base.empty()) return;
    // Each candidate is made absolute and normalised before the duplicate check, so "/p/x/../lang"
    // and "/p/lang" count once. With programFolder /p and sub "lang", /p/lang comes first.
    std::string dir = Absolute(base + "/" + std::string(sub));
    if (IsDir(dir) && std::find(out.begin(), out.end(), dir) == out.end()) out.push_back(dir);
  };
  add(programFolder);
  for (const std::string& d : shippedDirs) add(d);
  return out;
}

std::string ThumbnailFolderInside(const std::string& tempFolder, const std::string& thumbnailPath) {
  // The lexical checks reject absolute paths, any ".." left after normalising, and paths that
  // reduce to "." or nothing.
  if (tempFolder.empty() || thumbnailPath.empty() || thumbnailPath[0] == '/') return "";
  fs::path rel = fs::path(thumbnailPath).lexically_normal();
  for (const fs::path& part : rel)
    if (part == "..") return "";
  std::string relText = rel.string();
  while (!relText.empty() && relText.back() == '/') relText.pop_back();
  if (relText.empty() || relText == ".") return "";
  std::string folder = tempFolder + "/" + relText;
  // A symbolic link on the way may lead elsewhere: compare the real places.
  std::error_code ec;
  // canonical needs tempFolder to exist; weakly_canonical lets the thumbnail folder not exist yet.
  fs::path realTemp = fs::canonical(tempFolder, ec);
  if (ec) return "";
  fs::path realFolder = fs::weakly_canonical(folder, ec);
  if (ec) return "";
  std::string t = realTemp.string(), f = realFolder.string();
  // The folder must lie strictly below tempFolder. With real temp /t, /t/th passes, while /t fails
  // the length test and /tx fails the separator test.
  if (f.size() <= t.size() + 1 || f.compare(0, t.size(), t) != 0 || f[t.size()] != '/') return "";
  return folder;
}

void RemoveTemporaryPictures(const std::string& tempFolder, const std::string& thumbnailPath,
                             bool removeTempFolder) {
  if (tempFolder.empty()) return;
  std::error_code ec;
  // The thumbnail folder is emptied first, and its remove succeeds only when nothing is left in
  // it, such as dot files or subfolders.
  std::string thumbs = ThumbnailFolderInside(tempFolder, thumbnailPath);
  // A thumbnail folder that is itself a symbolic link is not entered.
  if (!thumbs.empty() && !fs::is_symlink(thumbs, ec)) {
    DeleteFilesIn(thumbs);
    fs::remove(thumbs, ec);  // only when empty
  }
  DeleteFilesIn(tempFolder);
  if (removeTempFolder) {
    // The folder is private to this run: what the steps above left (dot files,
    // extracted subfolders) goes with it. remove_all never follows symbolic links.
    fs::remove_all(tempFolder, ec);
    UnregisterTemporaryPath(tempFolder);
  }
}

const std::vector<std::string>& PictureExtensions() {
  // Built once, on the first call. The binary search in IsPictureExtension needs this list sorted,
  // and it keeps the order PictureTypes gives.
  static const std::vector<std::string> kExtensions = [] {
    std::vector<std::string> v;
    for (const TPictureType& t : PictureTypes()) v.push_back(std::string(".") + t.Extension);
    return v;
  }();
  return kExtensions;
}

bool IsPictureExtension(std::string_view ext) {
  const auto& v = PictureExtensions();
  // ext is lowered before the search, so ".JPG" matches ".jpg"; the leading "." must be part of
  // ext.
  return std::binary_search(v.begin(), v.end(), AsciiLower(ext));
}

}  // namespace folidex
