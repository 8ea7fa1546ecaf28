// The three page modes: which pages exist, from which list and template, under which
// names, and how directory pages link to each other.
#include "html/create_html.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/catalogue.h"
#include "core/progress.h"
#include "core/session.h"
#include "text/text.h"
#include "html/page_stage.h"
#include "html/page_writer.h"
#include "html/tag_language.h"
#include "html/thumbnail_pool.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

enum class Mode { kOnePage, kLimited, kPerDir };

Mode ModeOf(const OptionSet& o) {
  if (o.OnePage) return Mode::kOnePage;
  if (o.LimitedEntriesPerPage) return Mode::kLimited;
  if (o.OnePagePerDir) return Mode::kPerDir;
  return Mode::kOnePage;
}

// Reads and splits a template. A template that cannot be read (missing, unreadable,
// too large) or has broken markers is reported and gives false.
bool LoadTemplate(const HtmlContext& ctx, const std::string& name, TTemplate& tpl) {
  const std::string path = FindTemplate(ctx.templateDirs, name);
  std::vector<std::string> lines;
  if (!ReadTemplateLines(path, ctx.general.ANSICodePage, lines)) {
    ctx.log.Report(ctx.messages, "SFileAccessError", path);
    return false;
  }
  std::string problem;
  if (!ParseTemplate(std::move(lines), tpl, problem)) {
    ctx.log.WriteErrorLog(ctx.messages.Format("STemplateUnusable", {path, problem}));
    return false;
  }
  return true;
}

// Workers for thumbnails: one per core when the machine has more than one.
unsigned ThumbnailThreads(int asked) {
  if (asked >= 0) return unsigned(asked);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? cores : 0;
}

class TPublisher {
 public:
  TPublisher(DirNode& root, std::string target, const HtmlContext& ctx)
      : root_(root),
        target_(std::move(target)),
        ctx_(ctx),
        options_(ctx.options),
        tags_(options_, ctx.general, ctx.messages, ctx.log, &root,
              root.Caption.empty() ? ctx.startPath : root.Caption),
        run_{ctx.session, ctx.messages, ctx.log, ctx.observer, tags_},
        thumbs_(ThumbnailSettingsOf(options_, ctx.general), ctx.messages, ctx.log,
                ThumbnailThreads(ctx.thumbnailThreads), &root, tags_.rootCaption) {
    tags_.MakeThumbnail = [this](TEObj& e, const std::string& folder, const std::string& root,
                                 int& w, int& h) { return thumbs_.Make(e, folder, root, w, h); };
    size_t slash = target_.find_last_of('/');
    folder_ = target_.substr(0, slash + 1);
    std::string file = target_.substr(slash + 1);
    size_t dot = file.rfind('.');
    ext_ = dot == std::string::npos ? std::string() : file.substr(dot);
    usedNames_.insert(file);  // the main page
    // The folder's files of the run itself are no page names.
    usedNames_.insert(std::string(kPageRecordName));
    R_ = tags_.rootCaption.size();
  }

  bool Run();

 private:
  // The caller's token; the run only reads it.
  bool Stopped() const { return ctx_.stop && ctx_.stop->StopRequested(); }

  // Writes one page; false (the run ends) when it was stopped or could not be written.
  bool Write(size_t first, size_t last, int page, const std::string& base, TEObjList& list,
             const TTemplate& tpl, bool /*mainPage*/) {
    if (failed_) return false;  // a page name could not be found
    thumbs_.PlanPage(list, first, last, tpl, base, tags_.rootCaption, options_.PictureXRes,
                     options_.PictureYRes);
    TPageResult r = WriteHTMLFile(first, last, page, base, list, tpl, counter_, run_);
    // A thumbnail that could not be written fails the run like a page that could not.
    if (thumbs_.Failed()) {
      failed_ = true;
      return false;
    }
    if (r == TPageResult::kWritten) return true;
    if (r != TPageResult::kStopped) failed_ = true;
    return false;
  }

  bool RunOnePage(const TTemplate& tpl);
  bool RunLimited(const TTemplate& tpl);
  bool RunPerDir(const TTemplate& rootTpl, const TTemplate& other);
  // Whether one of the pages 0..pages-1 of base (in the pages' folder) would replace a
  // file this program did not write; reports the first such file.
  bool WouldReplaceForeign(const std::string& base, size_t pages,
                           std::string_view key = "SPageRenamed", bool report = true) {
    if (!own_) own_ = std::make_unique<TOwnPages>(folder_);
    for (size_t k = 0; k < pages; ++k) {
      const std::string name = GetCountedFileName(static_cast<int>(k), base);
      if (!own_->MayReplace(name)) {
        if (report) ctx_.log.Report(ctx_.messages, key, folder_ + name);
        return true;
      }
    }
    return false;
  }
  // Deep copy of node's list whose subdirectory entries link to their pages.
  std::unique_ptr<TEObjList> LinkedCopy(const DirNode& node, bool numbered);
  // The page of a directory's list: its name from the path, shortened when too long
  // for a file name, and made unique in this run ("Docs" and "docs", or "a_b" and
  // "a/b", would otherwise share one page, and a folder named like the main page would
  // overwrite it). A name whose page (or one of its pages pages) would replace a file
  // that is not a page of ours gets another name too.
  // The search for a free name is bounded: a folder that holds thousands of files
  // of others under every candidate name ends the run with a message instead of
  // trying names for ever. Only the first name that belongs to another file is
  // reported.
  std::string PageName(const TEObjList& list, bool numbered, size_t pages = 1) {
    auto known = pageNames_.find(&list);
    if (known != pageNames_.end()) return known->second;
    const std::string file = ShortenPageName(GetPageFileName(list, numbered, R_, ext_), ext_);
    const std::string stem = file.substr(0, file.size() - ext_.size());
    std::string name = file;
    bool reported = false;
    for (int n = 2;; ++n) {
      if (failed_ || Stopped()) break;
      if (!usedNames_.count(name)) {
        if (!WouldReplaceForeign(name, pages, "SPageRenamed", !reported)) break;
        reported = true;
      }
      if (n > kMaxPageNameTries) {
        ctx_.log.Report(ctx_.messages, "SPageNotReplaced", folder_ + file);
        failed_ = true;
        break;
      }
      name = stem + "_" + std::to_string(n) + ext_;
    }
    usedNames_.insert(name);
    return pageNames_[&list] = folder_ + name;
  }
  static constexpr int kMaxPageNameTries = 1000;

  // Reads the templates of the page mode into tpl (and other, the per-folder mode's
  // template of the other folders) and settles the mode: a template made for one
  // mode only makes the run use that mode with that template, and says so.
  bool LoadTemplates(Mode& mode, TTemplate& tpl, TTemplate& other);
  void UseMode(Mode mode);

  DirNode& root_;
  std::string target_;
  const HtmlContext& ctx_;
  OptionSet options_;  // the caller's, in the page mode the run uses
  TTagRun tags_;
  TPageRun run_;
  TThumbnailPool thumbs_;  // thumbnails of the page being written, made ahead
  std::string folder_, ext_;
  std::unordered_map<const TEObjList*, std::string> pageNames_;
  std::unordered_set<std::string> usedNames_;
  size_t R_ = 0;
  int64_t counter_ = 0;
  bool failed_ = false;
  TPageStage stage_;
  std::unique_ptr<TOwnPages> own_;  // the files of the pages' folder that are ours
};

bool TPublisher::RunOnePage(const TTemplate& tpl) {
  TEObjList flat;
  if (!root_.Children.empty())
    AddTreeNodeDataToList(root_, nullptr, flat);
  else if (root_.Entries)
    CopyFrom(flat, root_.Entries.get(), false);
  run_.flatList = true;
  size_t last = flat.Count() > 0 ? flat.Count() - 1 : 0;
  return Write(0, last, 0, target_, flat, tpl, true);
}

bool TPublisher::RunLimited(const TTemplate& tpl) {
  const size_t P = options_.EntriesPerPage < 1 ? 1 : size_t(options_.EntriesPerPage);
  bool ok = true;
  if (!root_.Entries) {  // nothing was scanned: the main page still exists
    TEObjList empty;
    ok = Write(0, 0, 0, target_, empty, tpl, true);
  }
  // Every folder's own entry names the first page of its block for this run, so that
  // folder rows, up links and trails lead to pages; the folders' own addresses come
  // back afterwards (this mode leaves the catalogue as it found it).
  std::vector<std::pair<TEObj*, std::string>> saved;
  root_.ForEachPreOrder([&](DirNode& node) {
    if (!node.Entries || node.Entries->Count() == 0) return;
    TEObj& own = *node.Entries->At(0);
    saved.emplace_back(&own, own.LinkPath());
    const size_t entries = node.Entries->Count() - 1;
    const size_t blockPages = std::max<size_t>(1, entries / P + (entries % P > 0 ? 1 : 0));
    own.SetPaths(own.FullPath(),
                 &node == &root_ ? target_ : PageName(*node.Entries, false, blockPages));
  });
  root_.ForEachPreOrder([&](DirNode& node) {
    if (!ok || !node.Entries) return;
    std::unique_ptr<TEObjList> copy;
    if (!node.Children.empty()) copy = LinkedCopy(node, false);
    TEObjList& list = copy ? *copy : *node.Entries;
    const size_t n = list.Count() > 0 ? list.Count() - 1 : 0;
    size_t pages = n / P + (n % P > 0 ? 1 : 0);
    if (pages == 0) pages = 1;
    // The main page is the file the user named; its follow-up pages must not replace
    // files of others, and cannot be renamed without renaming the main page.
    if (&node == &root_ && pages > 1 &&
        WouldReplaceForeign(target_.substr(folder_.size()), pages, "SPageNotReplaced")) {
      failed_ = true;
      ok = false;
      return;
    }
    const std::string base = &node == &root_ ? target_ : PageName(*node.Entries, false, pages);
    for (size_t k = 0; k < pages && ok; ++k)
      ok = Write(k * P, std::min((k + 1) * P, n), static_cast<int>(k), base, list, tpl,
                 &node == &root_ && k == 0);
  });
  for (auto& [own, link] : saved) own->SetPaths(own->FullPath(), link);
  return ok;
}

std::unique_ptr<TEObjList> TPublisher::LinkedCopy(const DirNode& node, bool numbered) {
  auto copy = std::make_unique<TEObjList>();
  CopyFrom(*copy, node.Entries.get(), true);
  // Children by caption, the first of a caption winning as before (one pass, not one
  // per subdirectory).
  std::unordered_map<std::string_view, const DirNode*> byCaption;
  for (const auto& child : node.Children) byCaption.emplace(child->Caption, child.get());
  for (size_t i = 1; i < copy->Count(); ++i) {
    TEObj& e = *copy->At(i);
    if (!e.IsDirectory) continue;
    auto it = byCaption.find(e.GetName());
    if (it != byCaption.end() && it->second->Entries)
      e.SetPaths(e.FullPath(), PageName(*it->second->Entries, numbered));
  }
  return copy;
}

bool TPublisher::RunPerDir(const TTemplate& rootTpl, const TTemplate& other) {
  const bool numbered = options_.CreateShortNames;
  if (root_.Entries && root_.Entries->Count() > 0) {
    TEObj& own = *root_.Entries->At(0);
    own.SetPaths(own.FullPath(), target_);
  }
  if (root_.Entries) {
    if (!root_.Children.empty()) {
      auto copy = LinkedCopy(root_, numbered);
      if (!Write(0, copy->Count() ? copy->Count() - 1 : 0, 0, target_, *copy, rootTpl, true))
        return false;
    } else {
      TEObjList& l = *root_.Entries;
      if (!Write(0, l.Count() ? l.Count() - 1 : 0, 0, target_, l, rootTpl, true)) return false;
    }
  } else {
    TEObjList empty;
    if (!Write(0, 0, 0, target_, empty, rootTpl, true)) return false;
  }
  if (root_.Children.empty()) return true;

  bool ok = true;
  root_.ForEachPreOrder([&](DirNode& node) {
    if (!ok || &node == &root_ || !node.Entries) return;
    TEObjList& list = *node.Entries;
    const std::string page = PageName(list, numbered);
    if (list.Count() > 0) {
      TEObj& own = *list.At(0);
      own.SetPaths(own.FullPath(), page);
    }
    if (!node.Children.empty()) {
      auto copy = LinkedCopy(node, numbered);
      ok = Write(0, copy->Count() ? copy->Count() - 1 : 0, 0, page, *copy, other, false);
    } else {
      ok = Write(0, list.Count() ? list.Count() - 1 : 0, 0, page, list, other, false);
    }
  });
  return ok;
}

namespace {

Mode ModeOfTemplate(TTemplateMode m) {
  return m == TTemplateMode::kPaged ? Mode::kLimited
         : m == TTemplateMode::kPerFolder ? Mode::kPerDir
                                          : Mode::kOnePage;
}

}  // namespace

void TPublisher::UseMode(Mode mode) {
  options_.OnePage = mode == Mode::kOnePage;
  options_.LimitedEntriesPerPage = mode == Mode::kLimited;
  options_.OnePagePerDir = mode == Mode::kPerDir;
}

bool TPublisher::LoadTemplates(Mode& mode, TTemplate& tpl, TTemplate& other) {
  const std::string& name = mode == Mode::kOnePage  ? options_.OneFileLayout
                            : mode == Mode::kLimited ? options_.PrevNextLayout
                                                     : options_.RootLayout;
  if (!LoadTemplate(ctx_, name, tpl)) return false;
  // Which template decides the mode, when one is made for another mode: the main
  // page's, else (per folder) the other folders' one, which then writes every page.
  const TTemplate* decides = nullptr;
  std::string decidingName;
  auto madeForOther = [&](const TTemplate& t) {
    return t.Mode != TTemplateMode::kAny && ModeOfTemplate(t.Mode) != mode;
  };
  if (madeForOther(tpl)) {
    decides = &tpl;
    decidingName = name;
  } else if (mode == Mode::kPerDir && !root_.Children.empty()) {
    if (!LoadTemplate(ctx_, options_.OtherLayout, other)) return false;
    if (madeForOther(other)) {
      decides = &other;
      decidingName = options_.OtherLayout;
    }
  }
  if (!decides) return true;
  ctx_.log.WriteErrorLog(ctx_.messages.Format(
      "STemplateModeUsed",
      {FindTemplate(ctx_.templateDirs, decidingName), TemplateModeName(decides->Mode)}));
  if (decides == &other) tpl = other;
  mode = ModeOfTemplate(tpl.Mode);
  UseMode(mode);
  if (mode == Mode::kPerDir) other = tpl;
  return true;
}

bool TPublisher::Run() {
  run_.stop = ctx_.stop;
  if (ctx_.observer) ctx_.observer->Started({JobKind::kPublish, folder_, ctx_.entryTotal});
  if (Stopped()) {
    // Asked to stop before it began: nothing is read or written.
    if (ctx_.observer) ctx_.observer->Finished(JobTotals{}, true);
    return false;
  }
  // Every template the run needs is read and checked before any page is touched.
  Mode mode = ModeOf(options_);
  TTemplate tpl, other;
  bool usable = LoadTemplates(mode, tpl, other);
  if (usable && !stage_.Begin(folder_)) {
    ctx_.log.Report(ctx_.messages, "SFileAccessError",
                    folder_ + ": " + std::strerror(errno));
    usable = false;
  }
  bool written = false;
  if (usable) {
    run_.stage = &stage_;
    switch (mode) {
      case Mode::kOnePage: RunOnePage(tpl); break;
      case Mode::kLimited: RunLimited(tpl); break;
      case Mode::kPerDir: RunPerDir(tpl, other); break;
    }
    run_.stage = nullptr;
    // Only a complete run replaces pages; a stop or any failure leaves them all as
    // they were. Once the pages are being moved into place a stop waits for the end.
    if (failed_ || Stopped()) {
      stage_.Abort();
    } else {
      std::string page;
      written = stage_.Commit(page);
      if (!written)
        ctx_.log.Report(ctx_.messages, "SFileAccessError", page + ": " + std::strerror(errno));
    }
  }
  if (ctx_.observer) {
    JobTotals totals;
    totals.Entries = counter_;
    totals.Written = written;
    ctx_.observer->Finished(totals, Stopped());
  }
  return written;
}

}  // namespace

bool CreateHTML(DirNode& root, const std::string& savePath, const HtmlContext& ctx) {
  std::error_code ec;
  std::string target = savePath;
  if (!target.empty() && target.front() != '/') {
    auto abs = std::filesystem::absolute(target, ec);
    if (!ec) target = abs.lexically_normal().string();
  }
  TPublisher publisher(root, target, ctx);
  return publisher.Run();
}

bool CreateHTML(Catalogue& cat, const std::string& savePath, const HtmlContext& ctx) {
  HtmlContext c = ctx;
  c.startPath = cat.StartPath;
  c.entryTotal = cat.EntryTotal;
  return CreateHTML(*cat.Root, savePath, c);
}

std::string ShortenPageName(std::string_view name, std::string_view ext) {
  constexpr size_t kMaxBytes = 200;
  if (name.size() <= kMaxBytes) return std::string(name);
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  const size_t suffix = 1 + 16 + ext.size();
  std::string_view stem = name.substr(0, name.size() >= ext.size() ? name.size() - ext.size() : 0);
  size_t keep = suffix < kMaxBytes ? kMaxBytes - suffix : 0;
  if (keep > stem.size()) keep = stem.size();
  // Back up to the start of a UTF-8 character.
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
    --keep;
  return std::string(stem.substr(0, keep)) + "~" + digits + std::string(ext);
}

std::vector<std::string> ListTemplates(const std::vector<std::string>& templateDirs) {
  std::vector<std::string> names;
  for (const std::string& dir : templateDirs) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string n = it->path().filename().string();
      std::string lower = AsciiLower(n);
      bool html = (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".htm") == 0) ||
                  (lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".html") == 0);
      if (html && IsRegularFile(it->path().string())) names.push_back(n);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string FindTemplate(const std::vector<std::string>& templateDirs, const std::string& name) {
  auto join = [&](const std::string& dir) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
  };
  for (const std::string& dir : templateDirs)
    if (IsRegularFile(join(dir))) return join(dir);
  return templateDirs.empty() ? name : join(templateDirs.front());
}

}  // namespace folidex
