// What one publishing run's tags share: its settings and its caches of catalogue-wide
// counts and included files.
#include "html/tag_language.h"

#include "config/general_settings.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "html/html_text.h"
#include "html/page_tags.h"
#include "localisation/messages.h"

namespace folidex {

TTagRun::TTagRun(const OptionSet& o, const GeneralSettings& g, const MessageTable& m,
                 ErrorLog& l, const DirNode* r, std::string caption)
    : options(o), general(g), messages(m), log(l), root(r), rootCaption(std::move(caption)) {
  // Built once: the evaluator inserts it wherever a line's tags cannot be parsed.
  parseError = "<span style=\"color:red\">Folidex: " + messages.Get("STemplateParseError") + "</span>";
}

TPageTagCache& TTagRun::PageTags() {
  // The page tag cache is created on first request and kept for the rest of the run.
  if (!pageTags_) pageTags_ = std::make_shared<TPageTagCache>();
  return *pageTags_;
}

// haveAbs_ is set before counting, so the walk runs at most once per run, and a null root leaves
// all three counts at zero.
const TTagRun::TAbsCounts& TTagRun::CatalogueCounts() {
  if (!haveAbs_) {
    haveAbs_ = true;
    if (root) {
      int64_t nodes = 0;
      const_cast<DirNode*>(root)->ForEachPreOrder([&](DirNode& n) {
        ++nodes;
        if (!n.Entries) return;
        const TEObjList& l = *n.Entries;
        // Items skip entry 0 of each list; files count every entry that is not a directory, entry
        // 0 included.
        if (l.Count() > 0) abs_.items += static_cast<int64_t>(l.Count()) - 1;
        for (size_t i = 0; i < l.Count(); ++i)
          if (!l.At(i)->IsDirectory) ++abs_.files;
      });
      // The root node itself is not counted: a root with two subdirectories walks 3 nodes and
      // gives dirs 2.
      abs_.dirs = nodes - 1;
    }
  }
  return abs_;
}

void TTagRun::ListCounts(const TEObjList& list, size_t count, int64_t& dirs, int64_t& files) {
  // Recounts only when the list's address or count changes, skipping entry 0 and never reading
  // past list.Count().
  if (countedList_ != &list || countedCount_ != count) {
    countedList_ = &list;
    countedCount_ = count;
    countedDirs_ = countedFiles_ = 0;
    for (size_t i = 1; i < count && i < list.Count(); ++i)
      ++(list.At(i)->IsDirectory ? countedDirs_ : countedFiles_);
  }
  dirs = countedDirs_;
  files = countedFiles_;
}

const TTagRun::TIncluded& TTagRun::Include(const std::string& parameter,
                                           const std::string& pageFolder) {
  // The newline separates folder and parameter in the key, so the same parameter from two page
  // folders is cached separately.
  std::string key = pageFolder;
  key += '\n';
  key += parameter;
  auto it = includes_.find(key);
  if (it != includes_.end()) return it->second;
  TIncluded inc;
  std::string path = parameter;
  // The parameter is tried as given first; otherwise it is taken relative to pageFolder, for
  // example "head.htm" with "out/" gives "out/head.htm".
  if (path.empty() || !IsRegularFile(path)) path = pageFolder + parameter;
  inc.path = path;
  if (!path.empty() && IsRegularFile(path)) {
    inc.found = true;
    std::string bytes;
    // A read failure is logged, but found stays true.
    if (!ReadWholeFile(path, bytes)) log.Report(messages, "SFileAccessError", path);
    for (const std::string& l : SplitTemplateLines(DecodeTextFile(bytes, general.ANSICodePage))) {
      inc.text += l;
      inc.text += "\r\n";
    }
  }
  // Missing files are cached too, so each key is looked up once per run.
  return includes_.emplace(std::move(key), std::move(inc)).first->second;
}

}  // namespace folidex
