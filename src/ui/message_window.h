// The message window: the warnings and errors of a job, gathered in one list.
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>

class QLabel;
class QListWidget;
class QPushButton;

namespace folidex {

class TWindowErrorBox;

/// TfmMessages: a non-modal window with the messages of the current job, their
/// number and a button that copies them all. It never takes the focus from the window
/// the user works in, and the job goes on while it is open.
class TfmMessages : public QDialog {
  Q_OBJECT
 public:
  explicit TfmMessages(QWidget* parent = nullptr);

  /// Takes the messages the box holds that the list does not show yet; shows the
  /// window when reveal is set and there is at least one.
  void Update(const TWindowErrorBox& box, bool reveal);
  /// Empties the list (a new job begins).
  void Reset();
  /// The messages listed, one per line (what Copy puts on the clipboard).
  QString Text() const;
  /// Re-reads the count line in the current language.
  void RenewCount();

 private:
  void CopyClick();

  QLabel* lblCount_;
  QListWidget* list_;
  QPushButton* btnCopy_;
  QPushButton* btnClose_;
  uint64_t generation_ = 0;
  size_t listed_ = 0;
  size_t count_ = 0;
};

}  // namespace folidex
