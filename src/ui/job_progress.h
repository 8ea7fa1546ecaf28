// Carries the progress of a scan or a page run from its worker thread to the windows.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/progress.h"
#include "core/session.h"

namespace folidex {

/// What the progress window shows, as one consistent copy.
struct TProgressSnapshot {
  std::string Action;        ///< status field 1
  std::string Count;         ///< status field 0
  std::string Directory;     ///< current-directory line
  std::string Item;          ///< current-item line
  std::string Caption;       ///< main window caption
  int64_t Directories = 0;   ///< current-directory reports
  int64_t Files = 0;         ///< current-item reports
  int64_t BytesFound = 0;    ///< scan: bytes of the files listed
  int64_t Maximum = 0;       ///< the bar's 100 %
  int64_t Position = 0;      ///< the bar's value
};

/// The observer a job on a worker thread reports to. Reports are cheap (a copy under a
/// lock); the window learns of them through one queued call at a time, so a scan of
/// many small files never floods the event queue. The stop token is owned here: a stop
/// asked before the job has started (or while the job clears the session's flag at its
/// start) is passed on at the job's next report and so cannot be lost.
class TJobProgress : public QObject, public ProgressSink {
  Q_OBJECT
 public:
  /// session must outlive this object. scan: positions are bytes found.
  TJobProgress(Session& session, bool scan, QObject* parent = nullptr);

  /// Asks the job to stop (any thread, also before the job runs).
  void RequestStop();
  bool StopAsked() const { return stop_.load(); }
  /// The latest reports (any thread).
  TProgressSnapshot Snapshot() const;

  void SetStatusInfo(int field, const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void ShowCurrentDirectory(const std::string& path) override;
  void ShowCurrentItem(const std::string& path) override;
  void SetProgressMax(int64_t max) override;
  void SetProgressPosition(int64_t pos) override;
  void ProcessMessages() override;

 signals:
  /// New reports are waiting (queued to the thread this object lives on).
  void Changed();

 private:
  void Notify();

  Session& session_;
  const bool scan_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> pending_{false};
  mutable std::mutex mutex_;
  TProgressSnapshot state_;
};

}  // namespace folidex
