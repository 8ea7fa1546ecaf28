// The directory scanner: reads each directory once, lists it down to the search depth
// and sums subtree sizes bottom-up, building the catalogue's tree as it goes. Listing
// a directory, reading ahead, the information-search thread and the thread policy live
// in files of their own.
#include "core/scanner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "core/icons.h"
#include "core/info_pipeline.h"
#include "core/info_search.h"
#include "core/ordered_error_log.h"
#include "core/progress.h"
#include "core/read_ahead.h"
#include "core/saturating.h"
#include "core/session.h"
#include "core/tree_builder.h"
#include "text/text.h"
#include "localisation/messages.h"
#include "platform/directory_listing.h"

namespace folidex {

namespace {

// A directory is opened relative to its parent's descriptor, which stays open while
// the subdirectories are read. Below this depth descriptors are no longer kept (a
// directory is then opened by its full path) so very deep trees cannot exhaust them;
// paths that long exceed PATH_MAX only in trees deeper than any real medium.
constexpr int32_t kKeepDescriptorsToLevel = 256;
// A directory whose path is this long keeps a descriptor in any case: its
// subdirectories' paths may exceed PATH_MAX and can only be opened relative to it.
constexpr size_t kLongPath = ReadAhead::kLongPath;
// The descriptor limit (soft) from which listings keep their directories open for the
// information search: read-ahead and search queue hold at most a few hundred.
constexpr rlim_t kDescriptorsForSearch = 1024;

using Item = DirectoryItem;
using Listing = DirectoryListing;
using UniqueFd = DirectoryFd;

uint32_t AttributesOf(uint32_t mode) {
  uint32_t a = 0;
  if (S_ISDIR(mode)) {
    a |= kAttrDirectory;
  } else if (S_ISREG(mode) || S_ISLNK(mode)) {
    a |= kAttrArchive;
  } else {
    a |= kAttrSystem;  // devices, sockets, FIFOs
  }
  if (!(mode & S_IWUSR)) a |= kAttrReadOnly;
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

}  // namespace

// ---------------------------------------------------------------------------

struct TScanner::Impl {
  const ScanContext& ctx;
  const OptionSet& opt;
  const GeneralSettings& gen;
  int32_t counter = 0;
  int64_t shownCount = 0;
  int64_t bytesFound = 0;
  ScanTotals totals;
  bool allFiles;
  // Device and inode of the directories being read, to stop at a loop made by a
  // bind mount (symbolic links are never followed).
  std::unordered_set<std::pair<dev_t, ino_t>, DevInoHash> ancestors;
  std::unique_ptr<ReadAhead> readAhead;
  std::unique_ptr<InfoPipeline> infoPipeline;
  bool keepDescriptors = false;  // listings keep their directories open for the search

  explicit Impl(const ScanContext& context)
      : ctx(context), opt(ctx.options), gen(ctx.general),
        allFiles(AllFiles(ctx.options.Searchfiles)) {}

  bool Stopped() const { return ctx.stop && ctx.stop->StopRequested(); }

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
    if (ctx.observer && (shownCount & 255) == 0) ReportCounts();
  }

  void ReportCounts() {
    JobCounts c;
    c.Entries = shownCount;
    c.Bytes = bytesFound;
    c.Files = totals.Files;
    c.Walked = walked;
    ctx.observer->Counts(c);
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
    size_t subdirs = 0;      // subdirectories in all
    double walkDone = 0;     // the share of the tree walked when it was entered
    double walkShare = 1;    // its own share of the tree
    UniqueFd fd;
    std::unique_ptr<Listing> listing;
    std::vector<int64_t> subSizes;
    std::vector<std::vector<std::string>> subLinks;
    int64_t fileSum = 0;
    size_t logSlot = 0;  // its slot of the ordered log, open from Enter to Finish
  };

  // The share of the tree walked when the last directory of stack was entered: each
  // directory's subdirectories divide its share equally, and those before the one
  // being entered are done. Each frame keeps its own figures, so entering a directory
  // costs the same at any depth. Never less than before, as the walk only goes forward.
  template <class Frames>
  void NoteWalked(Frames& stack) {
    if (stack.size() < 2) return;
    const auto& parent = stack[stack.size() - 2];
    auto& entered = stack.back();
    entered.walkDone = parent.walkDone;
    entered.walkShare = parent.walkShare;
    if (const size_t n = parent.subdirs; n > 0) {
      const size_t before = n - parent.subdirsLeft - 1;
      entered.walkDone += parent.walkShare * static_cast<double>(before) / static_cast<double>(n);
      entered.walkShare = parent.walkShare / static_cast<double>(n);
    }
    const auto now =
        static_cast<int64_t>(entered.walkDone * static_cast<double>(JobCounts::kWalkedWhole));
    if (now > walked) walked = std::min<int64_t>(now, JobCounts::kWalkedWhole);
  }
  int64_t walked = 0;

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
        c.date = PackDosDateTime(sub->mtime);
        c.attrs = AttributesOf(sub->mode);
        c.id = {sub->dev, sub->ino};
        c.indexInParent = subIndex;
        const int parentFd = f.fd.fd;
        // A descriptor kept only to open subdirectories goes once the last is open.
        const bool dropParent = !f.keepUntilDone && f.subdirsLeft == 0;
        stack.push_back(std::move(c));  // f is not used after this
        Frame& entered = stack.back();
        ancestors.insert(entered.id);
        entered.hasId = true;
        NoteWalked(stack);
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
      if (f.fd.fd >= 0) ReadListing(f.fd.fd, path, listing, ctx.stop ? ctx.stop->Flag() : nullptr);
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
    f.subdirs = f.subdirsLeft;
    // A directory the readers did not read: they carry on below it from here.
    if (readAhead && readHere && shortPath && f.subdirsLeft > 0) {
      std::vector<std::string> subdirs;
      for (const Item& it : items)
        if (it.isDir && !IsDotName(it.name) && path.size() + it.name.size() < kLongPath)
          subdirs.push_back(path + std::string(it.name) + "/");
      readAhead->Push(subdirs);
    }
    if (!f.keepUntilDone && f.subdirsLeft == 0) f.fd.Reset();

    if (ctx.observer && f.listed) ctx.observer->DirectoryEntered(path);

    // The list exists before the subdirectories are read, so their lists can refer
    // to it; it is filled once their sizes are known.
    if (f.listed) {
      f.node->Entries = std::make_unique<TEObjList>();
      f.L = f.node->Entries.get();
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
      ListDirectory(*f.L, f.parentList, *f.node, path_.substr(0, f.pathEnd), std::move(f.listing), f.subSizes,
                    f.subLinks, res, f.level, f.date, f.attrs);
    }
    return res;
  }

  // Fills list L of the directory at path (parentList: the list one level up, null for
  // the start directory): its own entry, its subdirectories, then the
  // files of each Searchfiles pattern in turn; then sorts it. A stop leaves the list
  // as far as it got, unsorted.
  void ListDirectory(TEObjList& list, TEObjList* parentList, DirNode& node, const std::string& path,
                     std::unique_ptr<Listing> listing, const std::vector<int64_t>& subSizes,
                     std::vector<std::vector<std::string>>& subLinks, const Result& res,
                     int32_t level, int32_t date, uint32_t attrs) {
    const std::vector<Item>& items = listing->items;
    TEObjList* L = &list;
    ++totals.Directories;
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
    own->SetPath(path);
    Fill(*own, level, res.size, date, attrs);
    own->IconIndex = kIconFolder;
    own->Links = res.links;
    // Every item may become an entry: room for all of them at once.
    TListBuilder builder =
        TListBuilder::Open(list, parentList, std::move(own), items.size());
    TEObj* ownEntry = &builder.Own();
    Searched(*ownEntry, queued);
    node.IconIndex = kIconFolder;

    bool stoppedHere = false;
    for (size_t i = 0; i < items.size() && !stoppedHere; ++i) {
      const Item& it = items[i];
      if (!it.isDir || IsDotName(it.name) || InList(it.name, gen.ExcludeDirs)) continue;
      if (Stopped()) {
        stoppedHere = true;
        break;
      }
      TEObj& e = builder.AddNamed(it.name);
      Fill(e, level, subSizes[i], PackDosDateTime(it.mtime), AttributesOf(it.mode));
      e.IconIndex = kIconFolder;
      if (!subLinks.empty()) e.Links = std::move(subLinks[i]);
      Searched(e, queued);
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
          ++totals.Files;
          TEObj& e = builder.AddNamed(it.name);
          e.IconIndex = IconIndexForName(it.name, false);
          Fill(e, level, it.size, PackDosDateTime(it.mtime), AttributesOf(it.mode));
          Searched(e, queued);
          CountShown();
        }
        if (ctx.observer) {
          ReportCounts();
          ctx.observer->Item(path);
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

TScanner::TScanner(ScanContext ctx) : ctx_(std::move(ctx)) {}

Catalogue TScanner::Scan(const std::string& startPathIn) {
  Catalogue cat;
  // The tree outlives the scan's threads, also when an error ends the scan early:
  // the search thread may still be filling entries until impl has joined it.
  cat.Root = std::make_unique<DirNode>();
  DirNode* root = cat.Root.get();
  // Further search objects, likewise, live until impl has joined the search threads.
  std::vector<std::unique_ptr<EntryInfoSearch>> moreSearches;
  Impl impl(ctx_);
  const ScanThreads threads = ctx_.threads ? *ctx_.threads : ScanThreads::ForMachine(ctx_.info != nullptr);
  const bool searchThread = ctx_.info && threads.SearchThread;
  // Listings waiting for the search thread keep their directories open: at most the
  // read-ahead limit plus the search queue, which must fit well within the process's
  // descriptor limit.
  struct rlimit files {};
  impl.keepDescriptors = searchThread && ::getrlimit(RLIMIT_NOFILE, &files) == 0 &&
                         files.rlim_cur >= kDescriptorsForSearch;
  if (threads.Readers > 0) impl.readAhead = std::make_unique<ReadAhead>(threads.Readers, impl.keepDescriptors);
  if (searchThread) {
    std::vector<EntryInfoSearch*> searches{ctx_.info};
    for (unsigned i = 1; i < threads.SearchThreads && ctx_.makeInfo; ++i) {
      std::unique_ptr<EntryInfoSearch> more = ctx_.makeInfo();
      if (!more) break;
      searches.push_back(more.get());
      moreSearches.push_back(std::move(more));
    }
    impl.infoPipeline = std::make_unique<InfoPipeline>(std::move(searches), ctx_.stop, ctx_.logOrder);
  }

  // A relative start path is made absolute so links and captions are unambiguous.
  std::string start = startPathIn;
  if (!start.empty() && start[0] != '/') {
    std::error_code ec;
    auto abs = std::filesystem::absolute(start, ec);
    if (!ec) start = abs.lexically_normal().string();
  }
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  if (start.empty()) start = "/";
  cat.StartPath = start;
  cat.Separator = PathSeparatorOf(start);
  cat.SetName = ctx_.setName;

  JobObserver* observer = ctx_.observer;
  if (observer) observer->Started({JobKind::kScan, start, 0});

  root->Caption = start;
  root->IconIndex = kIconFolder;
  std::string dirPath = start == "/" ? start : start + "/";

  struct stat st;
  int32_t date = 0;
  uint32_t attrs = kAttrDirectory;
  if (::stat(start.c_str(), &st) == 0) {
    date = PackDosDateTime(st.st_mtime);
    attrs = AttributesOf(st.st_mode);
    impl.ancestors.insert({st.st_dev, st.st_ino});
  }
  Impl::Result r = impl.ReadTree(dirPath, root, date, attrs);
  if (impl.infoPipeline) impl.infoPipeline->Finish();  // every entry searched from here on
  impl.totals.BytesFound = impl.bytesFound;
  cat.Totals = impl.totals;
  cat.Caption = ScanCaption(dirPath, r.size, ctx_.general.SizeFormat);
  cat.Headline = ctx_.options.Header;
  if (ctx_.general.Dir2Head) {
    std::string dir = GetDir(start);
    if (!dir.empty()) cat.Headline = dir;
  }
  cat.EntryTotal = CountAllEntries(*root);
  const bool stopped = impl.Stopped();
  if (!stopped) root->SortChildren();
  // Lists are numbered in the tree's order (each folder before its subfolders, these in
  // caption order), the order a catalogue file stores them in and a loaded catalogue
  // numbers them by, so a numbered page names the same folder after a save and a load.
  int32_t listNumber = 0;
  root->ForEachPreOrder([&](DirNode& node) {
    if (node.Entries && node.Entries->Count() > 0) node.Entries->Number = ++listNumber;
  });
  if (observer) {
    JobTotals totals;
    totals.Entries = impl.shownCount;
    totals.Bytes = impl.bytesFound;
    totals.Size = r.size;
    totals.Directories = cat.Totals.Directories;
    totals.Files = cat.Totals.Files;
    totals.Caption = cat.Caption;
    observer->Finished(totals, stopped);
  }
  return cat;
}

}  // namespace folidex
