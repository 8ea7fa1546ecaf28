// The progress window.
#include "ui/status_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/entry.h"
#include "ui/window_texts.h"

namespace folidex {

int ProgressPercent(int64_t maximum, int64_t position) {
  // A maximum that is not above 0 gives 0, so a job without a known size never divides by zero.
  if (maximum <= 0) return 0;
  // nearbyint rounds halves to even in the default rounding mode. For example, maximum 8 and
  // position 1 give 12.5, which becomes 12; maximum 3 and position 1 give 33. A position beyond
  // the maximum gives more than 100, which Refresh clamps.
  return static_cast<int>(std::nearbyint(100.0 / static_cast<double>(maximum) *
                                         static_cast<double>(position)));
}

std::string ElapsedText(int64_t ms) {
  // For example, 3,725,000 ms is 3725 s, which prints as "1:02:05"; the hours grow without a limit
  // on their width.
  int64_t s = ms / 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return buf;
}

TfmStatus::TfmStatus(QWidget* parent) : QDialog(parent) {
  setObjectName("fmStatus");
  setModal(false);
  setWindowTitle("Progress");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  lblAction_ = new QLabel(this);
  lblAction_->setObjectName("lblAction");
  QFont bold = lblAction_->font();
  bold.setBold(true);
  lblAction_->setFont(bold);
  lblAction_->setAutoFillBackground(true);
  lblAction_->setStyleSheet("background: white; color: black; padding: 8px;");
  // This minimum width sets the window's width; the path labels below are kept from widening it.
  lblAction_->setMinimumWidth(420);
  layout->addWidget(lblAction_);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 4, 8, 4);
  auto* group = new QGroupBox(this);
  group->setObjectName("gbTextStatus");
  auto* lines = new QVBoxLayout(group);
  lblCurrentDirectory_ = new QLabel(group);
  lblCurrentDirectory_->setObjectName("lblCurrentDirectory");
  lblCurrentFile_ = new QLabel(group);
  lblCurrentFile_->setObjectName("lblCurrentFile");
  lblLastError_ = new QLabel(group);
  lblLastError_->setObjectName("lblLastError");
  lblLastError_->setStyleSheet("color: red;");
  for (QLabel* l : {lblCurrentDirectory_, lblCurrentFile_, lblLastError_}) {
    // Long paths must not widen the window.
    l->setMinimumWidth(10);
    // With the Ignored horizontal policy, a long path is cut off in its label instead of
    // stretching the window. Plain text keeps characters such as "<" in file names from being read
    // as markup.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("dynamicText", true);
    lines->addWidget(l);
  }
  body->addWidget(group);

  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar1");
  bar_->setRange(0, 100);
  body->addWidget(bar_);

  auto* row = new QHBoxLayout;
  cbAutoClose_ = new QCheckBox(this);
  cbAutoClose_->setObjectName("cbAutoClose");
  // Auto close is on by default, so Finish closes the window unless the user unticks it.
  cbAutoClose_->setChecked(true);
  row->addWidget(cbAutoClose_);
  row->addStretch();
  btnStop_ = new QPushButton(this);
  btnStop_->setObjectName("btnStop");
  btnStop_->setProperty("dynamicText", true);
  row->addWidget(btnStop_);
  body->addLayout(row);
  layout->addLayout(body);

  auto* status = new QWidget(this);
  status->setObjectName("StatusBar");
  auto* fieldsRow = new QHBoxLayout(status);
  fieldsRow->setContentsMargins(4, 2, 4, 2);
  // Refresh fills the four fields in order: directories, files, bytes found and elapsed time.
  for (int i = 0; i < 4; ++i) {
    fields_[i] = new QLabel(status);
    fields_[i]->setObjectName(QString("StatusBarPanelsItems[%1]").arg(i));
    fields_[i]->setFrameShape(QFrame::StyledPanel);
    fields_[i]->setFrameShadow(QFrame::Sunken);
    fieldsRow->addWidget(fields_[i], 1);
  }
  layout->addWidget(status);

  btnStop_->setText("Stop");
  connect(btnStop_, &QPushButton::clicked, this, &TfmStatus::BtnStopClick);
  // Every 100 ms the timer runs Refresh, which reads the job's latest snapshot.
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &TfmStatus::Refresh);
}

bool TfmStatus::AutoClose() const { return cbAutoClose_->isChecked(); }
void TfmStatus::SetAutoClose(bool on) { cbAutoClose_->setChecked(on); }

void TfmStatus::StartRun(TJobProgress* progress, std::function<void()> onStop) {
  // progress_ is a QPointer, so it becomes null if the progress object is destroyed, and Refresh
  // then stops reading it.
  progress_ = progress;
  onStop_ = std::move(onStop);
  lblAction_->clear();
  lblCurrentDirectory_->clear();
  lblCurrentFile_->clear();
  lblLastError_->clear();
  // The button text is reset because Finish changed it to "Close".
  btnStop_->setText(QString::fromStdString(WindowMessage(*this, "SProgressStop", "Stop")));
  bar_->setValue(0);
  bar_->setToolTip("0%");
  elapsed_.start();
  running_ = true;
  timer_.start();
  if (parentWidget()) {
    adjustSize();
    // This centres the window on its parent; for example, a parent centre of (500, 400) and a
    // window centre of (210, 60) move the window to (290, 340).
    move(parentWidget()->geometry().center() - rect().center());
  }
  show();
  raise();
}

void TfmStatus::Refresh() {
  // The clock field is updated only while a run is active, so after Finish it keeps the final
  // time.
  if (running_) fields_[3]->setText(QString::fromStdString(ElapsedText(elapsed_.elapsed())));
  if (!progress_) return;
  TProgressSnapshot s = progress_->Snapshot();
  // An empty action in the snapshot leaves the current text, such as one set through SetAction.
  if (!s.Action.empty()) lblAction_->setText(QString::fromStdString(s.Action));
  lblCurrentDirectory_->setText(QString::fromStdString(s.Directory));
  lblCurrentFile_->setText(QString::fromStdString(s.Item));
  int percent = ProgressPercent(s.Maximum, s.Position);
  bar_->setValue(std::clamp(percent, 0, 100));
  bar_->setToolTip(QString::number(bar_->value()) + "%");
  fields_[0]->setText(QString::number(s.Directories));
  fields_[1]->setText(QString::number(s.Files));
  fields_[2]->setText(QString::fromStdString(SizeText(s.BytesFound, 0)));
}

void TfmStatus::Finish() {
  // A last Refresh runs before progress_ is dropped, so the final counts stay visible.
  Refresh();
  timer_.stop();
  running_ = false;
  progress_ = nullptr;
  // Clearing onStop_ means a later press of the button only closes the window.
  onStop_ = nullptr;
  btnStop_->setText(QString::fromStdString(WindowMessage(*this, "SProgressClose", "Close")));
  if (AutoClose()) close();
}

void TfmStatus::ShowError(const QString& text) { lblLastError_->setText(text); }
void TfmStatus::SetAction(const QString& text) { lblAction_->setText(text); }

void TfmStatus::BtnStopClick() {
  // onStop runs only during a run; in every case the button closes the window.
  if (running_ && onStop_) onStop_();
  close();
}

}  // namespace folidex
