// Staging of a run's pages and the mark that tells our pages from other files.
#include "html/page_stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/temp_files.h"
#include "text/text.h"

namespace folidex {

TPageStage::~TPageStage() { Abort(); }

bool TPageStage::Begin(const std::string& folder) {
  Abort();
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = ".";
  RemoveStaleTemporaries(dir, kStageFolderPrefix);
  std::string tmpl = (dir == "/" ? "" : dir) + "/" + std::string(kStageFolderPrefix) +
                     std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return false;
  folder_ = tmpl;
  slot_ = RegisterTemporary(folder_, /*tree=*/true);
  return true;
}

std::string TPageStage::Add(const std::string& finalPath) {
  finals_.push_back(finalPath);
  return folder_ + "/" + std::to_string(finals_.size() - 1);
}

bool TPageStage::Commit(std::string& failedPage) {
  const size_t n = finals_.size();
  auto move = [&](size_t i) {
    const std::string staged = folder_ + "/" + std::to_string(i);
    // A page whose file was not made (the run failed before it) has nothing to move.
    if (::rename(staged.c_str(), finals_[i].c_str()) == 0) return true;
    if (errno == ENOENT && ::access(staged.c_str(), F_OK) != 0) return true;
    failedPage = finals_[i];
    return false;
  };
  bool ok = true;
  for (size_t i = 1; i < n && ok; ++i) ok = move(i);
  if (ok && n > 0) ok = move(0);
  const int err = errno;
  Abort();
  errno = err;
  return ok;
}

void TPageStage::Abort() {
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  UnregisterTemporary(slot_);
  slot_ = -1;
  folder_.clear();
  finals_.clear();
}

bool MayReplaceWithPage(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;  // nothing in it can be lost
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  // The mark stands in the page's head, well inside the first 256 KiB.
  std::string head(256 * 1024, '\0');
  size_t got = 0;
  while (got < head.size()) {
    ssize_t r = ::read(fd, head.data() + got, head.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  head.resize(got);
  return HasGeneratorMark(head);
}

bool HasGeneratorMark(std::string_view text) {
  static const std::string mark = AsciiLower(kGeneratorMeta);
  if (text.size() < mark.size()) return false;
  // Search for the first character's both cases, then compare the rest.
  for (size_t at = 0; at + mark.size() <= text.size(); ++at) {
    at = text.find_first_of("<", at);
    if (at == std::string_view::npos || at + mark.size() > text.size()) return false;
    size_t k = 1;
    while (k < mark.size() &&
           static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + k]))) == mark[k])
      ++k;
    if (k == mark.size()) return true;
  }
  return false;
}

bool InsertGeneratorMark(std::string& line) {
  // "<head" has no byte above 0x7F, so a byte-wise case-insensitive search is exact.
  for (size_t at = 0; (at = line.find('<', at)) != std::string::npos; ++at) {
    if (line.size() - at < 6) return false;
    if (AsciiLower(std::string_view(line).substr(at + 1, 4)) != "head") continue;
    const char next = line[at + 5];
    if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '/')
      continue;  // "<header>" and the like
    size_t close = line.find('>', at + 5);
    if (close == std::string::npos) return false;
    line.insert(close + 1, kGeneratorMeta);
    return true;
  }
  return false;
}

}  // namespace folidex
