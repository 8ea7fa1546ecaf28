// The progress bar of the command-line run, drawn on the error stream.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "core/progress.h"

namespace folidex {

/// Draws a one-line progress display on a terminal: a bar and a percentage while the
/// maximum is known, otherwise the number of entries found and the current folder.
/// Redraws at most ten times a second; Finish() ends the line. Constructed with
/// enabled false (the stream is no terminal) it writes nothing at all.
class TTerminalProgress : public ProgressSink {
 public:
  /// stream must stay open while this object is used; width is the terminal's width.
  TTerminalProgress(std::FILE* stream, bool enabled, int width = 80);
  ~TTerminalProgress() override;

  /// Whether fd is a terminal (isatty).
  static bool IsTerminal(int fd);
  /// The terminal's width in columns (80 when unknown).
  static int TerminalWidth(int fd);

  void SetStatusInfo(int field, const std::string& text) override;
  void ShowCurrentDirectory(const std::string& path) override;
  void ShowCurrentItem(const std::string& path) override;
  void SetProgressMax(int64_t max) override;
  void SetProgressPosition(int64_t pos) override;
  void Finish() override;

  /// The line as it would be drawn now (for tests).
  std::string Line() const;

 private:
  void Draw(bool force);

  std::FILE* stream_;
  bool enabled_;
  int width_;
  bool drawn_ = false;
  std::string action_, count_, where_;
  int64_t max_ = 0, pos_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace folidex
