// Template sections and the page writer.
#include "html/page_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/entry.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "core/progress.h"
#include "core/session.h"
#include "text/text.h"
#include "html/html_text.h"
#include "html/page_stage.h"
#include "html/tag_language.h"
#include "localisation/messages.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/write_fault.h"

namespace folidex {

namespace {

// Array order is section order: MarkerOf returns the index into this array, ParseTemplate requires
// the markers to appear in it, and the section for marker m ends at marker m+1.
const char* const kMarkers[5] = {"<!---HEAD--->", "<!---HEADLINES--->", "<!---VALUES--->",
                                 "<!---FOOTLINES--->", "<!---FOOTER--->"};

// Index of the marker a line holds (the first of the order above), or -1.
int MarkerOf(const std::string& line) {
  // Markers may be in any case; "<!---" has no letters, so this quick test is exact.
  if (line.find("<!---") == std::string::npos) return -1;
  // The line is upper-cased so markers match in any case; a line holding several markers counts as
  // the one earliest in kMarkers.
  std::string upper = AsciiUpper(line);
  for (int m = 0; m < 5; ++m)
    if (upper.find(kMarkers[m]) != std::string::npos) return m;
  return -1;
}

// A page file written through the platform's streaming writer: into the run's stage,
// or without a stage into a temporary file beside the page that is renamed into place
// when complete; destroyed without Commit it removes the temporary file.
class TPageFile {
 public:
  // path_ is declared before out_, so it is already set when out_ is built from it; keep that
  // member order.
  TPageFile(std::string path, TPageStage* stage)
      : path_(std::move(path)), stage_(stage), out_(path_, kBufferSize) {}
  TPageFile(const TPageFile&) = delete;
  TPageFile& operator=(const TPageFile&) = delete;

  // An existing path that is not a regular file is refused, with errno set so the caller's
  // strerror report names the reason.
  bool Create() {
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {  // never replace a folder or device
      errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
      return false;
    }
    if (!stage_) return out_.Create();
    // With a stage, up to 100 slots are tried: an EEXIST clash takes a fresh slot, and any other
    // error fails at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      slot_ = stage_->Add(path_);
      if (out_.CreateAt(stage_->StagedPath(slot_))) return true;
      if (errno != EEXIST) return false;
    }
    return false;
  }

  /// Appends one line and its CR LF, exactly as given.
  bool WriteLine(std::string_view line) {
    // The bytes go straight into the writer's buffer. The hash covers exactly the same bytes, CR
    // LF included, so the size and hash handed to the stage describe the file as written.
    std::string& buffer = out_.Buffer();
    buffer.append(line);
    buffer.append("\r\n");
    hash_.Update(line);
    hash_.Update("\r\n");
    return out_.Written();
  }

  /// Completes the page; a staged page stays in the stage until the whole run is
  /// complete, which records it as written by this program.
  bool Commit() {
    // The stage learns the slot's size and hash only after the writer's commit succeeds; a failed
    // commit leaves the slot without them.
    if (!out_.Commit(/*durable=*/false)) return false;
    if (stage_) stage_->Completed(slot_, {hash_.Size(), hash_.Value()});
    return true;
  }

 private:
  static constexpr size_t kBufferSize = 256 * 1024;

  std::string path_;
  TPageStage* stage_;
  size_t slot_ = 0;
  TContentHash hash_;
  TAtomicOutput out_;
};

// Tells the observer how many entries are written.
void ShowProgress(TPageRun& run, int64_t counter) {
  if (run.observer) run.observer->Counts({counter, 0});
}

bool Stopped(const TPageRun& run) { return run.stop && run.stop->StopRequested(); }

}  // namespace


const char* TemplateModeName(TTemplateMode mode) {
  switch (mode) {
    case TTemplateMode::kOneFile: return "one-file";
    case TTemplateMode::kPaged: return "paged";
    case TTemplateMode::kPerFolder: return "per-folder";
    case TTemplateMode::kAny: break;
  }
  // kAny has no word, so ParseTemplate, which matches only the three named modes, can never select
  // it from a line.
  return "";
}

bool ReadTemplateLines(const std::string& path, const std::string& ansiCodePage,
                       std::vector<std::string>& lines) {
  std::string bytes;
  // Cleared first so a failed read leaves lines empty rather than holding stale content.
  lines.clear();
  if (!ReadWholeFile(path, bytes)) return false;
  lines = SplitTemplateLines(DecodeTextFile(bytes, ansiCodePage));
  return true;
}

bool ParseTemplate(std::vector<std::string> lines, TTemplate& tpl, std::string& problem) {
  tpl = TTemplate();
  tpl.Lines = std::move(lines);
  tpl.RepeatAt.assign(tpl.Lines.size(), -1);
  if (tpl.Lines.empty()) return true;
  long at[5] = {-1, -1, -1, -1, -1};
  // Each marker found overwrites at[m], so the last occurrence wins.
  for (size_t i = 0; i < tpl.Lines.size(); ++i) {
    int m = MarkerOf(tpl.Lines[i]);
    if (m >= 0) at[m] = static_cast<long>(i);
  }
  for (int m = 0; m < 5; ++m) {
    if (at[m] < 0) {
      problem = std::string("the marker line ") + kMarkers[m] + " is missing";
      return false;
    }
    if (m > 0 && at[m] < at[m - 1]) {
      problem = std::string("the marker line ") + kMarkers[m] + " stands before " +
                kMarkers[m - 1];
      return false;
    }
  }
  auto range = [&](int m) {
    TTemplate::Range r;
    r.begin = static_cast<size_t>(at[m]) + 1;
    r.end = m < 4 ? static_cast<size_t>(at[m + 1]) : tpl.Lines.size();
    return r;
  };
  tpl.Head = range(0);
  // The page mode declared before the HEAD marker.
  for (size_t j = 0; j < static_cast<size_t>(at[0]); ++j) {
    const std::string lower = AsciiLower(tpl.Lines[j]);
    const size_t key = lower.find("page mode:");
    if (key == std::string::npos) continue;
    std::string_view word = std::string_view(lower).substr(key + 10);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r'))
      word.remove_suffix(1);
    bool known = false;
    for (TTemplateMode m : {TTemplateMode::kOneFile, TTemplateMode::kPaged, TTemplateMode::kPerFolder})
      if (word == TemplateModeName(m)) {
        tpl.Mode = m;
        known = true;
      }
    if (!known) {
      problem = "the page mode \"" + std::string(word) +
                "\" is none of one-file, paged and per-folder";
      return false;
    }
  }
  tpl.HeadLines = range(1);
  tpl.Values = range(2);
  tpl.FootLines = range(3);
  tpl.Footer = range(4);

  // Repeat blocks of VALUES.
  const size_t vb = tpl.Values.begin, ve = tpl.Values.end;
  // "repeat=" is matched in any case, but the count text is cut from the original line, between
  // "repeat=" (r + 7) and the next "%>".
  for (size_t j = vb; j < ve; ++j) {
    const std::string lower = AsciiLower(tpl.Lines[j]);
    size_t r = lower.find("repeat=");
    if (r == std::string::npos) continue;
    if (j + 1 >= ve) break;  // a repeat line that closes VALUES has no body
    TTemplate::RepeatBlock b;
    size_t close = tpl.Lines[j].find("%>", r + 7);
    b.countText = tpl.Lines[j].substr(r + 7, close == std::string::npos ? std::string::npos
                                                                         : close - r - 7);
    b.bodyBegin = j + 1;
    b.endLine = ve - 1;
    for (size_t k = j + 2; k < ve; ++k) {
      if (tpl.Lines[k].find("<%endrepeat%>") != std::string::npos) {
        b.endLine = k;
        break;
      }
    }
    b.bodyEnd = b.endLine;
    if (b.bodyEnd <= b.bodyBegin) continue;  // nothing to repeat: an ordinary line
    tpl.RepeatAt[j] = static_cast<int>(tpl.Repeats.size());
    tpl.Repeats.push_back(std::move(b));
    // The loop's ++j then resumes just after the end line.
    j = tpl.Repeats.back().endLine;  // blocks do not nest
  }
  return true;
}

TPageResult WriteHTMLFile(size_t first, size_t last, int page, const std::string& baseName,
                          TEObjList& list, const TTemplate& tpl, int64_t& counter,
                          TPageRun& run) {
  if (Stopped(run)) return TPageResult::kStopped;
  // Entries are sorted in the session's item order before anything is read; a flat list keeps its
  // order.
  if (!run.flatList) Sort(list, run.session.CurrentItemOrder);

  const std::string pageFile = GetCountedFileName(page, baseName);
  if (run.observer) run.observer->Item(pageFile);

  TPageFile file(pageFile, run.stage);
  if (!file.Create()) {
    run.log.Report(run.messages, "SFileAccessError", pageFile + ": " + std::strerror(errno));
    return TPageResult::kNotCreated;
  }
  auto fail = [&]() {
    run.log.Report(run.messages, "SFileAccessError", pageFile + ": " + std::strerror(errno));
    return TPageResult::kFailed;
  };

  // An empty list still gets the HEAD, HEADLINES, FOOTLINES and FOOTER sections, evaluated against
  // a static placeholder entry with count 0; VALUES is skipped.
  if (tpl.Empty() || list.Count() == 0) {
    // An empty template writes an empty page; an empty list has no entry to show.
    if (list.Count() == 0 && !tpl.Empty()) {
      static TEObj placeholder;
      TTagContext ctx{run.tags, placeholder, baseName, list, 0, page, 0};
      std::string line;
      for (const TTemplate::Range* r : {&tpl.Head, &tpl.HeadLines, &tpl.FootLines, &tpl.Footer}) {
        for (size_t j = r->begin; j < r->end; ++j) {
          line.clear();
          EvaluateLineTo(ctx, tpl.Lines[j], line);
          if (!file.WriteLine(line)) return fail();
        }
      }
    }
    if (!file.Commit()) return fail();
    return TPageResult::kWritten;
  }
  // first and last are clamped into the list, so first never exceeds last.
  if (last >= list.Count()) last = list.Count() - 1;
  if (first > last) first = last;

  const size_t count = list.Count();
  std::string line;
  auto writeRange = [&](const TTemplate::Range& r, size_t entry, bool skipEmpty) {
    TTagContext ctx{run.tags, *list.At(entry), baseName, list, count, page,
                    static_cast<int64_t>(entry)};
    for (size_t j = r.begin; j < r.end; ++j) {
      line.clear();
      EvaluateLineTo(ctx, tpl.Lines[j], line);
      if (skipEmpty && line.empty()) continue;
      if (!file.WriteLine(line)) return false;
    }
    return true;
  };
  // Unlike writeRange, a VALUES line that evaluates to empty is dropped and not written.
  auto writeLine = [&](size_t j, size_t entry) {
    TTagContext ctx{run.tags, *list.At(entry), baseName, list, count, page,
                    static_cast<int64_t>(entry)};
    line.clear();
    EvaluateLineTo(ctx, tpl.Lines[j], line);
    return line.empty() || file.WriteLine(line);
  };

  if (!writeRange(tpl.Head, first, false)) return fail();
  bool firstBlock = true;
  // A block starts at the page's first entry or at a directory deeper than the list's first entry.
  // It closes the previous block with FOOTLINES, except before the first block, then opens with
  // HEADLINES; such an entry gets no VALUES lines.
  const int32_t rootLevel = list.At(0)->Level;
  size_t i = first;
  for (; i <= last; ++i) {
    ShowProgress(run, counter);
    const TEObj& e = *list.At(i);
    if (i == first || (e.IsDirectory && e.Level > rootLevel)) {
      if (!firstBlock && !writeRange(tpl.FootLines, i, false)) return fail();
      if (!writeRange(tpl.HeadLines, i, false)) return fail();
      firstBlock = false;
    } else {
      for (size_t j = tpl.Values.begin; j < tpl.Values.end; ++j) {
        const int rb = tpl.RepeatAt[j];
        if (rb < 0) {
          if (!writeLine(j, i)) return fail();
          continue;
        }
        const TTemplate::RepeatBlock& b = tpl.Repeats[static_cast<size_t>(rb)];
        // Count text that does not parse as a whole integer is reported and treated as 1, and
        // counts below 1 become 1. The repeat line itself is written once, for the current entry.
        long long passes = 1;
        auto r = std::from_chars(b.countText.data(), b.countText.data() + b.countText.size(),
                                 passes);
        if (r.ec != std::errc() || r.ptr != b.countText.data() + b.countText.size()) {
          run.log.ShowError(run.messages.Format("SRepeatUnresolved", AsciiLower(b.countText)));
          passes = 1;
        }
        if (passes < 1) passes = 1;
        if (!writeLine(j, i)) return fail();
        bool done = false;
        // Each pass writes the body for entry i, then advances i and counter while passes remain
        // and i is before last. Example: count 3 from entry 5 writes bodies for 5, 6 and 7, and
        // the outer ++i moves to 8. In a flat list, a directory next ends the block so that it can
        // open its own.
        while (passes > 0 && !done) {
          for (size_t k = b.bodyBegin; k < b.bodyEnd; ++k) {
            if (!writeLine(k, i)) return fail();
            if (k + 1 == b.bodyEnd && i == last) done = true;
          }
          --passes;
          if (run.flatList && i < last && list.At(i + 1)->IsDirectory) passes = 0;
          if (passes > 0 && i < last) {
            ++i;
            ++counter;
            ShowProgress(run, counter);
          }
        }
        // VALUES lines after the end line are evaluated for the advanced entry i.
        j = b.endLine;  // the VALUES lines go on after the end line
      }
    }
    ++counter;
    if (Stopped(run)) {
      // Without a stage, the page is still finished. The ++i keeps i one past the entry just
      // written, as a normal loop end leaves it.
      if (run.stage) return TPageResult::kStopped;  // the whole run is discarded
      ++i;
      break;
    }
  }
  // The last entry written closes the block and the page.
  const size_t lastWritten = i > first ? i - 1 : first;
  if (!writeRange(tpl.FootLines, lastWritten, false)) return fail();
  if (!writeRange(tpl.Footer, lastWritten, false)) return fail();
  ShowProgress(run, counter);
  if (!file.Commit()) return fail();
  return TPageResult::kWritten;
}

}  // namespace folidex
