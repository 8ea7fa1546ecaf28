// The worker-to-window progress observer.
#include "ui/job_progress.h"

#include <QMetaObject>

namespace folidex {

TJobProgress::TJobProgress(Session& session, bool scan, QObject* parent)
    : QObject(parent), session_(session), scan_(scan) {}

void TJobProgress::RequestStop() {
  stop_ = true;
  session_.StopRequested = true;
}

TProgressSnapshot TJobProgress::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void TJobProgress::Notify() {
  // The job clears the session's flag when it starts: a stop asked earlier is set again.
  if (stop_.load(std::memory_order_relaxed) && !session_.StopRequested.load(std::memory_order_relaxed))
    session_.StopRequested = true;
  if (!pending_.exchange(true)) {
    QMetaObject::invokeMethod(this, [this] {
      pending_ = false;
      emit Changed();
    }, Qt::QueuedConnection);
  }
}

void TJobProgress::SetStatusInfo(int field, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (field == 0 ? state_.Count : state_.Action) = text;
  }
  Notify();
}

void TJobProgress::SetCaption(const std::string& caption) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.Caption = caption;
  }
  Notify();
}

void TJobProgress::ShowCurrentDirectory(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.Directory = path;
    ++state_.Directories;
  }
  Notify();
}

void TJobProgress::ShowCurrentItem(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.Item = path;
    ++state_.Files;
  }
  Notify();
}

void TJobProgress::SetProgressMax(int64_t max) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.Maximum = max;
  }
  Notify();
}

void TJobProgress::SetProgressPosition(int64_t pos) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.Position = pos;
    if (scan_) state_.BytesFound = pos;
  }
  Notify();
}

void TJobProgress::ProcessMessages() { Notify(); }

}  // namespace folidex
