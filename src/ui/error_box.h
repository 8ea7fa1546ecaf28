// The window's error box: messages that are not asked about, gathered while a job runs
// and shown together in one window that does not stop the job.
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "ui/message_window.h"

class QObject;

namespace folidex {

/// Gathers messages from any thread into one list and shows them in the message
/// window (TfmMessages): a scan with thousands of unreadable files gives one window
/// with thousands of lines, never a window per message, and it never waits for the
/// user. The window learns of new messages at most once per kNotifyIntervalMs.
///
/// BeginJob starts a new list for a job; outside a job, a message after the window
/// was closed starts a new list as well, so the window shows what belongs together.
class TWindowErrorBox : public ErrorLog {
 public:
  /// Messages kept for the list; a job with more says how many it had in all.
  static constexpr size_t kMaxKept = 100000;
  static constexpr int kNotifyIntervalMs = 100;

  TWindowErrorBox();
  ~TWindowErrorBox() override;

  /// Any thread: adds a message to the list.
  void WriteErrorLog(const std::string& message) override;
  /// Any thread: a message that was written to the log file; it goes to the
  /// last-error line only, not into the list.
  void NoteLastError(const std::string& message);

  /// Window thread: a job begins (the list starts empty) or ends.
  void BeginJob();
  void EndJob();

  /// The window the messages are shown in (the main window makes it).
  void SetWindow(TfmMessages* window);
  TfmMessages* Window() const { return window_; }

  /// Any thread: the messages of the current list (at most kMaxKept), their number in
  /// all, and the latest message (also one only logged).
  std::vector<std::string> Messages() const;
  size_t Count() const;
  std::string Last() const;
  /// Number of the current list: changes whenever a new one starts.
  uint64_t Generation() const;
  /// Copies messages [from, Count()) of the kept ones, with the generation they
  /// belong to.
  std::vector<std::string> MessagesFrom(size_t from, uint64_t& generation) const;

  /// Whether messages open the window (tests turn it off and read Messages()).
  bool ShowBoxes = true;
  /// Window thread: called with the latest message after new ones came (the progress
  /// window's last-error line), at most once per interval.
  std::function<void(const std::string&)> Listener;

 private:
  void Notify();
  void Deliver();
  void Show();

  mutable std::mutex mu_;
  std::vector<std::string> kept_;
  size_t count_ = 0;
  std::string last_;
  uint64_t generation_ = 0;
  bool inJob_ = false;
  bool dismissed_ = false;  // the window was closed since the list's last message
  std::atomic<bool> pending_{false};
  std::atomic<bool> dirty_{false};
  std::unique_ptr<QObject> context_;  // queued deliveries end with it
  QPointer<TfmMessages> window_;
};

}  // namespace folidex
