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
