// The directory scanner: reads each directory once, lists it down to the search depth
// and sums subtree sizes bottom-up.
#include "core/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "core/icons.h"
#include "core/info_search.h"
#include "core/ordered_error_log.h"
#include "core/progress.h"
#include "core/saturating.h"
#include "core/session.h"
#include "core/text.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

// A directory is opened relative to its parent's descriptor, which stays open while
// the subdirectories are read. Below this depth descriptors are no longer kept (a
// directory is then opened by its full path) so very deep trees cannot exhaust them;
// paths that long exceed PATH_MAX only in trees deeper than any real medium.
constexpr int32_t kKeepDescriptorsToLevel = 256;
// A directory whose path is this long keeps a descriptor in any case: its
// subdirectories' paths may exceed PATH_MAX and can only be opened relative to it.
constexpr size_t kLongPath = 3500;
// The descriptor limit (soft) from which listings keep their directories open for the
// information search: read-ahead and search queue hold at most a few hundred.
constexpr rlim_t kDescriptorsForSearch = 1024;

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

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
  std::string_view name;  // into the listing's name buffer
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

bool IsDotName(std::string_view n) { return !n.empty() && n[0] == '.'; }

struct DevInoHash {
  size_t operator()(const std::pair<dev_t, ino_t>& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.second) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.first));
  }
};

bool InList(std::string_view name, const std::vector<std::string>& list) {
  for (const auto& x : list)
    if (EqualsNoCase(x, name)) return true;
  return false;
}

bool ExcludedFile(std::string_view name, const std::vector<std::string>& list) {
  for (const auto& x : list) {
    if (EqualsNoCase(x, name)) return true;
    if (x.find_first_of("*?") != std::string::npos && WildcardMatch(x, name)) return true;
  }
  return false;
}

bool AllFiles(const std::vector<std::string>& patterns) {
  return patterns.size() == 1 && (patterns[0] == "*.*" || patterns[0] == "*");
}

// What reading one directory gave: its items, and the paths that failed.
struct Listing {
  std::vector<Item> items;
  std::string names;  // every item's name, NUL-terminated, one after the other
  std::vector<std::string> errors;
  bool readable = false;
  // The directory, still open, for the information search to open its files through
  // (kept only while that search runs; closed with the listing).
  UniqueFd dirFd;
};

// Reads the items of an open directory with getdents64 (no DIR stream, no extra
// descriptor). Failures are collected, not reported, so any thread may call it.
void ReadListing(int fd, const std::string& path, Listing& out) {
  alignas(8) char buf[32768];
  out.readable = true;
  for (;;) {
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
      Item& it = out.items.emplace_back();
      // The offset is kept in the view's size field until the buffer stops growing.
      it.name = std::string_view(nullptr, out.names.size());
      out.names.append(name, std::strlen(name) + 1);
      it.isDir = S_ISDIR(st.st_mode);
      it.size = it.isDir ? 0 : static_cast<int64_t>(st.st_size);
      it.date = PackDosDateTime(st.st_mtime);
      it.attributes = AttributesOf(st);
      it.dev = st.st_dev;
      it.ino = st.st_ino;
    }
  }
}

// Points each item's name into the name buffer, once the listing has reached the
// place where it stays (moving a short buffer would move its characters).
void ResolveNames(Listing& listing) {
  for (Item& it : listing.items) {
    const char* p = listing.names.data() + it.name.size();
    it.name = std::string_view(p, std::strlen(p));
  }
}

// Reads directories ahead of the scan on a second thread, so that the kernel work of
// listing and stat-ing (most of a scan's time) runs on both cores. The reader walks
// the tree depth-first in the scan's own order, starting from the subdirectories the
// scan gives it, and stays at most kMaxAhead directories ahead. A directory the reader
// has not started yet is read by the scan itself.
class ReadAhead {
 public:
  static constexpr size_t kMaxAhead = 128;

  /// keepDescriptors: each listing keeps its directory open (see Listing::dirFd).
  ReadAhead(unsigned readers, bool keepDescriptors) : keepDescriptors_(keepDescriptors) {
    for (unsigned i = 0; i < readers; ++i) workers_.emplace_back([this] { Run(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& w : workers_) w.join();
  }

  /// Queues paths (ending with '/'); the first of them is read first.
  void Push(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        slots_[*it].state = kQueued;
        stack_.push_back(*it);
      }
      if (readersWaiting_ == 0) return;
    }
    cv_.notify_all();
  }

  /// The listing of path when the reader has it (waiting while it reads it); false
  /// when the caller must read the directory itself.
  bool Take(const std::string& path, Listing& out) {
    std::unique_lock<std::mutex> lock(mu_);
    auto it = slots_.find(path);
    if (it == slots_.end()) return false;
    if (it->second.state == kQueued) {
      slots_.erase(it);  // the reader will skip it
      return false;
    }
    // Other threads insert while this one waits: only a pointer to the slot stays
    // valid across a rehash, not the iterator.
    Slot* slot = &it->second;
    ++scanWaiting_;
    cv_.wait(lock, [&] { return slot->state != kReading; });
    --scanWaiting_;
    bool ok = slot->state == kDone;
    if (ok) out = std::move(slot->listing);
    slots_.erase(path);
    --ready_;
    // A reader held back by the read-ahead limit may go on now.
    bool wake = readersWaiting_ > 0;
    lock.unlock();
    if (wake) cv_.notify_all();
    return ok;
  }

 private:
  enum State { kQueued, kReading, kDone, kFailed };
  struct Slot {
    State state = kQueued;
    Listing listing;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++readersWaiting_;
      cv_.wait(lock, [&] { return stop_ || (!stack_.empty() && ready_ < kMaxAhead); });
      --readersWaiting_;
      if (stop_) return;
      std::string path = std::move(stack_.back());
      stack_.pop_back();
      auto it = slots_.find(path);
      if (it == slots_.end() || it->second.state != kQueued) continue;
      Slot* slot = &it->second;  // stays valid while others insert, unlike it
      slot->state = kReading;
      ++ready_;
      lock.unlock();
      Listing listing;
      int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      bool opened = fd >= 0;
      std::vector<std::string> subdirs;
      if (opened) {
        ReadListing(fd, path, listing);
        if (keepDescriptors_)
          listing.dirFd = UniqueFd(fd);
        else
          ::close(fd);
        for (const Item& item : listing.items) {
          // Names are still offsets into the name buffer here.
          const char* n = listing.names.data() + item.name.size();
          if (item.isDir && n[0] != '.' && path.size() + std::strlen(n) < kLongPath)
            subdirs.push_back(path + n + "/");
        }
      }
      lock.lock();
      slot->listing = std::move(listing);
      slot->state = opened ? kDone : kFailed;  // a failure is met again by the scan
      // Continue depth-first below this directory, first subdirectory first.
      for (auto sub = subdirs.rbegin(); sub != subdirs.rend(); ++sub) {
        auto [slot, inserted] = slots_.try_emplace(*sub);
        if (inserted) stack_.push_back(std::move(*sub));
      }
      // Wake only who waits: the scan for a directory being read, or an idle reader
      // for the subdirectories just queued.
      if (scanWaiting_ > 0 || (readersWaiting_ > 0 && !subdirs.empty())) cv_.notify_all();
    }
  }

  const bool keepDescriptors_;
  std::mutex mu_;
  std::condition_variable cv_;
  int scanWaiting_ = 0;     // the scan waits in Take
  int readersWaiting_ = 0;  // readers wait for work
  std::vector<std::string> stack_;
  std::unordered_map<std::string, Slot> slots_;
  size_t ready_ = 0;  // slots being read or read and not yet taken
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Runs the information search on a thread of its own, directory by directory in the
// order the scan hands them over (each directory after its subdirectories, as the
// search expects), so reading description files and titles overlaps with the scan.
// The search object is used from that thread only; the scan does not touch what the
// search fills in (descriptions, kind, source, media records) until Finish.
class InfoPipeline {
 public:
  struct Job {
    std::string path;
    std::unique_ptr<Listing> listing;  // keeps the names alive
    std::vector<TEObj*> entries;       // in the order they are searched
    size_t logSlot = 0;                // the directory's slot of the ordered log
  };

  InfoPipeline(EntryInfoSearch& info, const Session& session, TOrderedErrorLog* logOrder)
      : info_(info), session_(session), logOrder_(logOrder), worker_([this] { Run(); }) {}
  ~InfoPipeline() { Finish(); }

  /// Queues a directory; waits while kMaxQueued directories are waiting already.
  void Submit(Job job) {
    std::unique_lock<std::mutex> lock(mu_);
    if (queue_.size() >= kMaxQueued) {
      producerWaiting_ = true;
      cv_.wait(lock, [&] { return queue_.size() < kMaxQueued - kBatch; });
      producerWaiting_ = false;
    }
    queue_.push_back(std::move(job));
    // A search thread that found the queue empty waits for a batch of directories:
    // waking it for each one would cost more than searching it.
    if (consumerWaiting_ && queue_.size() == kBatch) cv_.notify_all();
  }

  /// Searches everything queued and ends the thread.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (finished_) return;
      finished_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }

 private:
  static constexpr size_t kMaxQueued = 192;
  static constexpr size_t kBatch = 16;

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (queue_.empty() && !finished_) {
          consumerWaiting_ = true;
          cv_.wait(lock, [&] { return finished_ || queue_.size() >= kBatch; });
          consumerWaiting_ = false;
        }
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        // A scan that found the queue full waits until a batch has room again.
        if (producerWaiting_ && queue_.size() == kMaxQueued - kBatch - 1) cv_.notify_all();
      }
      if (!session_.StopRequested.load(std::memory_order_relaxed)) {
        TOrderedErrorLog::TSlotScope scope(logOrder_, job.logSlot);
        std::vector<std::string_view> names;
        names.reserve(job.listing->items.size());
        for (const Item& it : job.listing->items) names.push_back(it.name);
        info_.BeginDirectory(job.path, names, job.listing->dirFd.fd);
        for (TEObj* e : job.entries) info_.Search(*e);
        info_.EndDirectory();
      }
      if (logOrder_) logOrder_->Close(job.logSlot);
    }
  }

  EntryInfoSearch& info_;
  const Session& session_;
  TOrderedErrorLog* logOrder_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool finished_ = false;
  bool producerWaiting_ = false;
  bool consumerWaiting_ = false;
  std::thread worker_;
};

}  // namespace

int64_t GetDirectorySize(const std::string& path, const std::vector<std::string>& patterns,
                         ErrorLog& log, const MessageTable& messages, const Session* session) {
  // Depth-first without recursion: the folders still to read wait on a stack, so a
  // deep tree cannot exhaust the call stack.
  std::string p = path;
  if (p.empty() || p.back() != '/') p += '/';
  int64_t sum = 0;
  std::vector<std::string> pending{p};
  while (!pending.empty()) {
    if (session && session->StopRequested) break;
    const std::string dirPath = std::move(pending.back());
    pending.pop_back();
    UniqueFd fd(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
        if (!IsDotName(name)) subdirs.push_back(dirPath + name + "/");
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
  std::unordered_set<std::pair<dev_t, ino_t>, DevInoHash> ancestors;
  std::unique_ptr<ReadAhead> readAhead;
  std::unique_ptr<InfoPipeline> infoPipeline;
  bool keepDescriptors = false;  // listings keep their directories open for the search

  Impl(TScanner& scanner)
      : s(scanner), ctx(scanner.ctx_), opt(ctx.options), gen(ctx.general),
        allFiles(AllFiles(ctx.options.Searchfiles)) {}

  bool Stopped() const { return ctx.session.StopRequested.load(std::memory_order_relaxed); }

  void Report(const std::string& arg) { ctx.log.Report(ctx.messages, "SFileAccessError", arg); }

  int64_t FileSizeByPatterns(const Item& it) const {
    if (allFiles) return it.size;
    int64_t sum = 0;
    for (const auto& pat : opt.Searchfiles)
      if (WildcardMatch(pat, it.name)) sum = SaturatingAdd(sum, it.size);
    return sum;
  }

  void Fill(TEObj& e, int32_t level, int64_t size, int32_t date, uint32_t attributes) {
    e.Level = level;
    e.Size = size;
    e.Date = date;
    e.Attributes = attributes;
    e.IsDirectory = (attributes & kAttrDirectory) != 0;
    e.Kind = TEntryKind::kNone;
    e.InfoSource.clear();
  }

  // Names of the directory's items that match the LinkFiles patterns, pattern by
  // pattern, in reading order.
  std::vector<std::string> CollectLinks(const std::vector<Item>& items) const {
    std::vector<std::string> links;
    for (const auto& pat : opt.LinkFiles)
      for (const auto& it : items)
        if (WildcardMatch(pat, it.name)) links.emplace_back(it.name);
    return links;
  }

  // Searches an entry now, or queues it for the search thread. Special files are
  // never opened, so nothing can be said about them.
  void Searched(TEObj& e, std::vector<TEObj*>* queued) {
    if (!ctx.info || (e.Attributes & kAttrSystem)) return;
    if (queued)
      queued->push_back(&e);
    else
      ctx.info->Search(e);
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

  // One directory of the walk: what is known of it while its subdirectories are read.
  struct Frame {
    std::string name;    // its name in the parent (opened relative to the parent)
    size_t pathEnd = 0;  // its path is path_[0, pathEnd), ending with '/'
    DirNode* node = nullptr;
    TEObjList* parentList = nullptr;
    TEObjList* L = nullptr;
    int32_t level = 0, date = 0;
    uint32_t attrs = 0;
    bool listed = false;
    bool skipped = false;       // a stop came before it was read
    bool keepUntilDone = true;  // its descriptor stays until its last subdirectory is open
    std::pair<dev_t, ino_t> id{0, 0};
    bool hasId = false;
    size_t indexInParent = 0;
    size_t next = 0;        // next item to look at
    size_t subdirsLeft = 0;  // subdirectories not yet entered
    UniqueFd fd;
    std::unique_ptr<Listing> listing;
    std::vector<int64_t> subSizes;
    std::vector<std::vector<std::string>> subLinks;
    int64_t fileSum = 0;
    size_t logSlot = 0;  // its slot of the ordered log, open from Enter to Finish
  };

  // The path of the directory being read; frames keep only where theirs ends, so a
  // deep tree costs memory in proportion to its depth, not its square.
  std::string path_;

  // Reads the directory tree below the start directory `path` (ending with '/') without
  // recursion: each directory is read once, opened relative to its parent's descriptor
  // while descriptors are kept, and its subtree is summed. node: the start's tree node.
  // Within the search depth a node gets its list, filled by ListDirectory once the
  // subdirectories' sizes are known. date, attrs: the start directory's own.
  Result ReadTree(const std::string& path, DirNode* node, int32_t date, uint32_t attrs) {
    path_ = path;
    std::vector<Frame> stack;
    stack.reserve(64);
    {
      Frame& root = stack.emplace_back();
      root.name = path;
      root.pathEnd = path_.size();
      root.node = node;
      root.level = 1;
      root.date = date;
      root.attrs = attrs;
      Enter(root, -1);
    }
    Result last;
    while (!stack.empty()) {
      Frame& f = stack.back();
      // The next subdirectory to read, adding up files on the way.
      const Item* sub = nullptr;
      size_t subIndex = 0;
      if (!f.skipped) {
        std::vector<Item>& items = f.listing->items;
        while (f.next < items.size() && !sub) {
          const size_t i = f.next++;
          const Item& it = items[i];
          if (!it.isDir) {
            f.fileSum = SaturatingAdd(f.fileSum, FileSizeByPatterns(it));
            continue;
          }
          if (IsDotName(it.name)) continue;
          --f.subdirsLeft;
          if (ancestors.count({it.dev, it.ino})) {
            TOrderedErrorLog::TSlotScope logScope(ctx.logOrder, f.logSlot);
            Report(path_.substr(0, f.pathEnd) + std::string(it.name));
            continue;
          }
          sub = &it;
          subIndex = i;
        }
      }
      if (sub) {
        const std::string childName(sub->name);
        DirNode* child = nullptr;
        if (f.listed && !InList(sub->name, gen.ExcludeDirs)) child = f.node->AddChild(childName);
        path_.resize(f.pathEnd);
        path_ += childName;
        path_ += '/';
        Frame c;
        c.name = childName;
        c.pathEnd = path_.size();
        c.node = child;
        c.parentList = f.L;
        c.level = f.level + 1;
        c.date = sub->date;
        c.attrs = sub->attributes;
        c.id = {sub->dev, sub->ino};
        c.indexInParent = subIndex;
        const int parentFd = f.fd.fd;
        // A descriptor kept only to open subdirectories goes once the last is open.
        const bool dropParent = !f.keepUntilDone && f.subdirsLeft == 0;
        stack.push_back(std::move(c));  // f is not used after this
        Frame& entered = stack.back();
        ancestors.insert(entered.id);
        entered.hasId = true;
        Enter(entered, parentFd);
        if (dropParent) stack[stack.size() - 2].fd.Reset();
        continue;
      }
      // Every subdirectory is read: the directory's size and list are complete.
      Result res = Finish(f);
      if (f.hasId) ancestors.erase(f.id);
      const size_t index = f.indexInParent;
      stack.pop_back();
      if (stack.empty()) {
        last = std::move(res);
        break;
      }
      Frame& parent = stack.back();
      path_.resize(parent.pathEnd);
      parent.subSizes[index] = res.size;
      if (!parent.subLinks.empty()) parent.subLinks[index] = std::move(res.links);
    }
    return last;
  }

  // Opens and lists the directory of frame f (its path is path_), relative to parentFd
  // when that is open, else by its path.
  void Enter(Frame& f, int parentFd) {
    if (Stopped()) {
      f.skipped = true;
      return;
    }
    // Messages about this directory come out before those of its subdirectories.
    if (ctx.logOrder) f.logSlot = ctx.logOrder->Open();
    TOrderedErrorLog::TSlotScope logScope(ctx.logOrder, f.logSlot);
    f.listed = f.node && f.level <= std::max<int32_t>(1, opt.Searchdepth);
    int32_t number = 0;
    if (f.listed) number = ++counter;

    f.listing = std::make_unique<Listing>();
    Listing& listing = *f.listing;
    const std::string& path = path_;
    // The readers open directories by path: long paths are read here (handing them
    // over would also cost time in proportion to the depth at every level).
    const bool shortPath = path.size() <= kLongPath;
    bool readHere = !readAhead || !shortPath || !readAhead->Take(path, listing);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (readHere) {
      if (parentFd >= 0)
        f.fd = UniqueFd(::openat(parentFd, f.name.c_str(), flags));
      else
        f.fd = UniqueFd(::open(path.c_str(), flags));
      if (f.fd.fd >= 0) ReadListing(f.fd.fd, path, listing);
    }
    if (f.level >= kKeepDescriptorsToLevel && path.size() <= kLongPath) f.fd.Reset();
    // Deep in the tree a descriptor serves only to open the subdirectories (their paths
    // are too long for the kernel): a chain of folders then holds a couple of
    // descriptors, not one per level.
    f.keepUntilDone = f.level < kKeepDescriptorsToLevel;
    ResolveNames(listing);
    for (const auto& e : listing.errors) Report(e);
    if (!listing.readable) {
      if (listing.errors.empty()) Report(path);
      listing.items.clear();
    }
    std::vector<Item>& items = listing.items;
    for (const Item& it : items)
      if (it.isDir && !IsDotName(it.name)) ++f.subdirsLeft;
    // A directory the readers did not read: they carry on below it from here.
    if (readAhead && readHere && shortPath && f.subdirsLeft > 0) {
      std::vector<std::string> subdirs;
      for (const Item& it : items)
        if (it.isDir && !IsDotName(it.name) && path.size() + it.name.size() < kLongPath)
          subdirs.push_back(path + std::string(it.name) + "/");
      readAhead->Push(subdirs);
    }
    if (!f.keepUntilDone && f.subdirsLeft == 0) f.fd.Reset();

    if (ctx.progress && f.listed) {
      ctx.progress->ShowCurrentDirectory(path);
      ctx.progress->ProcessMessages();
    }

    // The list exists before the subdirectories are read, so their lists can refer
    // to it; it is filled once their sizes are known.
    if (f.listed) {
      f.node->Entries = std::make_unique<TEObjList>();
      f.L = f.node->Entries.get();
      f.L->ParentList = f.parentList ? f.parentList : f.L;
      f.L->Number = number;
    }
    f.subSizes.assign(items.size(), 0);
    if (!opt.LinkFiles.empty()) f.subLinks.resize(items.size());
  }

  // The size of f's subtree and its LinkFiles names; fills its list when it is listed.
  Result Finish(Frame& f) {
    Result res;
    if (f.skipped) return res;
    struct SlotCloser {
      TOrderedErrorLog* order;
      size_t slot;
      ~SlotCloser() {
        if (order) order->Close(slot);
      }
    } closer{ctx.logOrder, f.logSlot};
    TOrderedErrorLog::TSlotScope logScope(ctx.logOrder, f.logSlot);
    for (int64_t v : f.subSizes) res.size = SaturatingAdd(res.size, v);
    res.size = SaturatingAdd(res.size, f.fileSum);
    if (!opt.LinkFiles.empty()) res.links = CollectLinks(f.listing->items);
    if (f.listed) {
      // The descriptor the subdirectories were opened through serves the search now.
      if (infoPipeline && keepDescriptors && f.listing->dirFd.fd < 0)
        f.listing->dirFd = std::move(f.fd);
      ListDirectory(*f.L, *f.node, path_.substr(0, f.pathEnd), std::move(f.listing), f.subSizes,
                    f.subLinks, res, f.level, f.date, f.attrs);
    }
    return res;
  }

  // Fills list L of the directory at path: its own entry, its subdirectories, then the
  // files of each Searchfiles pattern in turn; then sorts it. A stop leaves the list
  // as far as it got, unsorted.
  void ListDirectory(TEObjList& list, DirNode& node, const std::string& path,
                     std::unique_ptr<Listing> listing, const std::vector<int64_t>& subSizes,
                     std::vector<std::vector<std::string>>& subLinks, const Result& res,
                     int32_t level, int32_t date, uint32_t attrs) {
    const std::vector<Item>& items = listing->items;
    TEObjList* L = &list;
    ++s.totals_.Directories;
    InfoPipeline::Job job;
    std::vector<TEObj*>* queued = nullptr;
    if (ctx.info && infoPipeline) {
      queued = &job.entries;
    } else if (ctx.info) {
      std::vector<std::string_view> names;
      names.reserve(items.size());
      for (const Item& it : items) names.push_back(it.name);
      ctx.info->BeginDirectory(path, names);
    }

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
    Searched(*ownEntry, queued);
    node.IconIndex = kIconFolder;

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
      Searched(*e, queued);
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
          bytesFound = SaturatingAdd(bytesFound, it.size);
          ++s.totals_.Files;
          auto e = std::make_unique<TEObj>();
          e->ParentEntry = ownEntry;
          e->ParentList = L->ParentList;
          e->IconIndex = IconIndexForName(it.name, false);
          e->SetNameInParent(it.name);
          Fill(*e, level, it.size, it.date, it.attributes);
          Searched(*e, queued);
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
    if (queued) {
      job.path = path;
      job.listing = std::move(listing);
      if (ctx.logOrder) {
        // The search thread reports for this directory too, and closes its slot.
        job.logSlot = TOrderedErrorLog::CurrentSlot();
        ctx.logOrder->Retain(job.logSlot);
      }
      infoPipeline->Submit(std::move(job));
    } else if (ctx.info) {
      ctx.info->EndDirectory();
    }
    if (!stoppedHere) {
      L->SortedBy = TEObjList::kUnsorted;
      Sort(*L, ctx.session.CurrentItemOrder);
    }
  }
};

TScanner::TScanner(ScanContext ctx) : ctx_(ctx) {}

std::unique_ptr<DirNode> TScanner::StartSearch(const std::string& startPathIn,
                                               std::string* headerOut) {
  // The tree outlives the scan's threads, also when an error ends the scan early:
  // the search thread may still be filling entries until impl has joined it.
  auto root = std::make_unique<DirNode>();
  Impl impl(*this);
  if (unsigned cores = std::thread::hardware_concurrency(); cores > 1) {
    // Two readers ahead of the scan; with the information search on, its thread
    // takes one core's share, and a reader fewer on two cores keeps the scan itself
    // from waiting for threads that wait for a core.
    unsigned readers = ctx_.info && cores <= 3 ? 1 : 2;
    if (const char* env = std::getenv("FOLIDEX_READERS")) readers = static_cast<unsigned>(std::atoi(env));
    // Listings waiting for the search keep their directories open: at most the
    // read-ahead limit plus the search queue, which must fit well within the
    // process's descriptor limit.
    struct rlimit files {};
    impl.keepDescriptors = ctx_.info && ::getrlimit(RLIMIT_NOFILE, &files) == 0 &&
                           files.rlim_cur >= kDescriptorsForSearch;
    if (readers > 0)
      impl.readAhead = std::make_unique<ReadAhead>(std::min(readers, cores), impl.keepDescriptors);
    if (ctx_.info) impl.infoPipeline = std::make_unique<InfoPipeline>(*ctx_.info, ctx_.session, ctx_.logOrder);
  }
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

  root->Caption = start;
  root->IconIndex = kIconFolder;
  std::string dirPath = start == "/" ? start : start + "/";

  struct stat st;
  int32_t date = 0;
  uint32_t attrs = kAttrDirectory;
  if (::stat(start.c_str(), &st) == 0) {
    date = PackDosDateTime(st.st_mtime);
    attrs = AttributesOf(st);
    impl.ancestors.insert({st.st_dev, st.st_ino});
  }
  Impl::Result r = impl.ReadTree(dirPath, root.get(), date, attrs);
  if (impl.infoPipeline) impl.infoPipeline->Finish();  // every entry searched from here on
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
