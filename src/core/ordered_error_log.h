// An error log that keeps a scan's messages in the order of a scan on one thread.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/error_log.h"

namespace folidex {

/// Passes messages on to another log in scan order, although the scan reads
/// subdirectories before it lists their parent and the information search reports
/// from a thread of its own. Each directory gets a slot when the scan enters it, so
/// slots are numbered parent first; a thread says which slot it works for with a
/// TSlotScope. A message goes on at once when no earlier slot is still open, and is
/// held otherwise until they all are closed. Messages of a thread outside any slot go
/// on at once. At most kMaxHeldBytes of messages are held: a scan with more to say
/// than that passes what it holds on, in slot order, rather than grow without bound.
class TOrderedErrorLog : public ErrorLog {
 public:
  static constexpr size_t kMaxHeldBytes = size_t(8) << 20;

  explicit TOrderedErrorLog(ErrorLog& target) : target_(target) {}
  ~TOrderedErrorLog() override;

  /// A new slot after every slot opened so far; open until Close is called once more
  /// than Retain was.
  size_t Open();
  /// One more party (another thread) that reports for the slot and closes it.
  void Retain(size_t slot);
  void Close(size_t slot);

  /// Makes the calling thread report for a slot until the scope ends.
  class TSlotScope {
   public:
    TSlotScope(TOrderedErrorLog* log, size_t slot);
    ~TSlotScope();
    TSlotScope(const TSlotScope&) = delete;
    TSlotScope& operator=(const TSlotScope&) = delete;

   private:
    const TOrderedErrorLog* log_;
    const TOrderedErrorLog* savedLog_;
    size_t saved_;
  };

  /// The slot the calling thread reports for (see TSlotScope).
  static size_t CurrentSlot();

  void WriteErrorLog(const std::string& message) override;
  void ShowError(const std::string& message) override;

 private:
  struct Held {
    std::string message;
    bool show;
  };
  void Write(const std::string& message, bool show);
  // Passes on, in order, every held message no open slot before it can precede (all
  // of them when `all`).
  void FlushLocked(bool all = false);

  ErrorLog& target_;
  std::mutex mu_;
  size_t next_ = 0;
  std::map<size_t, int> open_;                  // slot -> parties that still report
  std::map<size_t, std::vector<Held>> held_;    // slot -> messages waiting
  size_t heldBytes_ = 0;
};

}  // namespace folidex
