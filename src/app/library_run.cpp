// The command-line runs over the catalogue library: updating the index and searching it.
#include "app/library_run.h"

#include <unistd.h>

#include <cstring>

#include "app/batch_run.h"
#include "app/startup.h"
#include "app/terminal_progress.h"
#include "core/entry_texts.h"
#include "core/progress.h"
#include "core/terminal_text.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace folidex {

namespace {

// Returns null after printing the reason on err; the callers then return exit status 1.
std::unique_ptr<TLibraryIndex> OpenIndex(TProgramStart& start, std::FILE* err) {
  const std::string path = LibraryIndexPath(start.Home);
  std::string why;
  auto index = TLibraryIndex::Open(path, why);
  if (!index) {
    std::fprintf(err, "folidex: %s\n",
                 TerminalText(start.Messages.Format("SLibraryIndexUnusable", {path, why})).c_str());
  }
  return index;
}

// A one-line bar on a terminal: files done of all, and the share of the file under way.
class TIndexBar {
 public:
  // Draws only when enabled; width is the terminal width used to clip the line.
  TIndexBar(std::FILE* stream, bool enabled, int width)
      : stream_(stream), enabled_(enabled), width_(width) {}
  void Show(const std::string& file, size_t index, size_t count, int64_t entries, int64_t total) {
    if (!enabled_ || count == 0) return;
    const double part = total > 0 ? double(entries) / double(total) : 0.0;
    // index counts from 1. Example: file 3 of 4 with 50 of 200 entries read gives part 0.25, done
    // = (2 + 0.25) / 4 = 0.5625, and filled = 11 of 20.
    const double done = (double(index - 1) + std::min(part, 1.0)) / double(count);
    const int barWidth = 20;
    const int filled = int(done * barWidth);
    std::string line = "[" + std::string(size_t(filled), '#') +
                       std::string(size_t(barWidth - filled), ' ') + "] " +
                       std::to_string(index) + "/" + std::to_string(count) + " " +
                       TerminalText(file);
    // Keeps the line one column short of the width, and never shorter than 10 characters; clipping
    // counts UTF-8 characters, not bytes.
    const size_t room = size_t(std::max(width_ - 1, 10));
    if (Utf8Length(line) > room) line = Utf8Left(line, room);
    // "\r" returns to the start of the line and "\033[K" erases what a longer earlier line left
    // behind.
    std::fprintf(stream_, "\r%s\033[K", line.c_str());
    std::fflush(stream_);
    shown_ = true;
  }
  void Finish() {
    // Clears the line only if a bar was drawn, so a stream that is not a terminal receives
    // nothing.
    if (shown_) std::fputs("\r\033[K", stream_);
    shown_ = false;
  }

 private:
  std::FILE* stream_;
  bool enabled_;
  int width_;
  bool shown_ = false;
};

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8CharLength(s, i);
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (n == 0) {  // no UTF-8 here: the replacement character
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n == 1) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += char(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += char(c);
      }
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  out += '"';
}

void AppendJsonLines(std::string& out, const std::vector<std::string>& lines) {
  out += '[';
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, lines[i]);
  }
  out += ']';
}

// Splits on '\n'. An empty string gives no lines, and a trailing newline gives a trailing empty
// line: "a\n" becomes ["a", ""].
std::vector<std::string> TagLines(const std::string& tags) {
  std::vector<std::string> out;
  size_t start = 0;
  while (!tags.empty() && start <= tags.size()) {
    const size_t nl = tags.find('\n', start);
    out.push_back(tags.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

// Builds one JSON object on a single line, so each hit can be printed as its own line.
std::string LibraryHitJson(const TLibraryHit& h) {
  std::string out = "{\"catalogue\":";
  AppendJsonString(out, h.Headline);
  out += ",\"file\":";
  AppendJsonString(out, h.CatalogueFile);
  out += ",\"path\":";
  AppendJsonString(out, h.Path);
  out += ",\"name\":";
  AppendJsonString(out, h.Name);
  out += ",\"size\":" + std::to_string(h.Size);
  out += ",\"date\":";
  // A date of 0 is written as JSON null.
  if (h.Date == 0) {
    out += "null";
  } else {
    std::string d = LibraryDateText(h.Date);  // "YYYY-MM-DD HH:MM"
    char sec[8];
    // The low five bits of Date, doubled, give the seconds (17 gives ":34"). The space in the date
    // text becomes 'T' and the seconds are appended.
    std::snprintf(sec, sizeof sec, ":%02u", (h.Date & 31) * 2);
    out += "\"" + d.substr(0, 10) + "T" + d.substr(11) + sec + "\"";
  }
  out += std::string(",\"directory\":") + (h.IsDirectory ? "true" : "false");
  out += ",\"kind\":" + std::to_string(h.Kind);
  out += ",\"description\":";
  AppendJsonLines(out, h.Description);
  out += ",\"tags\":";
  AppendJsonLines(out, TagLines(h.Tags));
  out += '}';
  return out;
}

// Why a catalogue file was skipped, in the user's language where the reader named it.
std::string LibrarySkipReason(const TLibraryChange& c, const MessageTable& messages) {
  // With no key, the reader's raw text is used. With a FieldKey, the field's name in the user's
  // language comes before the value.
  if (c.ReasonKey.empty()) return c.Reason;
  std::string reason = c.FieldKey.empty()
                           ? messages.Format(c.ReasonKey, {c.Value})
                           : messages.Format(c.ReasonKey, {messages.Get(c.FieldKey), c.Value});
  // A positive line number wraps the reason in a message that names the line.
  if (c.Line > 0) return messages.Format("SLibraryLineReason", {std::to_string(c.Line), reason});
  return reason;
}

// Opens the index, finds the catalogue files in the library folders and updates the index. The
// progress callback ends the update once a stop is requested. Exit status: 1 if the index is
// unusable or the update failed (this is checked before a stop), 130 when stopped, otherwise 0
// unless flushing out fails.
int RunLibraryIndex(TProgramStart& start, std::FILE* out, std::FILE* err, const StopToken* stop) {
  const MessageTable& messages = start.Messages;
  auto index = OpenIndex(start, err);
  if (!index) return kExitFailure;
  const std::vector<std::string> folders = LibraryFolders(start.Home, start.Sets.IniPath());
  const std::vector<std::string> files = FindLibraryCatalogues(folders);
  const TCodePage ansi(start.Sets.General.ANSICodePage);
  const int fd = ::fileno(err);
  TIndexBar bar(err, TTerminalProgress::IsTerminal(fd), TTerminalProgress::TerminalWidth(fd));
  TLibraryReport report;
  std::string why;
  bool stopped = false;
  const bool ok = index->Update(
      files, ansi, report, why,
      [&](const std::string& file, size_t i, size_t count, int64_t entries, int64_t total) {
        if (stop && stop->StopRequested()) {
          stopped = true;
          return false;
        }
        bar.Show(file, i, count, entries, total);
        return true;
      });
  bar.Finish();
  // Changes are printed even after a failure or a stop, so the work done before it is still
  // reported; skipped files go to err.
  for (const TLibraryChange& c : report.Changes) {
    const std::string file = TerminalText(c.File);
    const std::string n = std::to_string(c.Entries);
    switch (c.Change) {
      case TLibraryChange::kAdded:
        std::fprintf(out, "%s\n", messages.Format("SLibraryAdded", {file, n}).c_str());
        break;
      case TLibraryChange::kUpdated:
        std::fprintf(out, "%s\n", messages.Format("SLibraryUpdated", {file, n}).c_str());
        break;
      case TLibraryChange::kRemoved:
        std::fprintf(out, "%s\n", messages.Format("SLibraryRemoved", {file, n}).c_str());
        break;
      case TLibraryChange::kSkipped:
        // The whole message passes through TerminalText, the file name included.
        std::fprintf(err, "folidex: %s\n",
                     TerminalText(messages.Format("SLibrarySkipped",
                                                  {c.File, LibrarySkipReason(c, messages)}))
                         .c_str());
        break;
    }
  }
  if (!ok) {
    std::fprintf(err, "folidex: %s\n",
                 TerminalText(messages.Format("SLibraryIndexUnusable",
                                              {LibraryIndexPath(start.Home), why}))
                     .c_str());
    return kExitFailure;
  }
  if (stopped) {
    std::fprintf(err, "folidex: %s\n", messages.Get("SLibraryStopped").c_str());
    return kExitStopped;
  }
  std::fprintf(out, "%s\n",
               messages
                   .Format("SLibrarySummary", {std::to_string(index->CatalogueCount()),
                                               std::to_string(index->EntryCount()),
                                               std::to_string(report.Unchanged)})
                   .c_str());
  // The flush catches a write error on out that the earlier fprintf calls left unchecked.
  return std::fflush(out) == 0 ? kExitOk : kExitFailure;
}

int RunLibraryFind(TProgramStart& start, const std::string& text, bool json, bool all,
                   std::FILE* out, std::FILE* err) {
  const MessageTable& messages = start.Messages;
  TLibraryQuery query;
  TQueryError bad;
  // A query that does not parse is a usage error (2) and is refused before the index is opened.
  if (!ParseLibraryQuery(text, query, bad)) {
    std::fprintf(err, "folidex: %s\n",
                 TerminalText(messages.Format("SQueryRefused", messages.Format(bad.Key, bad.Arg)))
                     .c_str());
    return kExitUsage;
  }
  auto index = OpenIndex(start, err);
  if (!index) return kExitFailure;
  std::vector<TLibraryHit> hits;
  bool more = false;
  std::string why;
  // With all set, the limit passed is 0 instead of kFindDefaultLimit.
  if (!index->Search(query, all ? 0 : kFindDefaultLimit, hits, more, why)) {
    std::fprintf(err, "folidex: %s\n",
                 TerminalText(messages.Format("SLibraryIndexUnusable",
                                              {LibraryIndexPath(start.Home), why}))
                     .c_str());
    return kExitFailure;
  }
  const int sizeFormat = start.Sets.General.SizeFormat;
  // JSON gives one object per line. Text gives tab-separated headline, path, size, date and the
  // first description line.
  for (const TLibraryHit& h : hits) {
    if (json) {
      std::fprintf(out, "%s\n", LibraryHitJson(h).c_str());
    } else {
      // Each field made safe for a terminal on its own: the tabs between them stay.
      const std::string line =
          TerminalText(h.Headline) + "\t" + TerminalText(h.Path) + "\t" +
          SizeText(h.Size, sizeFormat) + "\t" + LibraryDateText(h.Date) + "\t" +
          (h.Description.empty() ? std::string() : TerminalText(h.Description[0]));
      std::fprintf(out, "%s\n", line.c_str());
    }
  }
  // Notes go to err, so out holds only hits; the "more found" note appears only in text mode.
  if (hits.empty())
    std::fprintf(err, "folidex: %s\n", TerminalText(messages.Format("SLibraryNothingFound", text)).c_str());
  else if (more && !json)
    std::fprintf(err, "folidex: %s\n",
                 messages.Format("SLibraryMoreFound", std::to_string(hits.size())).c_str());
  if (std::fflush(out) != 0) return kExitFailure;
  // A search that succeeds but finds nothing still ends with 1.
  return hits.empty() ? kExitFailure : kExitOk;
}

}  // namespace folidex
