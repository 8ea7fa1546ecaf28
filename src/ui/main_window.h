// The ui layer: the Qt windows over the core.
// The main window: catalogue tree, entry list, preview page, menus, toolbar and keys.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/catalogue.h"

class QAction;
class QActionGroup;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeView;
class QUrl;

namespace folidex {

struct TProgramStart;
class TBrowseForFolder;
class TEntryListModel;
class TFolderTreeModel;
class TFormHeadline;
class TFormOptions;
class TfmMessages;
class TfmStatus;
class TJobProgress;
class TLibrarySearch;
struct TLibraryHit;
class TPreviewPage;
class TSaveCommand;
class TUpdateCheck;
class TfmUpdate;
class TWindowErrorBox;
struct TUpdateOutcome;

/// TMainWindow. Works on start's settings, option sets, language and session, which
/// must outlive the window. Long operations (scan, page writing) run on a worker
/// thread; while one runs every command that reads or changes the catalogue is
/// disabled, and closing the window stops it and waits for it.
class TMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  TMainWindow(TProgramStart& start, TWindowErrorBox& box, QWidget* parent = nullptr);
  ~TMainWindow() override;

  /// Discards the catalogue and scans path on a worker thread (returns at once).
  /// Does nothing while another operation runs.
  void StartSearch(const std::string& path);
  /// Loads a catalogue file (the Open command after its dialog). True when loaded.
  bool OpenCatalogue(const std::string& path);
  /// Sets the stop request of the running operation (also before it has started).
  void Stop();
  /// Applies language file number index of the language list (-1: built-in English)
  /// and re-labels the open windows.
  void SwitchLanguage(int index);
  /// Applies the current language's texts to every window.
  void ApplyLanguage();
  /// Puts a folder (made absolute) into the path field, as a folder named on the command
  /// line asks.
  void SetPathField(const QString& folder);

  bool Busy() const { return busy_; }
  const Catalogue& CurrentCatalogue() const { return cat_; }
  /// The node whose list the list view shows (null before the first fill).
  DirNode* ShownDirectory() const { return shown_; }
  TfmStatus* StatusWindow() const { return status_; }
  TfmMessages* MessageWindow() const { return messages_; }
  TBrowseForFolder* BrowseDialog() const { return browse_; }
  TFormHeadline* EntryEditor() const { return editor_; }
  /// The options dialog (made when first opened).
  TFormOptions* OptionsDialog();
  /// The folder of the help pages for the interface language, or "" when none exists.
  std::string HelpIndexPath() const;

  /// Files or folders dropped on the window: a catalogue file is opened, a folder is
  /// scanned (its whole path); only the first item counts.
  void DropPaths(const QList<QUrl>& urls);
  /// Deletes the selected rows from the catalogue (never from the disk).
  void DeleteSelected();
  /// Writes the HTML index of the catalogue to path on a worker thread and waits for it
  /// while the windows stay live. False when it was not written or was stopped.
  bool WriteIndex(const std::string& path);
  /// Writes the preview into the temporary folder and shows it.
  void CreatePreview();
  /// Asks the homepage host in the background whether a newer version exists, when the
  /// setting CheckForUpdates allows; at most once per window. The answer goes to the
  /// status line (and the notice window); one that comes during a job waits for its end.
  void StartUpdateCheck();
  /// The running or finished check (null before StartUpdateCheck sent one).
  TUpdateCheck* UpdateCheck() const { return update_; }
  /// The notice window (null until a newer version was announced).
  TfmUpdate* UpdateWindow() const { return updateWindow_; }
  /// The text of the status line's action field.
  QString StatusAction() const;

  /// The search over the catalogue library above the tree.
  TLibrarySearch* LibrarySearch() const { return search_; }
  /// Opens the catalogue of a library hit (unless it is the one shown, holding the
  /// entry) and selects the entry: its folder in the tree, its row in the list. False
  /// when the catalogue could not be loaded or no longer holds the entry.
  bool ShowLibraryHit(const TLibraryHit& hit);
  /// Brings the library's index up to date on a worker thread with the progress
  /// window; skipped catalogues go to the message window. False when it failed or
  /// was stopped.
  bool UpdateLibrary();

 signals:
  /// A scan has ended and its catalogue is shown.
  void SearchFinished();
  /// A page run has ended.
  void PagesFinished(bool written);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ScanResult;
  void BuildMenus();
  void BuildToolbar();
  void BuildPages();
  void ReadPlacement();
  void StorePlacement();
  void UpdateCommands();
  void UpdateUserMenu();
  void SetStatusInfo(int field, const QString& text);
  void FinishSearch(std::shared_ptr<ScanResult> result);
  void StartJob(TJobProgress* progress);
  /// Runs work on a worker thread with the progress window and returns when it has
  /// ended, the windows live meanwhile; false when it was asked to stop.
  bool RunJob(const std::function<void(TJobProgress& progress)>& work);
  void EndJob();
  void JobProgressChanged();
  void UpdateCheckFinished(const TUpdateOutcome& outcome);
  void FillTree();
  void TreeView1Change();
  void FillList(DirNode* node);
  void ShowSortArrow();
  void RemoveTreeChildren(DirNode* parent, const std::vector<bool>& gone);
  void ListView1ColumnClick(int column);
  void RenewCaption();
  void EntryEdited(const TEObj& e);
  void SaveTypeChosen(const QString& filter);
  /// Empties the views and the catalogue; disposeLater takes the old one apart on a
  /// thread of its own.
  void ClearCatalogue(bool disposeLater = false);
  void ShowHint(const QString& text);
  bool ListHasRows() const;

  // Commands.
  void New2Click();
  void Open2Click();
  void Save2Click();
  void Saveas2Click();
  void HTMLPreviewClick();
  void Help2Click();
  void About1Click();
  void Webpage1Click();
  void UserMenuClick(const std::string& name);
  void NextPage();
  void BrowseClick();
  void EditClick();
  void OptionsClick();

  TProgramStart& start_;
  TWindowErrorBox& box_;
  Catalogue cat_;
  DirNode* shown_ = nullptr;
  bool previewCreated_ = false;
  bool partial_ = false;  ///< the catalogue is of a stopped scan
  std::string loadedFrom_;  ///< the catalogue file the catalogue was loaded from
  bool busy_ = false;
  std::thread worker_;
  std::thread disposer_;  ///< takes apart a catalogue that was replaced
  QPointer<TJobProgress> progress_;
  std::unique_ptr<TSaveCommand> save_;
  TUpdateCheck* update_ = nullptr;
  TfmUpdate* updateWindow_ = nullptr;
  std::unique_ptr<TUpdateOutcome> pendingUpdate_;  ///< came during a job

  TfmStatus* status_ = nullptr;
  TfmMessages* messages_ = nullptr;
  QLineEdit* editPath_ = nullptr;
  QTreeView* tree_ = nullptr;
  QTreeView* list_ = nullptr;
  TFolderTreeModel* treeModel_ = nullptr;
  TEntryListModel* listModel_ = nullptr;
  QTabWidget* pages_ = nullptr;
  TPreviewPage* preview_ = nullptr;
  QLabel* hintLine_ = nullptr;
  TLibrarySearch* search_ = nullptr;
  QLabel* field0_ = nullptr;
  QLabel* field1_ = nullptr;
  QFileDialog* loadDialog_ = nullptr;
  QFileDialog* saveDialog_ = nullptr;
  QMenu* userMenu_ = nullptr;
  QActionGroup* userGroup_ = nullptr;
  QWidget* about_ = nullptr;
  TBrowseForFolder* browse_ = nullptr;
  TFormHeadline* editor_ = nullptr;
  TFormOptions* options_ = nullptr;

  QAction* aNew_ = nullptr;
  QAction* aOpen_ = nullptr;
  QAction* aSave_ = nullptr;
  QAction* aSaveAs_ = nullptr;
  QAction* aHtmlPreview_ = nullptr;
  QAction* aPrint_ = nullptr;
  QAction* aExit_ = nullptr;
  QAction* aEdit_ = nullptr;
  QAction* aDelete_ = nullptr;
  QAction* aOptions_ = nullptr;
  QAction* aRun_ = nullptr;
  QAction* aStop_ = nullptr;
  QAction* aBrowse_ = nullptr;
  QAction* aHelp_ = nullptr;
  QAction* aAbout_ = nullptr;
  QAction* aWebpage_ = nullptr;
  QAction* aEditContext_ = nullptr;
  QAction* aDeleteContext_ = nullptr;
  std::vector<std::pair<QToolButton*, QAction*>> toolActions_;  ///< toolbar button, its command
};

}  // namespace folidex
