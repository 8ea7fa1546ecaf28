// The options dialog: ten pages over a copy of the working options and the program-wide
// settings, the option set commands, the live thumbnail preview, the language switch
// and the registration of the catalogue file type.
#pragma once

#include <QDialog>
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "platform/desktop_association.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace folidex {

struct TProgramStart;

/// What the dialog edits: the working options and the program-wide settings.
struct TOptionsCopy {
  OptionSet Options;
  GeneralSettings General;
};

/// A value of one field.
using TFieldValue = std::variant<bool, int32_t, std::string, std::vector<std::string>>;

/// One row of the mapping between a control (by object name) and a field of the copy.
struct TFieldRow {
  const char* Control;
  std::function<TFieldValue(const TOptionsCopy&)> Get;
  std::function<void(TOptionsCopy&, TFieldValue)> Set;
};

/// Every field the dialog edits, with the control that shows it.
const std::vector<TFieldRow>& OptionFieldRows();

/// What the dialog needs of the window that opens it.
struct TFormOptionsContext {
  TProgramStart& start;
  /// The program that opens catalogue files once they are registered.
  std::string programPath;
  /// The main window's path field (for "Set to directory").
  std::function<std::string()> pathField;
  /// The current item order changed (or was put back): re-sort the shown list.
  std::function<void(int32_t order)> itemOrderChanged;
  /// The language was applied: re-label the other windows.
  std::function<void()> languageChanged;
  /// The set list or the current set changed: rebuild the user menu.
  std::function<void()> setsChanged;
  /// The temporary thumbnails were removed: the preview must be made again.
  std::function<void()> thumbnailsRemoved;
};

/// TFormOptions. The dialog works on a copy taken when it is shown: OK stores the copy
/// (the current set with AutoSave on, else the program-wide settings alone); Cancel,
/// Esc and the close box drop it and put back what was applied at once (language, item
/// order). The set commands commit the copy and take a new snapshot.
class TFormOptions : public QDialog {
  Q_OBJECT
 public:
  TFormOptions(TFormOptionsContext ctx, QWidget* parent = nullptr);
  ~TFormOptions() override;

  /// Seams for the dialogs the commands open (tests replace them).
  std::function<std::optional<QString>(const QString& title, const QString& prompt,
                                       const QString& proposed)> AskText;
  std::function<bool(const QString& text)> Confirm;
  std::function<std::optional<QColor>(const QColor& current)> ChooseColour;
  std::function<std::optional<QString>(const QString& title, const QString& filter)> BrowseFile;
  std::function<void(const QString& text, bool error)> Inform;
  /// Opens a file with the desktop's handler.
  std::function<bool(const QString& path)> OpenWithDesktop;
  /// Starts a program with arguments in a folder, without a shell.
  std::function<bool(const QString& program, const QStringList& args, const QString& folder)> StartProgram;
  /// Where the file association goes (default: the process's XDG folders).
  std::function<TAssociationPaths()> AssociationPaths;

  /// Applies the current language's texts to the dialog.
  void ApplyLanguage();
  /// The preview as last drawn (150 x 150).
  QImage PreviewImage() const { return preview_; }
  /// The values the dialog had when shown or after the last set command.
  const TOptionsCopy& Snapshot() const { return snapshot_.Copy; }
  /// The sample picture of the preview ("" when none is shipped).
  const std::string& SamplePicture() const { return sample_; }

  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Saved {
    TOptionsCopy Copy;
    int LanguageIndex = -1;
    int32_t CurrentItemOrder = 0;
  };
  void BuildPages();
  void Activate();
  void TakeSnapshot();
  void LoadWidgets(const TOptionsCopy& copy);
  TOptionsCopy ReadWidgets() const;
  void CommitToSets();
  void FillSetChooser();
  void FillTemplateLists();
  void FillLanguageChooser();
  void ApplyRules();
  void PageModeRule();
  void ShowReplaceCode(uint32_t code);
  void ShowNumbers();
  void DrawPreview();
  void LoadTemplateView();
  void LanguageChanged();
  void ItemOrderChosen(int order);
  void ChooseSetClick(int index);
  void SaveClick();
  void SaveAsClick();
  void DeleteClick();
  void SearchDefaultClick();
  void LinksDefaultClick();
  void ShowLogClick();
  void EditTemplateClick();
  void RegisterClick(bool doRegister);
  void Browse(QLineEdit* field, const char* titleKey, const char* title, const char* filterKey,
              const char* filter);
  void RemoveThumbnailsIfChanged();
  QString Text(const char* key, const char* english) const;

  TFormOptionsContext ctx_;
  Saved snapshot_;
  bool activated_ = false;
  std::string sample_;
  QImage preview_;
  QTabWidget* pages_ = nullptr;
  QLabel* helpLine_ = nullptr;
  QLabel* previewBox_ = nullptr;
  QPlainTextEdit* templateView_ = nullptr;
};

}  // namespace folidex
