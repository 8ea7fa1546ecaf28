// The directory scanner: reads each directory once, lists it down to the search depth
// and sums subtree sizes bottom-up.
#include "core/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "core/icons.h"
#include "core/info_search.h"
#include "core/progress.h"
#include "core/session.h"
#include "core/text.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

// Paths longer than this are reached through the parent's open descriptor instead of
// by name, so very deep trees neither hit PATH_MAX nor keep one descriptor per level.
constexpr size_t kOpenByNameLimit = 3000;

struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(UniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
  void Reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// One item of a directory as the directory search reports it.
struct Item {
  std::string name;
  int64_t size = 0;
  int32_t date = 0;
  uint32_t attributes = 0;
  bool isDir = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

uint32_t AttributesOf(const struct stat& st) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
    a |= kAttrArchive;
  } else {
    a |= kAttrSystem;  // devices, sockets, FIFOs
  }
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  return a;
}

bool IsDotName(const std::string& n) { return !n.empty() && n[0] == '.'; }

bool InList(const std::string& name, const std::vector<std::string>& list) {
  for (const auto& x : list)
    if (EqualsNoCase(x, name)) return true;
  return false;
}

bool ExcludedFile(const std::string& name, const std::vector<std::string>& list) {
  for (const auto& x : list) {
    if (EqualsNoCase(x, name)) return true;
    if (x.find_first_of("*?") != std::string::npos && WildcardMatch(x, name)) return true;
  }
  return false;
}

bool AllFiles(const std::vector<std::string>& patterns) {
  return patterns.size() == 1 && (patterns[0] == "*.*" || patterns[0] == "*");
}

}  // namespace

int64_t GetDirectorySize(const std::string& path, const std::vector<std::string>& patterns,
                         ErrorLog& log, const MessageTable& messages, const Session* session) {
  std::string p = path;
  if (p.empty() || p.back() != '/') p += '/';
  int64_t sum = 0;
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) {
    log.Report(messages, "SFileAccessError", p);
    return 0;
  }
  DIR* dir = ::fdopendir(fd.fd);
  if (!dir) {
    log.Report(messages, "SFileAccessError", p);
    return 0;
  }
  fd.fd = -1;
  std::vector<std::string> subdirs;
  while (struct dirent* de = ::readdir(dir)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      log.Report(messages, "SFileAccessError", p + name);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!IsDotName(name)) subdirs.push_back(name);
    } else {
      for (const auto& pat : patterns)
        if (WildcardMatch(pat, name)) sum += st.st_size;
    }
  }
  ::closedir(dir);
  for (const auto& s : subdirs) {
    if (session && session->StopRequested) break;
    sum += GetDirectorySize(p + s, patterns, log, messages, session);
  }
  return sum;
}

std::string GetDir(const std::string& path) {
  if (path.empty()) return std::string();
  char sep = PathSeparatorOf(path);
  size_t end = path.size();
  if (path.back() == sep) --end;
  if (end == 0) return std::string();
  size_t p = path.rfind(sep, end - 1);
  if (p == std::string::npos) return std::string();
  return Utf8Left(std::string_view(path).substr(p + 1, end - p - 1), 255);
}

// ---------------------------------------------------------------------------

struct TScanner::Impl {
  TScanner& s;
  const ScanContext& ctx;
  const OptionSet& opt;
  const GeneralSettings& gen;
  int32_t counter = 0;
  int64_t shownCount = 0;
  int64_t bytesFound = 0;
  bool allFiles;
  // Device and inode of the directories being read, to stop at a loop made by a
  // bind mount (symbolic links are never followed).
  std::vector<std::pair<dev_t, ino_t>> ancestors;

  Impl(TScanner& scanner)
      : s(scanner), ctx(scanner.ctx_), opt(ctx.options), gen(ctx.general),
        allFiles(AllFiles(ctx.options.Searchfiles)) {}

  bool Stopped() const { return ctx.session.StopRequested.load(std::memory_order_relaxed); }

  void Report(const std::string& arg) { ctx.log.Report(ctx.messages, "SFileAccessError", arg); }

  int64_t FileSizeByPatterns(const Item& it) const {
    if (allFiles) return it.size;
    int64_t sum = 0;
    for (const auto& pat : opt.Searchfiles)
      if (WildcardMatch(pat, it.name)) sum += it.size;
    return sum;
  }

  // Reads the items of an open directory. Returns false when it cannot be read.
  bool ReadItems(int fd, const std::string& path, std::vector<Item>& items) {
    int dupfd = ::dup(fd);
    if (dupfd < 0) return false;
    DIR* dir = ::fdopendir(dupfd);
    if (!dir) {
      ::close(dupfd);
      return false;
    }
    errno = 0;
    while (struct dirent* de = ::readdir(dir)) {
      const char* n = de->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      struct stat st;
      if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Report(path + n);
        continue;
      }
      Item it;
      it.name = n;
      it.isDir = S_ISDIR(st.st_mode);
      it.size = it.isDir ? 0 : static_cast<int64_t>(st.st_size);
      it.date = PackDosDateTime(st.st_mtime);
      it.attributes = AttributesOf(st);
      it.dev = st.st_dev;
      it.ino = st.st_ino;
      items.push_back(std::move(it));
      errno = 0;
    }
    bool ok = errno == 0;
    ::closedir(dir);
    if (!ok) Report(path);
    return true;
  }

  void Fill(TEObj& e, int32_t level, int64_t size, int32_t date, uint32_t attributes) {
    e.Level = level;
    e.Size = size;
    e.Date = date;
    e.Attributes = attributes;
    e.IsDirectory = (attributes & kAttrDirectory) != 0;
    e.Kind = 0;
    e.InfoSource.clear();
  }

  void CollectLinks(TEObj& e, const std::vector<Item>& items) {
    for (const auto& pat : opt.LinkFiles)
      for (const auto& it : items)
        if (WildcardMatch(pat, it.name)) e.Links.push_back(it.name);
  }

  void Searched(TEObj& e) {
    // Special files are never opened, so nothing can be said about them.
    if (ctx.info && !(e.Attributes & kAttrSystem)) ctx.info->Search(e);
  }

  void CountShown() {
    ++shownCount;
    if (ctx.progress && (shownCount & 255) == 0)
      ctx.progress->SetStatusInfo(0, std::to_string(shownCount));
  }

  struct Result {
    int64_t size = 0;
    std::vector<std::string> links;  // names matching LinkFiles, for the parent's entry
  };

  // Reads directory `path` (ending with '/'), opened relative to parentFd when the
  // path is long. node: the directory's tree node, or null when it is not part of the
  // tree (excluded, or below a node without list). listed: the node gets a list.
  // ownAttrs/ownDate: the directory's own attributes and date.
  Result Process(int parentFd, const std::string& name, const std::string& path, DirNode* node,
                 TEObjList* parentList, int32_t level, int32_t date, uint32_t attrs) {
    Result res;
    if (Stopped()) return res;
    bool listed = node && level <= std::max<int32_t>(1, opt.Searchdepth);
    int32_t number = 0;
    if (listed) number = ++counter;

    UniqueFd fd;
    if (parentFd >= 0 && path.size() > kOpenByNameLimit)
      fd = UniqueFd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    else
      fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<Item> items;
    bool readable = fd.fd >= 0 && ReadItems(fd.fd, path, items);
    if (!readable) {
      Report(path);
      items.clear();
    }
    if (path.size() <= kOpenByNameLimit) fd.Reset();

    if (ctx.progress && listed) {
      ctx.progress->ShowCurrentDirectory(path);
      ctx.progress->ProcessMessages();
    }

    // The list exists before the subdirectories are read, so their lists can refer
    // to it; it is filled once their sizes are known.
    TEObjList* L = nullptr;
    if (listed) {
      node->Entries = std::make_unique<TEObjList>();
      L = node->Entries.get();
      L->ParentList = parentList ? parentList : L;
      L->Number = number;
    }

    // Subdirectories first: their sizes are needed for this directory's entries.
    std::vector<int64_t> subSizes(items.size(), 0);
    std::vector<std::vector<std::string>> subLinks(opt.LinkFiles.empty() ? 0 : items.size());
    int64_t fileSum = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      if (!it.isDir) {
        fileSum += FileSizeByPatterns(it);
        continue;
      }
      if (IsDotName(it.name)) continue;
      bool loop = false;
      for (const auto& a : ancestors)
        if (a.first == it.dev && a.second == it.ino) loop = true;
      if (loop) {
        Report(path + it.name);
        continue;
      }
      DirNode* child = nullptr;
      if (listed && !InList(it.name, gen.ExcludeDirs)) child = node->AddChild(it.name);
      ancestors.emplace_back(it.dev, it.ino);
      Result r = Process(fd.fd, it.name, path + it.name + "/", child, L, level + 1, it.date,
                         it.attributes);
      ancestors.pop_back();
      subSizes[i] = r.size;
      if (!subLinks.empty()) subLinks[i] = std::move(r.links);
    }
    for (int64_t v : subSizes) res.size += v;
    res.size += fileSum;
    if (!opt.LinkFiles.empty())
      for (const auto& pat : opt.LinkFiles)
        for (const auto& it : items)
          if (WildcardMatch(pat, it.name)) res.links.push_back(it.name);

    if (!listed) return res;
    ++s.totals_.Directories;

    // The directory's list: own entry, subdirectories, then files per pattern.
    if (ctx.info) ctx.info->BeginDirectory(path);

    auto own = std::make_unique<TEObj>();
    TEObj* ownEntry = own.get();
    own->ParentEntry = ownEntry;
    own->ParentList = L->ParentList;
    own->SetPath(path);
    Fill(*own, level, res.size, date, attrs);
    own->IconIndex = kIconFolder;
    own->Links = res.links;
    L->Add(std::move(own));
    L->FirstEntry = ownEntry;
    Searched(*ownEntry);
    node->IconIndex = kIconFolder;

    L->Reserve(items.size() + 1);
    bool stoppedHere = false;
    for (size_t i = 0; i < items.size() && !stoppedHere; ++i) {
      const Item& it = items[i];
      if (!it.isDir || IsDotName(it.name) || InList(it.name, gen.ExcludeDirs)) continue;
      if (Stopped()) {
        stoppedHere = true;
        break;
      }
      auto e = std::make_unique<TEObj>();
      e->ParentEntry = ownEntry;
      e->ParentList = L->ParentList;
      e->SetNameInParent(it.name);
      Fill(*e, level, subSizes[i], it.date, it.attributes);
      e->IconIndex = kIconFolder;
      if (!subLinks.empty()) e->Links = std::move(subLinks[i]);
      Searched(*e);
      L->Add(std::move(e));
      CountShown();
    }
    if (!opt.OnlyDirs && !stoppedHere) {
      const int64_t minimal = static_cast<int64_t>(opt.MinimalFileSize) * 1024;
      for (const auto& pat : opt.Searchfiles) {
        bool all = pat == "*.*" || pat == "*";
        for (const Item& it : items) {
          if (it.isDir || IsDotName(it.name) || it.size <= minimal) continue;
          if (!all && !WildcardMatch(pat, it.name)) continue;
          if (ExcludedFile(it.name, gen.ExcludeFiles)) continue;
          if (Stopped()) {
            stoppedHere = true;
            break;
          }
          bytesFound += it.size;
          ++s.totals_.Files;
          auto e = std::make_unique<TEObj>();
          e->ParentEntry = ownEntry;
          e->ParentList = L->ParentList;
          e->SetNameInParent(it.name);
          Fill(*e, level, it.size, it.date, it.attributes);
          e->IconIndex = IconIndexForName(it.name, false);
          Searched(*e);
          L->Add(std::move(e));
          CountShown();
        }
        if (ctx.progress) {
          ctx.progress->SetProgressPosition(bytesFound);
          ctx.progress->ShowCurrentItem(path);
        }
        if (stoppedHere) break;
      }
    }
    if (ctx.info) ctx.info->EndDirectory();
    if (!stoppedHere) {
      L->SortedBy = TEObjList::kUnsorted;
      Sort(*L, ctx.session.CurrentItemOrder);
    }
    return res;
  }
};

TScanner::TScanner(ScanContext ctx) : ctx_(ctx) {}

std::unique_ptr<DirNode> TScanner::StartSearch(const std::string& startPathIn,
                                               std::string* headerOut) {
  Impl impl(*this);
  totals_ = ScanTotals{};
  ctx_.session.StopRequested = false;
  ctx_.session.EntryTotal = 0;

  // A relative start path is made absolute so links and captions are unambiguous.
  std::string start = startPathIn;
  if (!start.empty() && start[0] != '/') {
    std::error_code ec;
    auto abs = std::filesystem::absolute(start, ec);
    if (!ec) start = abs.lexically_normal().string();
  }
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  if (start.empty()) start = "/";
  startPath_ = start;

  ProgressSink* prog = ctx_.progress;
  if (prog) {
    prog->SetCaption(std::string(kProgramName) + " " + kProgramVersion);
    prog->SetProgressMax(0);
    prog->SetStatusInfo(0, "0");
    prog->SetStatusInfo(1, ctx_.messages.Get("SSearch"));
    prog->ShowCurrentDirectory(start);
  }

  auto root = std::make_unique<DirNode>();
  root->Caption = start;
  root->IconIndex = kIconFolder;
  std::string dirPath = start == "/" ? start : start + "/";

  struct stat st;
  int32_t date = 0;
  uint32_t attrs = kAttrDirectory;
  if (::stat(start.c_str(), &st) == 0) {
    date = PackDosDateTime(st.st_mtime);
    attrs = AttributesOf(st);
    impl.ancestors.emplace_back(st.st_dev, st.st_ino);
  }
  Impl::Result r = impl.Process(-1, start, dirPath, root.get(), nullptr, 1, date, attrs);
  totals_.BytesFound = impl.bytesFound;

  caption_ = std::string(kProgramName) + " " + kProgramVersion + " [" + dirPath + " (" +
             SizeText(r.size, ctx_.general.SizeFormat) + ")]";
  if (prog) {
    prog->SetProgressMax(r.size);
    prog->SetProgressPosition(r.size);
    prog->SetCaption(caption_);
    prog->SetStatusInfo(0, std::to_string(impl.shownCount));
    prog->SetStatusInfo(1, ctx_.messages.Get("SSearchingFinished"));
  }
  if (ctx_.general.Dir2Head && headerOut) {
    std::string dir = GetDir(start);
    if (!dir.empty()) *headerOut = dir;
  }
  ctx_.session.EntryTotal = CountAllEntries(*root);
  bool stopped = ctx_.session.StopRequested;
  if (prog) prog->Finish();
  if (!stopped) {
    root->SortChildren();
    ctx_.session.StopRequested = false;
  }
  return root;
}

}  // namespace folidex
