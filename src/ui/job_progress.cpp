// The worker-to-window job observer.
#include "ui/job_progress.h"

#include <QMetaObject>

namespace folidex {

TJobProgress::TJobProgress(const MessageTable& messages, QObject* parent)
    : QObject(parent), model_(messages) {}

TProgressSnapshot TJobProgress::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.Status();
}

void TJobProgress::Notify() {
  if (!pending_.exchange(true)) {
    QMetaObject::invokeMethod(this, [this] {
      pending_ = false;
      emit Changed();
    }, Qt::QueuedConnection);
  }
}

void TJobProgress::Started(const JobStart& start) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.Started(start);
  }
  Notify();
}

void TJobProgress::DirectoryEntered(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.DirectoryEntered(path);
  }
  Notify();
}

void TJobProgress::Counts(const JobCounts& counts) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.Counts(counts);
  }
  Notify();
}

void TJobProgress::Item(const std::string& item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.Item(item);
  }
  Notify();
}

void TJobProgress::Finished(const JobTotals& totals, bool stopped) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.Finished(totals, stopped);
  }
  Notify();
}

}  // namespace folidex
