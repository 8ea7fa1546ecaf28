// The preview page: the generated index in an embedded browser with its five buttons.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace folidex {

/// Shows a local HTML file; Back and Forward are enabled exactly when the browser can
/// go that way. Reload and external preview are handed to the window.
class TPreviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewPage(QWidget* parent = nullptr);
  /// Shows the file at path (reloading it when it is already shown).
  void ShowFile(const QString& path);
  /// The file shown last ("" for none).
  QString ShownFile() const { return file_; }
  std::function<void()> OnReload;
  std::function<void()> OnExternal;

 private:
  void UpdateButtons();
  QWidget* browser_ = nullptr;
  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  QLabel* statusText_ = nullptr;
  QString file_;
};

}  // namespace folidex
