// An error log that keeps a scan's messages in the order of a scan on one thread.
#include "core/ordered_error_log.h"

#include <cstdint>

namespace folidex {

namespace {

// The slot the calling thread reports for, and the log it belongs to.
thread_local const TOrderedErrorLog* tCurrentLog = nullptr;
thread_local size_t tCurrentSlot = 0;

}  // namespace

TOrderedErrorLog::~TOrderedErrorLog() {
  // Nothing is lost when a slot was left open: what is held goes on in order.
  std::lock_guard<std::mutex> lock(mu_);
  open_.clear();
  FlushLocked();
}

size_t TOrderedErrorLog::Open() {
  std::lock_guard<std::mutex> lock(mu_);
  const size_t slot = next_++;
  open_.emplace(slot, 1);
  return slot;
}

void TOrderedErrorLog::Retain(size_t slot) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = open_.find(slot);
  if (it != open_.end()) ++it->second;
}

void TOrderedErrorLog::Close(size_t slot) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = open_.find(slot);
  if (it == open_.end() || --it->second > 0) return;
  open_.erase(it);
  FlushLocked();
}

TOrderedErrorLog::TSlotScope::TSlotScope(TOrderedErrorLog* log, size_t slot)
    : log_(log), savedLog_(tCurrentLog), saved_(tCurrentSlot) {
  if (!log_) return;
  tCurrentLog = log_;
  tCurrentSlot = slot;
}

TOrderedErrorLog::TSlotScope::~TSlotScope() {
  if (!log_) return;
  tCurrentLog = savedLog_;
  tCurrentSlot = saved_;
}

size_t TOrderedErrorLog::CurrentSlot() { return tCurrentSlot; }

void TOrderedErrorLog::WriteErrorLog(const std::string& message) { Write(message, false); }

void TOrderedErrorLog::ShowError(const std::string& message) { Write(message, true); }

void TOrderedErrorLog::Write(const std::string& message, bool show) {
  std::unique_lock<std::mutex> lock(mu_);
  const bool inSlot = tCurrentLog == this;
  if (inSlot && !open_.empty() && tCurrentSlot > open_.begin()->first) {
    if (heldBytes_ + message.size() <= kMaxHeldBytes) {
      held_[tCurrentSlot].push_back(Held{message, show});
      heldBytes_ += message.size();
      return;
    }
    FlushLocked(/*all=*/true);
  }
  // The target is called under the lock, so messages passed on never overtake each
  // other; the target does not call back into this log.
  if (show)
    target_.ShowError(message);
  else
    target_.WriteErrorLog(message);
}

void TOrderedErrorLog::FlushLocked(bool all) {
  const size_t firstOpen = all || open_.empty() ? SIZE_MAX : open_.begin()->first;
  while (!held_.empty() && held_.begin()->first <= firstOpen) {
    for (const Held& h : held_.begin()->second) {
      heldBytes_ -= h.message.size();
      if (h.show)
        target_.ShowError(h.message);
      else
        target_.WriteErrorLog(h.message);
    }
    held_.erase(held_.begin());
  }
}

}  // namespace folidex
