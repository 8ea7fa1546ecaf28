// The error log of the program: errors.txt in the program folder, or the error box.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "core/error_log.h"

namespace folidex {

class MessageTable;

/// The local date and time of t as the user's short date format, a blank and the long
/// time format ("24.12.2001 13:45:10" in a German locale; "2001-12-24 13:45:10"
/// without a locale).
std::string FormatLogTimestamp(std::time_t t);

/// Reports warnings and errors. With Logging on, each message is appended as one line
/// "date time, message" ended by CR LF to errors.txt in the program folder (opened
/// and closed per message). With Logging off, or when the log cannot be written, the
/// message goes to the error box (the command line passes a log that prints on
/// stderr); an unwritable log first reports SFileAccessError with the log's path.
/// Messages are written as given: a finished text with "%" in it stays unchanged.
class TFileErrorLog : public ErrorLog {
 public:
  /// messages and box must outlive this log.
  TFileErrorLog(const std::string& programFolder, const MessageTable& messages, ErrorLog& box,
                bool logging = false);

  void SetLogging(bool on) { logging_ = on; }
  bool Logging() const { return logging_; }
  /// programFolder + "/errors.txt".
  const std::string& LogPath() const { return logPath_; }
  /// Called with every message after it was reported (the progress window's last-error
  /// line); not called when the log could not be written.
  void SetLastErrorListener(std::function<void(const std::string&)> listener) {
    lastError_ = std::move(listener);
  }

  void WriteErrorLog(const std::string& message) override;
  /// Logged as WriteErrorLog does, and with Logging on also shown in the error box
  /// (stderr for the command line), so a box of the windows is never silent.
  void ShowError(const std::string& message) override;

 private:
  bool AppendLine(const std::string& message) const;
  void Write(const std::string& message, bool show);

  std::string logPath_;
  const MessageTable& messages_;
  ErrorLog& box_;
  bool logging_;
  std::function<void(const std::string&)> lastError_;
  std::mutex mu_;  // a scan reports from more than one thread
};

}  // namespace folidex
