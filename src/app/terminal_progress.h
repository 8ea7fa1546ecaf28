// The progress bar of the command-line run, drawn on the error stream.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/job_status.h"
#include "core/progress.h"

namespace folidex {

/// Draws a one-line progress display on a terminal: a bar and a percentage while the
/// maximum is known, otherwise the number of entries found and the current folder.
/// Redraws at most ten times a second; Finish() ends the line. Constructed with
/// enabled false (the stream is no terminal) it writes nothing at all. As a job
/// observer it shows a scan's or a page run's events (any thread may report them) and
/// ends the line when the job has finished.
class TTerminalProgress : public JobObserver {
 public:
  /// stream must stay open while this object is used; width is the terminal's width.
  /// messages (may be null only when no job reports here) give the status texts.
  TTerminalProgress(std::FILE* stream, bool enabled, int width = 80,
                    const MessageTable* messages = nullptr);
  ~TTerminalProgress() override;

  /// Whether fd is a terminal (isatty).
  static bool IsTerminal(int fd);
  /// The terminal's width in columns (80 when unknown).
  static int TerminalWidth(int fd);

  void Started(const JobStart& start) override;
  void DirectoryEntered(const std::string& path) override;
  void Counts(const JobCounts& counts) override;
  void Item(const std::string& item) override;
  void Finished(const JobTotals& totals, bool stopped) override;

  /// The fields of the line, set directly (the job events set them through these).
  void SetStatusInfo(int field, const std::string& text);
  void ShowCurrentDirectory(const std::string& path);
  void ShowCurrentItem(const std::string& path);
  void SetProgressMax(int64_t max);
  void SetProgressPosition(int64_t pos);
  /// Ends the line (nothing when nothing was drawn).
  void Finish();

  /// The line as it would be drawn now (for tests).
  std::string Line() const;

 private:
  void Draw(bool force);
  // Takes the model's status into the line's fields and draws.
  void Show(bool force);

  std::mutex mutex_;  // job events may come from any thread
  std::unique_ptr<TJobStatusModel> model_;

  std::FILE* stream_;
  bool enabled_;
  int width_;
  bool drawn_ = false;
  std::string action_, count_, where_;
  int64_t max_ = 0, pos_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace folidex
