// Staging of a run's pages and the mark that tells our pages from other files.
#include "html/page_stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/temp_files.h"
#include "text/text.h"

namespace folidex {

// ---------------------------------------------------------------------------
// Hash of a page's bytes.

namespace {

uint64_t Finish(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

uint64_t LoadWord(const unsigned char* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

}  // namespace

void TContentHash::Mix(uint64_t word) {
  state_ = std::rotl(state_ ^ word, 29) * 0x9e3779b97f4a7c15ull;
}

void TContentHash::Update(std::string_view data) {
  size_ += data.size();
  auto p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  if (tailLength_ > 0) {
    while (n > 0 && tailLength_ < 8) {
      tail_[tailLength_++] = *p++;
      --n;
    }
    if (tailLength_ < 8) return;
    Mix(LoadWord(tail_));
    tailLength_ = 0;
  }
  for (; n >= 8; p += 8, n -= 8) Mix(LoadWord(p));
  for (; n > 0; --n) tail_[tailLength_++] = *p++;
}

uint64_t TContentHash::Value() const {
  TContentHash h = *this;
  unsigned char last[8] = {};
  std::memcpy(last, tail_, tailLength_);
  h.Mix(LoadWord(last));
  h.Mix(size_);
  return Finish(h.state_);
}

namespace {

// The stamp of the regular file at path (never read through a link); false when it
// cannot be read whole.
bool StampOfFile(const std::string& path, TPageStamp& stamp) {
  TContentHash hash;
  std::string buffer;
  const bool read = ReadFilePieces(AT_FDCWD, path.c_str(), buffer, nullptr,
                                   [&](std::string_view piece) {
                                     hash.Update(piece);
                                     return false;
                                   });
  if (!read) return false;
  stamp = {hash.Size(), hash.Value()};
  return true;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  return (folder == "/" ? "" : folder) + "/" + std::string(name);
}

std::string Hex(uint64_t v) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(v));
  return digits;
}

// A name in the record: "%", CR and LF written as %25, %0D and %0A so that every
// name stays on its line.
std::string EscapeName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string UnescapeName(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string_view code = text.substr(i + 1, 2);
      if (code == "25") { out += '%'; i += 2; continue; }
      if (code == "0D") { out += '\r'; i += 2; continue; }
      if (code == "0A") { out += '\n'; i += 2; continue; }
    }
    out += text[i];
  }
  return out;
}

// Whether the file name in folder still is what the stamp says, by its size alone.
bool SameSize(const std::string& folder, const std::string& name, const TPageStamp& stamp) {
  struct stat st;
  return ::lstat(JoinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) == stamp.size;
}

}  // namespace

TPageRecord ReadPageRecord(const std::string& folder) {
  TPageRecord record;
  std::string text;
  if (!ReadFilePrefix(JoinPath(folder, kPageRecordName), size_t(256) << 20, text)) return record;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // "SIZE HASH NAME"
    const size_t a = line.find(' ');
    if (a == std::string_view::npos) continue;
    const size_t b = line.find(' ', a + 1);
    if (b == std::string_view::npos || b + 1 >= line.size()) continue;
    TPageStamp stamp;
    auto r1 = std::from_chars(line.data(), line.data() + a, stamp.size);
    auto r2 = std::from_chars(line.data() + a + 1, line.data() + b, stamp.hash, 16);
    if (r1.ec != std::errc() || r1.ptr != line.data() + a || r2.ec != std::errc() ||
        r2.ptr != line.data() + b)
      continue;
    record.emplace(UnescapeName(line.substr(b + 1)), stamp);
  }
  return record;
}

bool WritePageRecord(const std::string& folder, const TPageRecord& record) {
  // Sorted by name, so that the same pages give the same file.
  std::vector<std::pair<std::string_view, const TPageStamp*>> lines;
  lines.reserve(record.size());
  for (const auto& [name, stamp] : record) lines.emplace_back(name, &stamp);
  std::sort(lines.begin(), lines.end(), [](const auto& x, const auto& y) {
    return x.first != y.first ? x.first < y.first
                              : std::tie(x.second->size, x.second->hash) <
                                    std::tie(y.second->size, y.second->hash);
  });
  std::string text =
      "# The pages folidex wrote in this folder: size, hash of the bytes, name.\n"
      "# A later run replaces such a page while it is unchanged; it keeps every other file.\n";
  for (const auto& [name, stamp] : lines)
    text += std::to_string(stamp->size) + " " + Hex(stamp->hash) + " " + EscapeName(name) + "\n";
  return ReplaceFileAtomically(JoinPath(folder, kPageRecordName), text, /*durable=*/false,
                               /*followLinks=*/false);
}

// ---------------------------------------------------------------------------
// The stage.

TPageStage::~TPageStage() { Abort(); }

bool TPageStage::Begin(const std::string& folder) {
  Abort();
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = ".";
  RemoveStaleTemporaries(dir, kStageFolderPrefix);
  std::string tmpl = JoinPath(dir, std::string(kStageFolderPrefix) +
                                       std::to_string(::getpid()) + "-XXXXXX");
  if (!::mkdtemp(tmpl.data())) return false;
  folder_ = tmpl;
  pagesFolder_ = dir;
  slot_ = RegisterTemporary(folder_, /*tree=*/true);
  return true;
}

size_t TPageStage::Add(const std::string& finalPath) {
  pages_.push_back({finalPath, {}, false});
  return pages_.size() - 1;
}

std::string TPageStage::StagedPath(size_t slot) const {
  return folder_ + "/" + std::to_string(slot);
}

void TPageStage::Completed(size_t slot, const TPageStamp& stamp) {
  if (slot >= pages_.size()) return;
  pages_[slot].stamp = stamp;
  pages_[slot].complete = true;
}

bool TPageStage::Commit(std::string& failedPage) {
  const size_t n = pages_.size();
  // The record first names the new pages beside the old ones: a kill while the pages
  // are moved leaves every file of the folder recognised, old or new. The old pages
  // whose files are gone or have another size are dropped.
  TPageRecord kept;
  for (auto& [name, stamp] : ReadPageRecord(pagesFolder_))
    if (SameSize(pagesFolder_, name, stamp)) kept.emplace(name, stamp);
  TPageRecord written;
  for (size_t i = 0; i < n; ++i) {
    const Staged& p = pages_[i];
    const size_t slash = p.finalPath.find_last_of('/');
    if (!p.complete || p.finalPath.substr(0, slash == std::string::npos ? 0 : slash) !=
                           (pagesFolder_ == "/" ? "" : pagesFolder_))
      continue;
    written.emplace(p.finalPath.substr(slash + 1), p.stamp);
  }
  TPageRecord both = kept;
  for (const auto& page : written) both.insert(page);
  if (!written.empty() && !WritePageRecord(pagesFolder_, both)) {
    failedPage = JoinPath(pagesFolder_, kPageRecordName);
    const int err = errno;
    Abort();
    errno = err;
    return false;
  }

  auto move = [&](size_t i) {
    const std::string staged = StagedPath(i);
    // A page whose file was not made (the run failed before it) has nothing to move.
    if (::rename(staged.c_str(), pages_[i].finalPath.c_str()) == 0) return true;
    if (errno == ENOENT && ::access(staged.c_str(), F_OK) != 0) return true;
    failedPage = pages_[i].finalPath;
    return false;
  };
  bool ok = true;
  for (size_t i = 1; i < n && ok; ++i) ok = move(i);
  if (ok && n > 0) ok = move(0);
  const int err = errno;
  if (ok && !written.empty()) {
    // The pages are in place: the record keeps only what they now are. Should this
    // fail, the record written above still names every page.
    TPageRecord now = written;
    for (const auto& [name, stamp] : kept)
      if (!written.count(name)) now.emplace(name, stamp);
    WritePageRecord(pagesFolder_, now);
  }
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
  pagesFolder_.clear();
  pages_.clear();
}

// ---------------------------------------------------------------------------
// Which files are ours.

TOwnPages::TOwnPages(const std::string& folder) : folder_(folder) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  if (folder_.empty()) folder_ = ".";
  record_ = ReadPageRecord(folder_);
}

bool TOwnPages::MayReplace(const std::string& name) const {
  const std::string path = JoinPath(folder_, name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;  // nothing in it can be lost
  // A page the record names, as it was written.
  auto [from, to] = record_.equal_range(name);
  TPageStamp now;
  bool read = false;
  for (auto it = from; it != to; ++it) {
    if (it->second.size != static_cast<uint64_t>(st.st_size)) continue;
    if (!read && !(read = StampOfFile(path, now))) break;
    if (now == it->second) return true;
  }
  // A page of an earlier version: its mark stands in its head, well inside the first
  // 256 KiB.
  std::string head;
  if (!ReadFilePrefix(path, 256 * 1024, head)) return false;
  return HasGeneratorMark(head);
}

bool MayReplaceWithPage(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return TOwnPages(folder).MayReplace(path.substr(slash == std::string::npos ? 0 : slash + 1));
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

}  // namespace folidex
