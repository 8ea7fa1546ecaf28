// The one way to report a warning or an error that nobody is asked about.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

class MessageTable;

/// Receives formatted messages. Implementations: the file log (errors.txt), stderr for
/// the command line, the error box of the windows, and a recorder for tests. A scan
/// reports from its own thread and from the information search's thread, so
/// implementations must accept calls from more than one thread.
class ErrorLog {
 public:
  virtual ~ErrorLog() = default;
  /// Writes one message as it stands.
  virtual void WriteErrorLog(const std::string& message) = 0;
  /// Formats the message of `key` from `messages` with `arg` in place of "%s" and writes it.
  void Report(const MessageTable& messages, std::string_view key, std::string_view arg);
  /// A message the windows show in a box whatever the log settings (an error in a
  /// template, the reason a run failed): written like any other, and shown as well
  /// where the log alone would keep it from the user.
  virtual void ShowError(const std::string& message) { WriteErrorLog(message); }
  /// ShowError of a message of the message table.
  void ReportShown(const MessageTable& messages, std::string_view key, std::string_view arg);
};

/// Keeps every message; for tests and for callers that show them later.
class RecordingErrorLog : public ErrorLog {
 public:
  void WriteErrorLog(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines.push_back(message);
  }
  std::vector<std::string> lines;

 private:
  std::mutex mu_;
};

/// Writes each message as a line on stderr.
class StderrErrorLog : public ErrorLog {
 public:
  void WriteErrorLog(const std::string& message) override;
};

}  // namespace folidex
