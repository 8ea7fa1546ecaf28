// The information search per entry: type steps, description files, cleaning.
#include "info/entry_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "core/file_types.h"
#include "text/text.h"
#include "info/description.h"
#include "info/html_entities.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

std::string DecodePlain(std::string_view bytes, const TCodePages& pages) {
  return IsValidUtf8(bytes) ? std::string(bytes) : pages.Ansi.Decode(bytes);
}

// An extension (without its dot) of at most 8 characters in lower case, packed into a
// number: extensions are told apart by comparing numbers, not texts. 0 for an empty
// extension or a longer one.
constexpr uint64_t PackExtension(std::string_view ext) {
  if (ext.empty() || ext.size() > 8) return 0;
  uint64_t v = 0;
  for (char c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    v = (v << 8) | static_cast<unsigned char>(c);
  }
  return v;
}

constexpr uint64_t kHtm = PackExtension("htm"), kHtml = PackExtension("html"),
                   kShtml = PackExtension("shtml"), kUrl = PackExtension("url"),
                   kMp3 = PackExtension("mp3");
// Music files whose tags fill the same record as an MP3 file's, when ReadModernTags is on.
constexpr uint64_t kModernAudio[] = {PackExtension("flac"), PackExtension("ogg"),
                                     PackExtension("oga"), PackExtension("opus"),
                                     PackExtension("m4a")};

// How many searched directories' facts are kept for lookups from their parents.
constexpr size_t kMaxFinishedDirectories = 4096;

// What one directory holds, by lower-case name: read once with readdir.
struct DirFacts {
  std::string dir;      // with trailing '/'
  bool allNames = false;
  std::unordered_map<std::string, std::string> names;  // lower case -> actual (lowest)
  std::unordered_set<std::string> ambiguous;           // lower case names spelt twice
  struct timespec mtime {};                             // of the directory when read
  bool fromScan = false;  // names handed over by the running scan
  mutable int filesBbs = -1;  // HasFilesBbs once known

  // Whether the directory is unchanged since it was read (one stat, no reading).
  bool Current() const {
    if (fromScan) return true;  // read by the running scan moments ago
    struct stat st;
    return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && st.st_mtim.tv_sec == mtime.tv_sec &&
           st.st_mtim.tv_nsec == mtime.tv_nsec;
  }

  void Load(const std::string& path, bool all, const std::unordered_set<std::string>& wanted) {
    Reset(path, all);
    DIR* d = ::opendir(path.c_str());
    if (!d) return;
    struct stat st;
    if (::fstat(::dirfd(d), &st) == 0) mtime = st.st_mtim;
    std::string lower;
    while (dirent* e = ::readdir(d)) {
      std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      Add(n, all, wanted, lower);
    }
    ::closedir(d);
  }

  // The same from names the caller has just read (the scanner), without reading the
  // directory again.
  void LoadNames(const std::string& path, bool all, const std::unordered_set<std::string>& wanted,
                 const std::vector<std::string_view>& list) {
    Reset(path, all);
    fromScan = true;
    std::string lower;
    for (std::string_view n : list) Add(n, all, wanted, lower);
  }

  void Reset(const std::string& path, bool all) {
    dir = path;
    allNames = all;
    names.clear();
    ambiguous.clear();
    mtime = {};
    fromScan = false;
    filesBbs = -1;
  }

  void Add(std::string_view n, bool all, const std::unordered_set<std::string>& wanted,
           std::string& lower) {
    // Only names a lookup can ask for are kept: with name-based search that is any
    // name, else the description files; a name of another length is none of those.
    if (!all) {
      bool possible = false;
      for (const auto& w : wanted) possible = possible || w.size() == n.size();
      if (!possible) return;
    }
    lower.assign(n);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!all && !wanted.count(lower)) return;
    auto [it, inserted] = names.emplace(lower, n);
    if (!inserted) {
      ambiguous.insert(lower);
      if (n < it->second) it->second.assign(n);
    }
  }

  // Whether the directory holds a files.bbs (in any case); asked for every file.
  bool HasFilesBbs() const {
    if (filesBbs < 0) filesBbs = names.count(std::string(kFilesBbsName)) ? 1 : 0;
    return filesBbs == 1;
  }

  // Actual name of `name` in the directory (exact spelling first); empty when absent.
  std::string Find(std::string_view name) const {
    std::string lower = AsciiLower(name);
    auto it = names.find(lower);
    if (it == names.end()) return {};
    if (ambiguous.count(lower)) return FindNameNoCase(dir, name);
    return it->second;
  }
};

struct Frame {
  DirFacts facts;
  int dirFd = -1;  // the directory, open (the caller's descriptor), or -1
  // The parent entry of the directory's files, once one file showed that its
  // FullPath leads into this directory.
  const TEObj* owner = nullptr;
  std::unique_ptr<TDescription> description;
  std::string descriptionName;  // its actual name in the directory
  std::unique_ptr<TFilesBBS> bbs;
  int bbsState = 0;  // 0 not read yet, 1 read, 2 could not be read
};

}  // namespace

const std::vector<std::string>& DefaultPictureExtensions() {
  static const std::vector<std::string> kList = [] {
    std::vector<std::string> v;
    for (const TPictureType& t : PictureTypes()) v.emplace_back(t.Extension);
    return v;
  }();
  return kList;
}

struct TEntryInfoSearch::Impl {
  Impl(const OptionSet& o, const GeneralSettings& g, const MessageTable& m, ErrorLog& l,
       TInfoHooks h, std::vector<std::string> pics)
      : options(o),
        general(g),
        messages(m),
        log(l),
        hooks(std::move(h)),
        pages(g.OEMCodePage, g.ANSICodePage),
        ctx{pages, l, m},
        pictureExtensions(std::move(pics)) {
    if (pictureExtensions.empty()) pictureExtensions = DefaultPictureExtensions();
    for (auto& e : pictureExtensions) {
      e = AsciiLower(e);
      if (!e.empty() && e[0] == '.') e.erase(0, 1);
    }
    std::sort(pictureExtensions.begin(), pictureExtensions.end());
    for (const auto& e : pictureExtensions) {
      if (uint64_t packed = PackExtension(e))
        packedPictureExtensions.push_back(packed);
      else if (!e.empty())
        longPictureExtensions.push_back(e);
    }
    std::sort(packedPictureExtensions.begin(), packedPictureExtensions.end());
    wanted = {std::string(kDescriptIonName), std::string(kFilesBbsName)};
    for (const auto& n : options.SearchDescription) wanted.insert(AsciiLower(n));
  }

  const OptionSet& options;
  const GeneralSettings& general;
  const MessageTable& messages;
  ErrorLog& log;
  TInfoHooks hooks;
  TCodePages pages;
  TDescriptionContext ctx;
  std::vector<std::string> pictureExtensions;
  std::vector<uint64_t> packedPictureExtensions;  // sorted
  std::vector<std::string> longPictureExtensions;  // of more than 8 characters
  std::unordered_set<std::string> wanted;
  std::vector<std::unique_ptr<Frame>> frames;
  // Facts of directories outside the current one (the parent of a directory's own
  // entry, the inside of a subdirectory): one slot each, reused while the path repeats.
  DirFacts besideSlot, insideSlot;
  // Facts of directories whose own frame has ended, kept for the lookups their parent
  // makes about them afterwards (a scan may finish subdirectories before their parent).
  // Ordered, so that everything below a folder is one range of keys.
  std::map<std::string, DirFacts, std::less<>> finished;
  std::string pathScratch;  // the path of the entry being searched
  // Where the last file SearchTypeInfo found nothing for is: pathScratch holds its
  // path and lastDirFd its open directory (or -1), for the archive step.
  bool lastLocated = false;
  int lastDirFd = -1;
  bool lastHeadKnown = false;  // the file is the directory's descript.ion, read already
  std::string_view lastHead;
  std::string readBuffer;   // pages are read into it, one after the other

  Frame* Top() { return frames.empty() ? nullptr : frames.back().get(); }

  // The descriptor of dir when it is the directory being searched and open, else -1.
  static int OpenDirFor(const Frame* top, std::string_view dir) {
    return top && top->dirFd >= 0 && top->facts.dir == dir ? top->dirFd : -1;
  }

  // Facts of dir (ends with '/'); allNames when name-based candidates are needed.
  const DirFacts& FactsFor(std::string_view dirView, bool allNames, DirFacts& slot) {
    Frame* top = Top();
    if (top && top->facts.dir == dirView && (top->facts.allNames || !allNames)) return top->facts;
    const std::string dir(dirView);
    // Outside a scan the disk is asked every time; during one, what was read before is
    // reused while the directory is unchanged.
    if (top) {
      auto it = finished.find(dir);
      if (it != finished.end() && (it->second.allNames || !allNames) && it->second.Current())
        return it->second;
      if (slot.dir == dir && (slot.allNames || !allNames) && slot.Current()) return slot;
    }
    slot.Load(dir, allNames, wanted);
    return slot;
  }

  // ext without its dot; packed is PackExtension(ext).
  bool IsPictureExtension(std::string_view ext, uint64_t packed) const {
    if (packed)
      return std::binary_search(packedPictureExtensions.begin(), packedPictureExtensions.end(),
                                packed);
    for (const auto& e : longPictureExtensions)
      if (EqualsNoCase(e, ext)) return true;
    return false;
  }

  void ReportAccess(const std::string& path) { log.Report(messages, "SFileAccessError", path); }
};

TEntryInfoSearch::TEntryInfoSearch(const OptionSet& options, const GeneralSettings& general,
                                   const MessageTable& messages, ErrorLog& log)
    : TEntryInfoSearch(options, general, messages, log, TInfoHooks{}) {}

TEntryInfoSearch::TEntryInfoSearch(const OptionSet& options, const GeneralSettings& general,
                                   const MessageTable& messages, ErrorLog& log,
                                   TInfoHooks hooks, std::vector<std::string> pictureExtensions)
    : impl_(std::make_unique<Impl>(options, general, messages, log, std::move(hooks),
                                   std::move(pictureExtensions))) {}

TEntryInfoSearch::~TEntryInfoSearch() = default;

const TCodePages& TEntryInfoSearch::CodePages() const { return impl_->pages; }

void TEntryInfoSearch::BeginDirectory(const std::string& dirPath) {
  BeginDirectoryImpl(dirPath, nullptr, -1);
}

void TEntryInfoSearch::BeginDirectory(const std::string& dirPath,
                                      const std::vector<std::string_view>& names) {
  BeginDirectoryImpl(dirPath, &names, -1);
}

void TEntryInfoSearch::BeginDirectory(const std::string& dirPath,
                                      const std::vector<std::string_view>& names, int dirFd) {
  BeginDirectoryImpl(dirPath, &names, dirFd);
}

void TEntryInfoSearch::BeginDirectoryImpl(const std::string& dirPath,
                                          const std::vector<std::string_view>* names, int dirFd) {
  auto frame = std::make_unique<Frame>();
  frame->dirFd = dirFd;
  frame->facts.dir = dirPath;
  if (frame->facts.dir.empty() || frame->facts.dir.back() != '/') frame->facts.dir += '/';
  if (impl_->general.SearchDescriptions) {
    const bool all = impl_->options.FileNameSearch;
    DirFacts& beside = impl_->besideSlot;
    if (names) {
      frame->facts.LoadNames(frame->facts.dir, all, impl_->wanted, *names);
    } else if (beside.dir == frame->facts.dir && (beside.allNames || !all) && beside.Current()) {
      frame->facts = std::move(beside);  // read moments ago for a subdirectory's own entry
      beside = DirFacts();
    } else {
      frame->facts.Load(frame->facts.dir, all, impl_->wanted);
    }
    std::string name = frame->facts.Find(kDescriptIonName);
    if (!name.empty()) {
      frame->descriptionName = name;
      frame->description = std::make_unique<TDescription>(impl_->ctx);
      if (!frame->description->OpenFile(JoinPath(frame->facts.dir, name),
                                        impl_->general.OEMConversion,
                                        impl_->general.HideDescriptIon, false, frame->dirFd))
        frame->description.reset();  // released at once: attributes set, no lookups
    }
  }
  impl_->frames.push_back(std::move(frame));
}

void TEntryInfoSearch::Search(TEObj& entry) {
  Frame* top = impl_->Top();
  SearchEntryInfo(entry, top ? top->description.get() : nullptr);
}

void TEntryInfoSearch::EndDirectory() {
  Impl& m = *impl_;
  if (m.frames.empty()) return;
  std::unique_ptr<Frame> frame = std::move(m.frames.back());
  m.frames.pop_back();
  const std::string& dir = frame->facts.dir;
  // Everything below this directory is done: drop what was kept for it.
  for (auto it = m.finished.upper_bound(dir);
       it != m.finished.end() && it->first.compare(0, dir.size(), dir) == 0;)
    it = m.finished.erase(it);
  if (m.general.SearchDescriptions) {
    // With several search threads a directory's parent may be searched by another
    // thread, and what was kept for it would never be dropped: past a bound the kept
    // facts go, and a later lookup reads the directory again, with the same answer.
    if (m.finished.size() >= kMaxFinishedDirectories) m.finished.clear();
    std::string key = dir;
    m.finished.insert_or_assign(std::move(key), std::move(frame->facts));
  }
}

void TEntryInfoSearch::SearchEntryInfo(TEObj& entry, const TDescription* description) {
  if (!impl_->general.SearchDescriptions) return;
  const OptionSet& o = impl_->options;
  Impl& m = *impl_;
  m.lastLocated = false;
  m.lastHeadKnown = false;
  bool found = SearchTypeInfo(entry, o.FileNameSearch, o.FileExtension, description,
                              o.SearchDescription);
  if (!found) {
    if (m.hooks.SearchArchiveInfoAt) {
      const TInfoFile file{m.pathScratch, m.lastDirFd, m.lastHeadKnown, m.lastHead};
      m.hooks.SearchArchiveInfoAt(entry, m.lastLocated ? &file : nullptr);
    } else if (m.hooks.SearchArchiveInfo) {
      m.hooks.SearchArchiveInfo(entry);
    }
  }
  // Every source decoded its text once where it was read (the OEM code page for
  // description files when OEMConversion is on), so no conversion is left to do here.
  if (CapDescription(entry.DescriptionLines))
    impl_->log.Report(impl_->messages, "SDescriptionCut", entry.FullPath());
  bool keepAsIs = IsPicture(entry.Kind) || entry.Kind == TEntryKind::kInternetShortcut;
  if (!entry.DescriptionLines.empty() && !keepAsIs) CleanDescription(entry.DescriptionLines, o);
}

bool TEntryInfoSearch::SearchTypeInfo(TEObj& entry, bool fileNameSearch,
                                      const std::string& fileExtension,
                                      const TDescription* description,
                                      const std::vector<std::string>& searchDescription) {
  Impl& m = *impl_;
  bool found = false;
  std::string& path = m.pathScratch;  // reused: no allocation per entry
  std::string_view dir, name;
  // A file of the directory being searched needs no path of its own to be looked up:
  // its directory is the frame's and its name is stored in it. The path is built
  // only for the steps that open the file.
  Frame* top = m.Top();
  bool havePath = false;
  if (top && top->owner && !entry.IsDirectory && entry.StoresNameOnly() &&
      entry.ParentEntry == top->owner) {
    dir = top->facts.dir;
    std::string unused;  // a name stored in the entry is viewed, never copied
    name = entry.NameView(unused);
  } else {
    entry.FullPathInto(path);
    havePath = true;
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? std::string_view("./")
                                     : std::string_view(path).substr(0, slash + 1);
    name = slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    // Every file stored by name under the same parent entry lies in the same directory.
    if (top && !top->owner && !entry.IsDirectory && entry.StoresNameOnly() &&
        dir == top->facts.dir)
      top->owner = entry.ParentEntry;
  }
  const auto fullPath = [&]() -> const std::string& {
    if (!havePath) {
      // dir and name view the frame and the entry here, never path itself.
      path.assign(dir);
      path.append(name);
      havePath = true;
    }
    return path;
  };
  // Where the file is for the readers that open it; its size as the scan listed it when
  // the scan handed the directory over.
  const auto infoFile = [&]() {
    TInfoFile file{fullPath(), m.OpenDirFor(top, dir)};
    if (file.DirFd >= 0 && top->facts.fromScan) file.ListedSize = entry.Size;
    return file;
  };
  size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  const uint64_t packed = PackExtension(ext);

  if (!entry.IsDirectory) {
    if (!ext.empty() && m.IsPictureExtension(ext, packed)) {
      if (!entry.ImageInfo) entry.ImageInfo = std::make_unique<TImageRec>();
      int type = entry.ImageInfo->ImageType;
      if (m.hooks.ReadPictureAt)
        type = m.hooks.ReadPictureAt(entry, infoFile());
      else if (m.hooks.ReadPicture)
        type = m.hooks.ReadPicture(entry);
      entry.Kind = KindOfImageType(type);
      entry.InfoSource = kSourcePicture;
      found = true;
    } else if (packed == kHtm || packed == kHtml || packed == kShtml) {
      // A page of the directory being searched is opened through its descriptor.
      int dirFd = m.OpenDirFor(top, dir);
      const std::string& page = fullPath();
      std::string title =
          ReadHTMLTitleAt(dirFd, name, page, m.pages, m.log, m.messages, m.readBuffer);
      if (!title.empty()) {
        entry.DescriptionLines.push_back(std::move(title));
        entry.Kind = TEntryKind::kWebPage;
        entry.InfoSource = kSourceWebPage;
        found = true;
      }
    } else if (packed == kUrl) {
      std::string target = ReadInternetShortcut(fullPath(), m.pages);
      if (!target.empty()) {
        entry.DescriptionLines.push_back(std::move(target));
        entry.Kind = TEntryKind::kInternetShortcut;
        entry.InfoSource = kSourceShortcut;
        found = true;
      }
    } else if (packed == kMp3 ||
               (m.general.ReadModernTags &&
                std::find(std::begin(kModernAudio), std::end(kModernAudio), packed) !=
                    std::end(kModernAudio))) {
      if (!entry.MPEGInfo) entry.MPEGInfo = std::make_unique<TMPEGData>();
      bool tag = m.hooks.ReadMP3At
                     ? m.hooks.ReadMP3At(entry, infoFile())
                     : m.hooks.ReadMP3 && m.hooks.ReadMP3(entry);
      if (tag) entry.InfoSource = kSourceAudioTag;
      entry.Kind = TEntryKind::kAudio;
      found = true;
    }

    if (m.FactsFor(dir, false, m.besideSlot).HasFilesBbs() &&
        LookupFilesBBS(fullPath(), entry.DescriptionLines)) {
      entry.InfoSource = kFilesBbsName;
      found = true;
    }
  }

  if (fileNameSearch && !name.empty()) {
    std::string candidate;
    if (entry.IsDirectory) {
      candidate = std::string(name) + "." + fileExtension;
    } else {
      size_t firstDot = name.find('.');
      candidate = firstDot == std::string_view::npos
                      ? std::string(name) + "." + fileExtension
                      : std::string(name.substr(0, firstDot + 1)) + fileExtension;
    }
    std::string actual = m.FactsFor(dir, true, m.besideSlot).Find(candidate);
    if (!actual.empty()) {
      std::string file = std::string(dir) + actual;
      std::vector<std::string> lines;
      if (ReadDescriptionFile(file, m.general.OEMConversion, m.pages, lines)) {
        entry.DescriptionLines = std::move(lines);
        entry.InfoSource = actual;
      } else {
        m.ReportAccess(file);
      }
    }
  }

  if (entry.IsDirectory && entry.InfoSource.empty() && !searchDescription.empty()) {
    std::string inside = fullPath() == "/" ? fullPath() : fullPath() + "/";
    const DirFacts& facts = m.FactsFor(inside, false, m.insideSlot);
    for (const auto& wantedName : searchDescription) {
      std::string actual = facts.Find(wantedName);
      if (actual.empty()) {
        // A name the facts were not gathered for (lists may differ from the options).
        if (!facts.allNames && !m.wanted.count(AsciiLower(wantedName)))
          actual = FindNameNoCase(inside, wantedName);
        if (actual.empty()) continue;
      }
      std::string file = inside + actual;
      std::vector<std::string> lines;
      if (!ReadDescriptionFile(file, m.general.OEMConversion, m.pages, lines)) {
        m.ReportAccess(file);
        continue;
      }
      entry.DescriptionLines = std::move(lines);
      entry.InfoSource = wantedName;
      break;
    }
  }

  // The descript.ion line counts only for an entry without description lines so far.
  if (description && entry.DescriptionLines.empty() && !description->Lines().empty() &&
      !name.empty()) {
    std::string text = description->GetDescription(name);
    if (!text.empty()) {
      entry.DescriptionLines.push_back(std::move(text));
      entry.InfoSource = kDescriptIonName;
      found = true;
    }
  }
  if (!found && !entry.IsDirectory) {
    fullPath();
    m.lastDirFd = m.OpenDirFor(top, dir);
    m.lastLocated = true;
    // The directory's descript.ion listed as an entry was read moments ago.
    m.lastHeadKnown = top && top->description && m.lastDirFd >= 0 && name == top->descriptionName &&
                      top->description->ReadHead(m.lastHead);
  }
  return found;
}

bool TEntryInfoSearch::LookupFilesBBS(const std::string& entryPath,
                                      std::vector<std::string>& lines) {
  Impl& m = *impl_;
  size_t slash = entryPath.rfind('/');
  std::string dir = slash == std::string::npos ? std::string("./") : entryPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? entryPath : entryPath.substr(slash + 1);
  // Linux has no short names: the key is the entry's own name (lower-cased by the file).
  Frame* top = m.Top();
  if (top && top->facts.dir == dir) {
    if (top->bbsState == 0) {
      std::string actual = top->facts.Find(kFilesBbsName);
      top->bbs = std::make_unique<TFilesBBS>(m.ctx);
      top->bbsState = !actual.empty() && top->bbs->OpenFile(JoinPath(dir, actual),
                                                            m.general.OEMConversion,
                                                            m.general.HideDescriptIon)
                          ? 1
                          : 2;
      if (actual.empty()) top->bbs.reset();
    }
    if (top->bbsState != 1) return false;
    return top->bbs->GetDescription(name, lines);
  }
  std::string actual = FindNameNoCase(dir, kFilesBbsName);
  if (actual.empty()) return false;
  TFilesBBS bbs(m.ctx);
  if (!bbs.OpenFile(JoinPath(dir, actual), m.general.OEMConversion, m.general.HideDescriptIon))
    return false;
  return bbs.GetDescription(name, lines);
}

std::string ReadHTMLTitle(const std::string& path, const TCodePages& pages, ErrorLog& log,
                          const MessageTable& messages) {
  std::string buffer;
  return ReadHTMLTitleAt(-1, {}, path, pages, log, messages, buffer);
}

namespace {

// Finds the title of a page fed to it in pieces of any size, so a page is read to its
// end without holding more of it than one piece and the title. Lines end at CR, LF or
// CR LF; the tags are found in any letter case and never span a line. The first line
// with "<TITLE>" starts the title; it ends at "</TITLE>" on that line or the next one;
// when the next line has none, the two lines are the title so far and the search goes
// on, a later "<TITLE>" line starting anew. A NUL byte before any title tag means the
// file is no text page.
class TTitleScanner {
 public:
  // True when the title is settled and nothing more needs reading.
  bool Feed(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end) {
      if (state_ == kSearch && matched_ == 0) {
        // Jump to the next '<'; what lies before it only matters for a NUL byte.
        const char* lt = static_cast<const char*>(std::memchr(p, '<', end - p));
        const char* stop = lt ? lt : end;
        if (!sawTitle_ && std::memchr(p, '\0', stop - p)) return Settle();
        if (!lt) break;
        p = lt;
        afterCr_ = false;
      }
      const char c = *p++;
      if (c == '\n' && afterCr_) {  // the LF of a CR LF
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      if (c == '\r' || c == '\n') {
        EndLine();
        continue;
      }
      const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (state_ == kSearch) {
        if (c == '\0' && !sawTitle_) return Settle();
        matched_ = u == kOpen[matched_] ? matched_ + 1 : (u == '<' ? 1 : 0);
        if (matched_ == kOpen.size()) {
          state_ = kFirstLine;
          sawTitle_ = true;
          title_.clear();
          capped_ = false;
          matched_ = 0;
        }
        continue;
      }
      const size_t before = title_.size();
      Append(c);
      matched_ = u == kClose[matched_] ? matched_ + 1 : (u == '<' ? 1 : 0);
      if (matched_ == 1) tagStart_ = before;
      if (matched_ == kClose.size()) {
        // The end tag was gathered with the text: take it off again.
        title_.resize(std::min(tagStart_, title_.size()));
        return Settle();
      }
    }
    return done_;
  }

  // The title gathered, whole bytes of the page (a cut title ends on a whole character).
  std::string Title() {
    if (capped_)
      for (int k = 0; k < 3 && !title_.empty() && !IsValidUtf8(title_); ++k) title_.pop_back();
    return title_;
  }
  bool SawTitle() const { return sawTitle_; }

 private:
  static constexpr std::string_view kOpen = "<TITLE>", kClose = "</TITLE>";
  enum State { kSearch, kFirstLine, kSecondLine };

  bool Settle() {
    done_ = true;
    return true;
  }
  void EndLine() {
    matched_ = 0;
    if (state_ == kFirstLine) state_ = kSecondLine;
    else if (state_ == kSecondLine) state_ = kSearch;
  }
  void Append(char c) {
    if (title_.size() < kMaxHtmlTitleBytes) title_ += c;
    else capped_ = true;
  }

  State state_ = kSearch;
  size_t matched_ = 0, tagStart_ = 0;
  bool afterCr_ = false, sawTitle_ = false, capped_ = false, done_ = false;
  std::string title_;
};

}  // namespace

std::string ReadHTMLTitleAt(int dirFd, std::string_view name, const std::string& path,
                            const TCodePages& pages, ErrorLog& log, const MessageTable& messages,
                            std::string& buffer) {
  TReadInfo info;
  TTitleScanner scanner;
  const bool nameEndsPath = !name.empty() && name.size() < path.size() &&
                            path.compare(path.size() - name.size(), name.size(), name) == 0 &&
                            path[path.size() - name.size() - 1] == '/';
  // The bare name is the end of the path: no copy is needed to have it end in NUL.
  const bool read = ReadFilePieces(dirFd >= 0 && nameEndsPath ? dirFd : AT_FDCWD,
                                   dirFd >= 0 && nameEndsPath
                                       ? path.c_str() + (path.size() - name.size())
                                       : path.c_str(),
                                   buffer, &info,
                                   [&](std::string_view piece) { return scanner.Feed(piece); });
  if (!read) {
    // A page gone since the directory was read, or a link, is no error.
    if (info.openError != ENOENT) log.Report(messages, "SFileAccessError", path);
    if (!scanner.SawTitle()) return {};
  }
  return DecodeCharacterReferences(DecodePlain(scanner.Title(), pages));
}

std::string ReadInternetShortcut(const std::string& path, const TCodePages& pages) {
  std::string bytes;
  if (!ReadFilePrefix(path, kMaxHtmlTitleSearch, bytes)) return {};
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::string url, baseUrl;
  bool haveUrl = false, haveBase = false;
  std::string section;
  for (std::string_view line : SplitLines(bytes)) {
    std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[') {
      size_t close = t.find(']');
      section = AsciiLower(Trim(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1)));
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = AsciiLower(Trim(t.substr(0, eq)));
    std::string_view value = Trim(t.substr(eq + 1));
    // The first occurrence of a key in its section counts, as in a settings file.
    if (!haveUrl && section == "internetshortcut" && key == "url") {
      url.assign(value);
      haveUrl = true;
    } else if (!haveBase && section == "default" && key == "baseurl") {
      baseUrl.assign(value);
      haveBase = true;
    }
  }
  return DecodePlain(url.empty() ? baseUrl : url, pages);
}

bool GetInfoLines(const TEObj& entry, std::vector<std::string>& lines) {
  lines.clear();
  if (entry.InfoSource == kDescriptIonName || entry.InfoSource == kSourcePicture) {
    if (!entry.DescriptionLines.empty()) lines.push_back(entry.DescriptionLines.front());
    if (entry.ImageInfo)
      lines.push_back(entry.GetPictureType() + " (" + entry.GetPictureWidthText() + "x" +
                      entry.GetPictureHeightText() + "x" + entry.GetPictureColorsText() +
                      " Colors)");
    return true;
  }
  if (entry.Kind == TEntryKind::kAudio && entry.MPEGInfo) {
    const TMPEGData& d = *entry.MPEGInfo;
    lines.push_back(d.Artist + " - " + d.Title + " (" + d.Album + ", " + d.Year + ")");
    if (d.Comment != "?") lines.push_back(d.Comment);
    lines.push_back(std::to_string(d.BitRate) + "kbps MPEG " + d.Version + " Layer " +
                    LayerText(d.Layer) + " (" + ChannelModeText(d.Mode) + ", " +
                    std::to_string(d.SampleRate) + "Hz)");
    lines.push_back(std::to_string(d.Duration) + " sec / " + entry.GetDurationText() + " min");
    return true;
  }
  if (!entry.DescriptionLines.empty()) {
    lines = entry.DescriptionLines;
    return true;
  }
  return false;
}

}  // namespace folidex
