// A progress bar for terminals.
#include "app/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/terminal_text.h"
#include "text/text.h"

namespace folidex {

TTerminalProgress::TTerminalProgress(std::FILE* stream, bool enabled, int width,
                                     const MessageTable* messages)
    : model_(messages ? std::make_unique<TJobStatusModel>(*messages) : nullptr),
      stream_(stream),
      enabled_(enabled),
      width_(width < 20 ? 20 : width) {}

void TTerminalProgress::Show(bool force) {
  const TJobStatus& s = model_->Status();
  action_ = s.Action;
  count_ = s.Count;
  max_ = s.Maximum;
  pos_ = s.Position;
  Draw(force);
}

// Where the line shows a place, it is the latest of the current directory and the
// current item, as either was reported last.
void TTerminalProgress::Started(const JobStart& start) {
  if (!model_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool force = model_->Started(start);
  where_ = start.Path;
  Show(force);
}

void TTerminalProgress::DirectoryEntered(const std::string& path) {
  if (!model_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool force = model_->DirectoryEntered(path);
  where_ = path;
  Show(force);
}

void TTerminalProgress::Counts(const JobCounts& counts) {
  if (!model_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Show(model_->Counts(counts));
}

void TTerminalProgress::Item(const std::string& item) {
  if (!model_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool force = model_->Item(item);
  where_ = item;
  Show(force);
}

void TTerminalProgress::Finished(const JobTotals& totals, bool stopped) {
  if (!model_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Show(model_->Finished(totals, stopped));
  Finish();
}

TTerminalProgress::~TTerminalProgress() { Finish(); }

bool TTerminalProgress::IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TTerminalProgress::TerminalWidth(int fd) {
  struct winsize ws;
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void TTerminalProgress::SetStatusInfo(int field, const std::string& text) {
  if (field == 0) count_ = text;
  else action_ = text;
  Draw(field != 0);
}

void TTerminalProgress::ShowCurrentDirectory(const std::string& path) {
  where_ = path;
  Draw(false);
}

void TTerminalProgress::ShowCurrentItem(const std::string& path) {
  where_ = path;
  Draw(false);
}

void TTerminalProgress::SetProgressMax(int64_t max) {
  max_ = max;
  Draw(false);
}

void TTerminalProgress::SetProgressPosition(int64_t pos) {
  pos_ = pos;
  Draw(false);
}

std::string TTerminalProgress::Line() const {
  std::string line = action_;
  if (max_ > 0) {
    int64_t pos = pos_ < 0 ? 0 : (pos_ > max_ ? max_ : pos_);
    int percent = static_cast<int>(pos * 100 / max_);
    constexpr int kBar = 24;
    int filled = static_cast<int>(pos * kBar / max_);
    line += " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(kBar - filled), '-') + "] " +
            std::to_string(percent) + "%";
  } else if (!count_.empty()) {
    line += " " + count_;
  }
  if (!where_.empty()) line += " " + where_;
  // Names from the scanned medium may hold control characters; never send them to
  // the terminal, where they could move the cursor or change its settings.
  line = TerminalText(line);
  // Keep to one line: cut at the terminal's width, never inside a character.
  size_t room = static_cast<size_t>(width_ - 1);
  if (Utf8Length(line) > room) line = Utf8Left(line, room);
  return line;
}

void TTerminalProgress::Draw(bool force) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  std::string line = Line();
  if (line.empty()) return;
  last_ = now;
  // Return to the line's start, draw, clear what an earlier longer line left.
  std::fprintf(stream_, "\r%s\x1b[K", line.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void TTerminalProgress::Finish() {
  if (!enabled_ || !drawn_) return;
  Draw(true);
  std::fputc('\n', stream_);
  std::fflush(stream_);
  drawn_ = false;
}

}  // namespace folidex
