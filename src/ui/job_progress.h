// Carries the events of a scan or a page run from its worker thread to the windows.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/job_status.h"
#include "core/progress.h"

namespace folidex {

class MessageTable;

/// What the progress window shows, as one consistent copy.
using TProgressSnapshot = TJobStatus;

/// The observer a job on a worker thread reports to, and the owner of that job's stop
/// token. Events are cheap (the status is updated under a lock); the window learns of
/// them through one queued call to the thread this object lives on at a time, and at
/// most once per kNotifyIntervalMs, so a scan of many small files neither floods the
/// event queue nor spends a core on waking the window for every folder. Events after
/// the last call are delivered when the interval ends. The job only reads the token,
/// so a stop asked before the job has started is kept.
class TJobProgress : public QObject, public JobObserver {
  Q_OBJECT
 public:
  /// messages must outlive this object.
  explicit TJobProgress(const MessageTable& messages, QObject* parent = nullptr);

  /// The shortest time between two Changed signals.
  static constexpr int kNotifyIntervalMs = 40;

  /// Asks the job to stop (any thread, also before the job runs).
  void RequestStop() { stop_.RequestStop(); }
  bool StopAsked() const { return stop_.StopRequested(); }
  /// The token to hand to the job.
  const StopToken& Token() const { return stop_; }
  /// The latest status (any thread).
  TProgressSnapshot Snapshot() const;

  void Started(const JobStart& start) override;
  void DirectoryEntered(const std::string& path) override;
  void Counts(const JobCounts& counts) override;
  void Item(const std::string& item) override;
  void Finished(const JobTotals& totals, bool stopped) override;

 signals:
  /// New events are waiting (queued to the thread this object lives on).
  void Changed();

 private:
  void Notify();
  /// Window thread: emits Changed, then holds further calls back for the interval.
  void Deliver();
  /// Hands one event to the status model under the lock, then tells the window.
  template <class F>
  void Update(F&& event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      event(model_);
    }
    Notify();
  }

  StopToken stop_;
  std::atomic<bool> pending_{false};  ///< a delivery is queued or holding back
  std::atomic<bool> dirty_{false};    ///< events not yet signalled
  mutable std::mutex mutex_;
  TJobStatusModel model_;
};

}  // namespace folidex
