// The entry editor: shows one entry of the listed directory and writes what the user
// changes back to the description files or the MP3 file's tag.
#pragma once

#include <QDialog>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QAbstractItemView;
class QWidget;

namespace folidex {

struct TProgramStart;
class TEObj;
class TCodePage;

/// Where the entry editor's work happens and how it asks questions. References must
/// outlive the dialog.
struct TFormHeadlineContext {
  TProgramStart& start;
  /// Asks a yes-or-no question (the text); true means yes. Tests answer here.
  std::function<bool(const QString& question)> ask;
  /// Shows an error text.
  std::function<void(const QString& text)> error;
  /// Called after a save changed an entry in memory (the catalogue is then modified).
  std::function<void(TEObj& entry)> changed;
};

/// The text a tag field may hold: its characters up to limit bytes of UTF-8 or one
/// byte each in a single-byte code page, never cut inside a character; "?" (the
/// reader's mark of an untagged field) is empty.
std::string TagFieldText(const std::string& text, size_t limit, const TCodePage& encoding);

/// Why the entry's medium cannot be written, or "" when it can: the catalogue was made
/// on another system (a drive-letter path) or the entry's folder is gone.
std::string NoWriteBackReason(const TEObj& entry);

class TFormHeadline : public QDialog {
  Q_OBJECT
 public:
  explicit TFormHeadline(TFormHeadlineContext ctx, QWidget* parent = nullptr);
  ~TFormHeadline() override;

  /// Hands over the list view (its rows in displayed order) and the current row.
  void SetRows(QAbstractItemView* list, int index);
  /// Fills the dialog for the current row.
  void Setup();
  /// Stores the picture comment.
  bool SaveImageInfoInDescription();
  bool SaveGeneral();
  bool SaveID3();
  bool RemoveID3();
  /// Asks about the visible panel's changes (as OK does), then moves.
  void Previous();
  void Next();
  void OkClick();

  /// Replaces how questions are asked (tests answer them here).
  void SetPrompt(std::function<bool(const QString& question)> ask) { ctx_.ask = std::move(ask); }
  /// Replaces how error texts are shown (tests collect them).
  void SetErrorSink(std::function<void(const QString& text)> error) { ctx_.error = std::move(error); }
  int Index() const { return index_; }
  TEObj* Current() const;
  QWidget* VisiblePanel() const;

 signals:
  /// The picture preview of the current entry has been drawn.
  void PreviewDrawn();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool AskAboutChanges();
  bool errorShown_ = false;  // a save of the current OK showed an error
  void UpdateMoves();
  void ClearMarks();
  void RefreshRow();
  void DrawPreview(TEObj& entry);
  struct PreviewJob;
  void PreviewLoop();
  uint64_t PreviewShown() const;
  void ShowError(const std::string& error);
  bool Ask(const QString& question);
  QString Text(const char* key, const char* english) const;

  TFormHeadlineContext ctx_;
  QAbstractItemView* list_ = nullptr;
  int RowCount() const;
  int index_ = 0;
  QString caption_;
  bool genreChanged_ = false;

  QStackedLayout* stack_ = nullptr;
  QWidget* picture_ = nullptr;
  QWidget* mp3_ = nullptr;
  QWidget* general_ = nullptr;
  // Picture.
  QLineEdit* picName_ = nullptr;
  QLineEdit* picResolution_ = nullptr;
  QLineEdit* picDepth_ = nullptr;
  QLineEdit* picType_ = nullptr;
  QLineEdit* picComment_ = nullptr;
  QLabel* picPreview_ = nullptr;
  QPushButton* picSave_ = nullptr;
  // MP3.
  QLineEdit* mpName_ = nullptr;
  QLineEdit* mpTitle_ = nullptr;
  QLineEdit* mpArtist_ = nullptr;
  QLineEdit* mpAlbum_ = nullptr;
  QLineEdit* mpYear_ = nullptr;
  QLineEdit* mpComment_ = nullptr;
  QComboBox* mpGenre_ = nullptr;
  QLabel* mpFormat_ = nullptr;
  QLabel* mpDuration_ = nullptr;
  QLabel* mpSize_ = nullptr;
  QLabel* mpRate_ = nullptr;
  QCheckBox* mpCopyright_ = nullptr;
  QCheckBox* mpOriginal_ = nullptr;
  QPushButton* mpSave_ = nullptr;
  QPushButton* mpRemove_ = nullptr;
  // General.
  QPlainTextEdit* description_ = nullptr;
  QLabel* source_ = nullptr;
  QPlainTextEdit* links_ = nullptr;
  QPushButton* linksClear_ = nullptr;
  QPushButton* genSave_ = nullptr;
  // All panels.
  QLabel* reason_ = nullptr;
  QAction* prev_ = nullptr;
  QAction* next_ = nullptr;

  // The preview thread: made with the first picture, it draws the latest job only.
  std::thread previewThread_;
  mutable std::mutex previewMutex_;
  std::condition_variable previewWake_;
  std::unique_ptr<PreviewJob> previewJob_;
  uint64_t previewId_ = 0;  ///< the job whose picture the box is to show
  bool previewQuit_ = false;
};

}  // namespace folidex
