// The progress window: what a long operation is doing, its counters and its Stop button.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>

#include "ui/job_progress.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace folidex {

/// The bar value: 100 / maximum × position rounded to the nearest integer (halves to
/// even), 0 while the maximum is not above 0.
int ProgressPercent(int64_t maximum, int64_t position);
/// Elapsed time as "h:mm:ss", hours without a leading zero.
std::string ElapsedText(int64_t milliseconds);

/// TfmStatus: a non-modal window over the main window. Show() resets it; while a job
/// runs it follows the job's observer; Finish() ends the run display.
class TfmStatus : public QDialog {
  Q_OBJECT
 public:
  explicit TfmStatus(QWidget* parent = nullptr);

  /// Resets and shows the window for a job reporting to progress (not owned; it must
  /// stay alive until Finish). onStop runs when Stop is pressed during the run.
  void StartRun(TJobProgress* progress, std::function<void()> onStop);
  /// Ends the run display: timer off, button "Close", closed when "Auto close" is on.
  void Finish();
  /// Sets the last-error line (red).
  void ShowError(const QString& text);
  /// The action line.
  void SetAction(const QString& text);
  bool AutoClose() const;
  void SetAutoClose(bool on);
  bool Running() const { return running_; }
  /// Takes the latest reports of the job now (the timer does so every 100 ms).
  void Refresh();

 private:
  void BtnStopClick();

  QLabel* lblAction_;
  QLabel* lblCurrentDirectory_;
  QLabel* lblCurrentFile_;
  QLabel* lblLastError_;
  QProgressBar* bar_;
  QCheckBox* cbAutoClose_;
  QPushButton* btnStop_;
  QLabel* fields_[4];
  QTimer timer_;
  QElapsedTimer elapsed_;
  QPointer<TJobProgress> progress_;
  std::function<void()> onStop_;
  bool running_ = false;
  int sizeFormatAuto_ = 0;
};

}  // namespace folidex
