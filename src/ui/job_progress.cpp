// The worker-to-window job observer.
#include "ui/job_progress.h"

#include <QMetaObject>
#include <QTimer>

namespace folidex {

TJobProgress::TJobProgress(const MessageTable& messages, QObject* parent)
    : QObject(parent), model_(messages) {}

TProgressSnapshot TJobProgress::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.Status();
}

void TJobProgress::Notify() {
  // Both flags are sequentially consistent: either the window sees dirty_ when its
  // hold ends, or this call finds pending_ cleared and queues a delivery itself.
  dirty_ = true;
  if (!pending_.exchange(true))
    QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void TJobProgress::Deliver() {
  dirty_ = false;
  emit Changed();
  QTimer::singleShot(kNotifyIntervalMs, this, [this] {
    pending_ = false;
    if (dirty_ && !pending_.exchange(true)) Deliver();
  });
}

void TJobProgress::Started(const JobStart& start) {
  Update([&](TJobStatusModel& m) { m.Started(start); });
}

void TJobProgress::DirectoryEntered(const std::string& path) {
  Update([&](TJobStatusModel& m) { m.DirectoryEntered(path); });
}

void TJobProgress::Counts(const JobCounts& counts) {
  Update([&](TJobStatusModel& m) { m.Counts(counts); });
}

void TJobProgress::Item(const std::string& item) {
  Update([&](TJobStatusModel& m) { m.Item(item); });
}

void TJobProgress::Finished(const JobTotals& totals, bool stopped) {
  Update([&](TJobStatusModel& m) { m.Finished(totals, stopped); });
}

}  // namespace folidex
