// The folder browser: picks the start folder of a scan from a folder tree and keeps a
// short, sorted history of the folders opened before.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;

namespace folidex {

/// Adds path to the sorted history unless an entry is exactly equal (names are
/// case-sensitive), then trims the history to limit entries by dropping the entries
/// that sort first, never path itself. Returns true when path was added.
bool AddToFolderHistory(std::vector<std::string>& history, const std::string& path,
                        size_t limit = 10);

/// TBrowseForFolder. Works on history (the General settings' Path list), which must
/// outlive the dialog and is written back with the other General settings.
class TBrowseForFolder : public QDialog {
  Q_OBJECT
 public:
  explicit TBrowseForFolder(std::vector<std::string>& history, QWidget* parent = nullptr);

  /// Selects path in the folder tree (the path line follows); an empty or missing path
  /// leaves the selection empty.
  void SetPath(const QString& path);
  /// The path line: the full path of the selected folder.
  QString Path() const;
  /// Refills the history list from the stored history.
  void FillHistory();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ScrollToChosen();
  void FolderSelected();
  void HistoryChosen(int index);
  void OpenClick();
  void RemoveClick();

  std::vector<std::string>& history_;
  /// The folder SetPath chose, kept in view while the folders above it load.
  QString chosen_;
  QLineEdit* pathLine_ = nullptr;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QListWidget* places_ = nullptr;
  QComboBox* historyList_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace folidex
