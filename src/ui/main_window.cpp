// The main window.
#include "ui/print_preview.h"
#include "ui/main_window.h"
#include "ui/update_check.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_set>
#include <system_error>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QHostAddress>
#include <QToolBar>
#include <QToolButton>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/startup.h"
#include "platform/memory.h"
#include "catalogue/catalogue_file.h"
#include "app/save_command.h"
#include "core/entry_list.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/icons.h"
#include "core/ordered_error_log.h"
#include "core/program_folder.h"
#include "core/scanner.h"
#include "html/create_html.h"
#include "html/icon_images.h"
#include "info/entry_info.h"
#include "localisation/language.h"
#include "localisation/messages.h"
#include "info/media_info.h"
#include "ui/browse_for_folder.h"
#include "ui/catalogue_models.h"
#include "ui/error_box.h"
#include "ui/form_headline.h"
#include "ui/form_options.h"
#include "ui/job_progress.h"
#include "ui/library_search.h"
#include "app/library_run.h"
#include "text/code_page.h"
#include "ui/message_window.h"
#include "ui/preview_page.h"
#include "ui/status_window.h"
#include "ui/window_texts.h"

namespace folidex {

namespace {

// The window's arena limit is set when the window code is loaded (the program loads
// it before it starts a thread; a test links it), ahead of every thread of the
// toolkit and the web engine, which would otherwise fix the allocator's limit first.
const bool kArenasLimited = (LimitAllocatorArenas(), true);

// Column numbers the sort rules use: Name, Size, Date, Description, Info.
constexpr int kColumnNumbers[] = {0, 1, 2, 3, 0};
constexpr const char* kContactMail = "folidex@folidex.example";

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool IsCatalogueFileName(const QString& path) {
  return path.endsWith(".fdx", Qt::CaseInsensitive) && QFileInfo(path).isFile();
}

}  // namespace

struct TMainWindow::ScanResult {
  Catalogue cat;
  std::string header;
  bool stopped = false;
};

TMainWindow::TMainWindow(TProgramStart& start, TWindowErrorBox& box, QWidget* parent)
    : QMainWindow(parent), start_(start), box_(box) {
  setObjectName("MainWindow");
  setMinimumSize(550, 170);
  setAcceptDrops(true);

  BuildMenus();
  BuildToolbar();
  BuildPages();
  status_ = new TfmStatus(this);

  loadDialog_ = new QFileDialog(this);
  loadDialog_->setObjectName("LoadDialog");
  loadDialog_->setOption(QFileDialog::DontUseNativeDialog);
  loadDialog_->setFileMode(QFileDialog::ExistingFile);
  loadDialog_->setAcceptMode(QFileDialog::AcceptOpen);
  loadDialog_->setDefaultSuffix("fdx");
  saveDialog_ = new QFileDialog(this);
  saveDialog_->setObjectName("SaveDialog");
  saveDialog_->setOption(QFileDialog::DontUseNativeDialog);
  saveDialog_->setAcceptMode(QFileDialog::AcceptSave);

  // The about box (TFormInfo): its texts are read with the options dialog's.
  auto* about = new QDialog(this);
  about->setObjectName("FormInfo");
  about->setWindowTitle("Info");
  auto* aboutLayout = new QVBoxLayout(about);
  auto* picture = new QLabel(about);
  picture->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(48, 48));
  aboutLayout->addWidget(picture, 0, Qt::AlignHCenter);
  auto* memo = new QPlainTextEdit(about);
  memo->setObjectName("FormInfoMemo1");
  memo->setReadOnly(true);
  memo->setProperty("dynamicText", true);
  aboutLayout->addWidget(memo);
  auto* close = new QPushButton(about);
  close->setObjectName("FormInfoButton1");
  connect(close, &QPushButton::clicked, about, &QDialog::accept);
  aboutLayout->addWidget(close, 0, Qt::AlignHCenter);
  about->resize(420, 260);
  about_ = about;
  browse_ = new TBrowseForFolder(start_.Sets.General.Path, this);
  editor_ = new TFormHeadline(
      TFormHeadlineContext{start_,
                           [this](const QString& q) {
                             return QMessageBox::question(editor_, editor_->windowTitle(), q) ==
                                    QMessageBox::Yes;
                           },
                           [this](const QString& text) {
                             QMessageBox::critical(editor_, editor_->windowTitle(), text);
                           },
                           [this](TEObj& e) { EntryEdited(e); }},
      this);

  // Messages of a job gather in one window; the latest, shown or only logged, is the
  // progress window's last error.
  messages_ = new TfmMessages(this);
  box_.SetWindow(messages_);
  box_.Listener = [this](const std::string& m) {
    if (status_) status_->ShowError(Q(m));
  };
  start_.Log.SetLastErrorListener([&box = box_](const std::string& m) { box.NoteLastError(m); });

  TSaveContext sctx{cat_, start_.Sets, start_.Messages, start_.Log, box_,
                    [this](const std::string& folder, const std::string& name) -> std::optional<TSaveTarget> {
                      saveDialog_->setDirectory(Q(folder));
                      saveDialog_->selectFile(Q(name));
                      SaveTypeChosen(saveDialog_->selectedNameFilter());
                      if (saveDialog_->exec() != QDialog::Accepted || saveDialog_->selectedFiles().isEmpty())
                        return std::nullopt;
                      TSaveTarget t;
                      t.Path = saveDialog_->selectedFiles().first().toStdString();
                      t.TypeIndex = static_cast<int>(saveDialog_->nameFilters().indexOf(
                                        saveDialog_->selectedNameFilter())) + 1;
                      if (t.TypeIndex < 1) t.TypeIndex = SaveFileTypeOf(t.Path);
                      return t;
                    },
                    [this](const std::string& path) { return WriteIndex(path); },
                    [this](const std::string& text) { SetStatusInfo(1, Q(text)); },
                    QDir::homePath().toStdString(),
                    [this](const std::function<bool(const StopToken* stop)>& write) {
                      bool written = false;
                      const bool whole = RunJob([&](TJobProgress& progress) {
                        written = write(&progress.Token());
                      });
                      return written && whole;
                    }};
  save_ = std::make_unique<TSaveCommand>(std::move(sctx));
  connect(saveDialog_, &QFileDialog::filterSelected, this, &TMainWindow::SaveTypeChosen);

  ApplyLanguage();
  ReadPlacement();
  UpdateUserMenu();
  UpdateCommands();
}

TMainWindow::~TMainWindow() {
  if (worker_.joinable()) {
    Stop();
    worker_.join();
  }
  if (disposer_.joinable()) disposer_.join();
  // The views outlive the catalogue (they go with the window's base): they let go of it
  // first.
  listModel_->SetNode(nullptr);
  treeModel_->SetRoot(nullptr);
  start_.Log.SetLastErrorListener(nullptr);
  box_.Listener = nullptr;
  box_.SetWindow(nullptr);
}

void TMainWindow::BuildMenus() {
  auto action = [this](QMenu* menu, const char* name, const QKeySequence& key,
                       void (TMainWindow::*slot)()) {
    auto* a = new QAction(this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    if (slot) connect(a, &QAction::triggered, this, slot);
    menu->addAction(a);
    return a;
  };
  auto menu = [this](const char* name) {
    auto* m = menuBar()->addMenu(QString());
    m->setObjectName(name);
    // The hint of the last item under the mouse goes when the menu closes.
    connect(m, &QMenu::aboutToHide, this, [this] { ShowHint(QString()); });
    return m;
  };
  QMenu* file = menu("Datei1");
  aNew_ = action(file, "New2", QKeySequence("Ctrl+N"), &TMainWindow::New2Click);
  aOpen_ = action(file, "Open2", QKeySequence("Ctrl+O"), &TMainWindow::Open2Click);
  aSave_ = action(file, "Save2", QKeySequence("Ctrl+S"), &TMainWindow::Save2Click);
  aSaveAs_ = action(file, "Saveas2", QKeySequence("F11"), &TMainWindow::Saveas2Click);
  aHtmlPreview_ = action(file, "HTMLPreview", QKeySequence("F12"), &TMainWindow::HTMLPreviewClick);
  aPrint_ = action(file, "Print2", QKeySequence("Ctrl+P"), nullptr);
  connect(aPrint_, &QAction::triggered, this, [this] { ShowCoverPreview(this, start_, cat_); });
  file->addSeparator();
  aExit_ = action(file, "Exit2", QKeySequence("Alt+F4"), nullptr);
  connect(aExit_, &QAction::triggered, this, &QWidget::close);

  QMenu* edit = menu("Edit1");
  aEdit_ = action(edit, "Edit2", QKeySequence("Ctrl+F2"), &TMainWindow::EditClick);
  aDelete_ = action(edit, "Delete1", QKeySequence(Qt::Key_Delete), &TMainWindow::DeleteSelected);
  // Del deletes only from the list view, never while typing in the path field.
  aDelete_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  edit->addSeparator();
  aOptions_ = action(edit, "Options1", QKeySequence("F6"), &TMainWindow::OptionsClick);

  QMenu* create = menu("Create1");
  aRun_ = action(create, "Run1", QKeySequence("F9"), nullptr);
  connect(aRun_, &QAction::triggered, this, [this] { StartSearch(editPath_->text().toStdString()); });
  aStop_ = action(create, "Stop2", QKeySequence(Qt::Key_Escape), &TMainWindow::Stop);
  aStop_->setShortcutContext(Qt::ApplicationShortcut);

  userMenu_ = menu("UserMenu1");
  userGroup_ = new QActionGroup(this);
  userGroup_->setExclusive(true);

  QMenu* help = menu("Info2");
  aHelp_ = action(help, "Help2", QKeySequence("F1"), &TMainWindow::Help2Click);
  aAbout_ = action(help, "About1", QKeySequence(), &TMainWindow::About1Click);
  aWebpage_ = action(help, "Webpage1", QKeySequence(), &TMainWindow::Webpage1Click);

  aBrowse_ = new QAction(this);
  aBrowse_->setObjectName("BrowseAction");
  aBrowse_->setShortcut(QKeySequence("F5"));
  addAction(aBrowse_);
  connect(aBrowse_, &QAction::triggered, this, &TMainWindow::BrowseClick);

  auto* nextPage = new QShortcut(QKeySequence("Shift+F6"), this);
  connect(nextPage, &QShortcut::activated, this, &TMainWindow::NextPage);
}

void TMainWindow::BuildToolbar() {
  auto* bar = addToolBar(QString());
  bar->setObjectName("Toolbar971");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(16, 16));
  auto button = [this, bar](const char* name, QAction* a, QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setIcon(style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, a, &QAction::trigger);
    connect(a, &QAction::enabledChanged, b, &QToolButton::setEnabled);
    b->setEnabled(a->isEnabled());
    b->installEventFilter(this);
    bar->addWidget(b);
    toolActions_.push_back({b, a});
    return b;
  };
  button("ToolButton1", aRun_, QStyle::SP_MediaPlay);
  button("ToolButton2", aStop_, QStyle::SP_MediaStop);
  editPath_ = new QLineEdit(bar);
  editPath_->setObjectName("EditPath");
  editPath_->setMinimumWidth(120);
  editPath_->installEventFilter(this);
  connect(editPath_, &QLineEdit::returnPressed, aRun_, &QAction::trigger);
  bar->addWidget(editPath_);
  button("ToolButton4", aBrowse_, QStyle::SP_DirOpenIcon);
  button("ToolButton6", aOpen_, QStyle::SP_DialogOpenButton);
  button("ToolButton7", aSave_, QStyle::SP_DialogSaveButton);
  button("ToolButton9", aDelete_, QStyle::SP_TrashIcon);
  button("ToolButton12", aPrint_, QStyle::SP_FileDialogDetailedView);
  button("ToolButton14", aOptions_, QStyle::SP_FileDialogListView);
  button("ToolButton16", aAbout_, QStyle::SP_MessageBoxInformation);
  button("ToolButton17", aHelp_, QStyle::SP_DialogHelpButton);
  button("ToolButton18", aExit_, QStyle::SP_DialogCloseButton);
}

void TMainWindow::BuildPages() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(2);
  // The library search above the tree; its results over the tree and the list, shown
  // while the search field holds a text.
  search_ = new TLibrarySearch(start_.Messages, LibraryIndexPath(start_.Home),
                               LibraryFolders(start_.Home, start_.Sets.IniPath()).front(), this);
  search_->SetSizeFormat(start_.Sets.General.SizeFormat);
  connect(search_, &TLibrarySearch::HitActivated, this, &TMainWindow::ShowLibraryHit);
  connect(search_, &TLibrarySearch::UpdateIndexRequested, this, &TMainWindow::UpdateLibrary);
  layout->addWidget(search_);
  auto* searchSplitter = new QSplitter(Qt::Vertical, central);
  searchSplitter->setObjectName("SearchSplitter");
  searchSplitter->setChildrenCollapsible(false);
  searchSplitter->addWidget(search_->ResultsView());
  auto* splitter = new QSplitter(Qt::Horizontal, searchSplitter);
  splitter->setObjectName("Splitter1");

  tree_ = new QTreeView(splitter);
  tree_->setObjectName("TreeView1");
  treeModel_ = new TFolderTreeModel(tree_);
  tree_->setModel(treeModel_);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  // Long folder names scroll instead of being cut.
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMainWindow::TreeView1Change);

  pages_ = new QTabWidget(splitter);
  pages_->setObjectName("PageControl1");
  auto* files = new QWidget(pages_);
  files->setObjectName("TabSheet1");
  auto* filesLayout = new QVBoxLayout(files);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  list_ = new QTreeView(files);
  list_->setObjectName("ListView1");
  listModel_ = new TEntryListModel(list_);
  listModel_->SetInfoIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  listModel_->SetSizeFormat(start_.Sets.General.SizeFormat);
  list_->setModel(listModel_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  // One row height for all rows: a folder of 100,000 files is laid out without asking
  // each row for its size, and only the rows on screen are ever read.
  list_->setUniformRowHeights(true);
  // Column widths are measured on the first rows only: measuring a thousand rows of five
  // columns held the window for a sixth of a second.
  list_->header()->setResizeContentsPrecision(64);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setDragEnabled(true);
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  list_->setContextMenuPolicy(Qt::ActionsContextMenu);
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(false);
  list_->installEventFilter(this);
  // Del acts while the list view has the focus; the action sits on the page, not on the
  // list view, whose actions are its context menu (Edit, Delete).
  files->addAction(aDelete_);
  aEditContext_ = new QAction(list_);
  aEditContext_->setObjectName("Edit3");
  connect(aEditContext_, &QAction::triggered, this, &TMainWindow::EditClick);
  aDeleteContext_ = new QAction(list_);
  aDeleteContext_->setObjectName("Delete3");
  connect(aDeleteContext_, &QAction::triggered, this, &TMainWindow::DeleteSelected);
  list_->addAction(aEditContext_);
  list_->addAction(aDeleteContext_);
  connect(list_->header(), &QHeaderView::sectionClicked, this, &TMainWindow::ListView1ColumnClick);
  connect(list_, &QTreeView::activated, this, [this] {
    if (aEdit_->isEnabled()) aEdit_->trigger();
  });
  filesLayout->addWidget(list_);
  pages_->addTab(files, QString());

  preview_ = new TPreviewPage(pages_);
  preview_->setObjectName("TabSheet2");
  preview_->OnReload = [this] {
    previewCreated_ = false;
    CreatePreview();
  };
  preview_->OnExternal = [this] { HTMLPreviewClick(); };
  pages_->addTab(preview_, QString());
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 1 && !cat_.Empty() && !previewCreated_) CreatePreview();
  });

  splitter->addWidget(tree_);
  splitter->addWidget(pages_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 560});
  searchSplitter->addWidget(splitter);
  searchSplitter->setStretchFactor(0, 2);
  searchSplitter->setStretchFactor(1, 3);
  layout->addWidget(searchSplitter, 1);

  hintLine_ = new QLabel(central);
  hintLine_->setObjectName("lblInfo");
  hintLine_->setTextFormat(Qt::PlainText);
  hintLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(hintLine_);
  setCentralWidget(central);

  field0_ = new QLabel("0", this);
  field0_->setObjectName("StatusBarPanelsItems[0]");
  field0_->setProperty("dynamicText", true);
  field0_->setMinimumWidth(50);
  field1_ = new QLabel(this);
  field1_->setObjectName("StatusBarPanelsItems[1]");
  field1_->setTextFormat(Qt::PlainText);
  statusBar()->setObjectName("StatusBar");
  statusBar()->addWidget(field0_);
  statusBar()->addWidget(field1_, 1);
  // Hints go to the hint line, not over the status fields.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& m) {
    // m is the status bar's own text, which clearMessage empties: keep a copy.
    const QString text = m;
    if (!text.isEmpty()) statusBar()->clearMessage();
    ShowHint(text);
  });
}

void TMainWindow::ShowHint(const QString& text) {
  hintLine_->setText(text.isEmpty() ? hintLine_->property("restText").toString() : text);
}

void TMainWindow::ApplyLanguage() {
  ApplyWindowTexts(*this, "MainWindow", start_.Language);
  ApplyWindowTexts(*status_, "fmStatus", start_.Language);
  ApplyWindowTexts(*about_, "FormInfo", start_.Language);
  ApplyWindowTexts(*browse_, "Browse", start_.Language);
  ApplyWindowTexts(*editor_, "FormHeadline", start_.Language);
  ApplyWindowTexts(*messages_, "fmMessages", start_.Language);
  messages_->RenewCount();
  QApplication::setFont(font());
  hintLine_->setProperty("restText", hintLine_->text());
  // A menu item says what its toolbar button says.
  for (auto& [button, a] : toolActions_) a->setStatusTip(button->statusTip());
  // The context menu carries no hints of its own.
  field1_->setText(Q(start_.Messages.Get("SOk")));
  search_->SetSizeFormat(start_.Sets.General.SizeFormat);
  search_->ApplyLanguage();
  RenewCaption();
}

void TMainWindow::BrowseClick() {
  if (busy_) return;
  browse_->FillHistory();
  browse_->SetPath(editPath_->text());
  if (browse_->exec() == QDialog::Accepted && !browse_->Path().isEmpty())
    editPath_->setText(browse_->Path());
}

void TMainWindow::EditClick() {
  if (busy_ || !shown_) return;
  const QModelIndex row = list_->currentIndex();
  if (!row.isValid()) return;
  editor_->SetRows(list_, row.row());
  editor_->exec();
}

TFormOptions* TMainWindow::OptionsDialog() {
  if (options_) return options_;
  TFormOptionsContext ctx{start_, QCoreApplication::applicationFilePath().toStdString(),
                          [this] { return editPath_->text().toStdString(); },
                          [this](int32_t order) {
                            if (order == kDefaultOrder || !shown_ || !shown_->Entries) return;
                            Sort(*shown_->Entries, order);
                            FillList(shown_);
                          },
                          [this] { ApplyLanguage(); },
                          [this] { UpdateUserMenu(); },
                          [this] { previewCreated_ = false; }};
  options_ = new TFormOptions(std::move(ctx), this);
  return options_;
}

void TMainWindow::OptionsClick() {
  if (busy_) return;
  if (OptionsDialog()->exec() != QDialog::Accepted) return;
  // The size format and the headline may have changed.
  if (shown_) FillList(shown_);
  search_->SetSizeFormat(start_.Sets.General.SizeFormat);
  RenewCaption();
}

void TMainWindow::SwitchLanguage(int index) {
  start_.Language.Apply(index, start_.Messages);
  ApplyLanguage();
  if (shown_) FillList(shown_);
}

void TMainWindow::ReadPlacement() {
  const GeneralSettings& g = start_.Sets.General;
  const GeneralSettings unplaced;
  const QScreen* primary = QGuiApplication::primaryScreen();
  const QRect avail = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
  // The placement the settings hold before the window was ever closed: a window of a
  // good size in the middle of the screen instead of a small one in its corner.
  const bool firstStart = g.XPos == unplaced.XPos && g.YPos == unplaced.YPos &&
                          g.Width == unplaced.Width && g.Height == unplaced.Height;
  if (firstStart || g.Width <= 0 || g.Height <= 0) {
    QSize size(std::max(avail.width() * 3 / 4, 800), std::max(avail.height() * 3 / 4, 560));
    size = size.boundedTo(avail.size()).expandedTo(QSize(550, 170));
    resize(size);
    move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
  } else {
    QRect r(g.XPos, g.YPos, std::max(g.Width, 550), std::max(g.Height, 170));
    // A window stored on a screen that is gone comes back onto the primary screen.
    if (!QGuiApplication::screenAt(r.center())) r.moveCenter(avail.center());
    setGeometry(r);
  }
  if (g.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  pages_->setCurrentIndex(g.ActivePage == 1 ? 1 : 0);
  editPath_->setText(Q(g.LastPath));
}

void TMainWindow::SaveTypeChosen(const QString& filter) {
  // A name typed without an extension gets the chosen type's, before the dialog asks
  // about overwriting.
  const int index = static_cast<int>(saveDialog_->nameFilters().indexOf(filter)) + 1;
  saveDialog_->setDefaultSuffix(SaveFileExtension(index < 1 ? kSaveHtml : index));
}

void TMainWindow::SetPathField(const QString& folder) {
  editPath_->setText(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

void TMainWindow::StorePlacement() {
  GeneralSettings& g = start_.Sets.General;
  g.Maximized = isMaximized();
  const QRect r = isMaximized() ? normalGeometry() : geometry();
  g.XPos = r.x();
  g.YPos = r.y();
  g.Width = r.width();
  g.Height = r.height();
  g.ActivePage = pages_->currentIndex();
  g.LastPath = editPath_->text().toStdString();
  g.AutoCloseStatus = status_->AutoClose();
}

void TMainWindow::UpdateCommands() {
  const bool idle = !busy_;
  const bool hasCat = !cat_.Empty();
  for (QAction* a : {aNew_, aOpen_, aRun_}) a->setEnabled(idle);
  for (QAction* a : {aSave_, aSaveAs_, aHtmlPreview_, aDelete_, aDeleteContext_})
    a->setEnabled(idle && hasCat);
  aPrint_->setEnabled(idle && hasCat);
  aOptions_->setEnabled(idle);
  for (QAction* a : {aEdit_, aEditContext_}) a->setEnabled(idle && hasCat);
  aBrowse_->setEnabled(idle);
  aStop_->setEnabled(true);
  userMenu_->setEnabled(idle);
  tree_->setEnabled(idle);
  list_->setEnabled(idle);
  list_->setDragEnabled(idle);
}

void TMainWindow::UpdateUserMenu() {
  userMenu_->clear();
  for (QAction* a : userGroup_->actions()) userGroup_->removeAction(a);
  for (const TUserMenuItem& item : start_.Sets.UserMenu()) {
    auto* a = userMenu_->addAction(Q(item.Caption));
    a->setCheckable(true);
    a->setChecked(item.Checked);
    if (!item.ShortCut.empty()) a->setShortcut(QKeySequence(Q(item.ShortCut)));
    userGroup_->addAction(a);
    const std::string name = item.Caption;
    connect(a, &QAction::triggered, this, [this, name] { UserMenuClick(name); });
  }
}

void TMainWindow::UserMenuClick(const std::string& name) {
  if (busy_ || !start_.Sets.ChooseSet(name)) return;
  UpdateUserMenu();
  hintLine_->setText(Q("-> " + name));
}

void TMainWindow::SetStatusInfo(int field, const QString& text) {
  if (field == 0) {
    field0_->setText(text);
  } else {
    field1_->setText(text);
    status_->SetAction(text);
  }
}

void TMainWindow::ClearCatalogue(bool disposeLater) {
  // The views let go of the catalogue before it goes.
  listModel_->SetNode(nullptr);
  treeModel_->SetRoot(nullptr);
  shown_ = nullptr;
  if (disposeLater) {
    // A catalogue of a million entries takes a while to take apart: a thread of its own
    // does it while the window goes on.
    if (disposer_.joinable()) disposer_.join();
    auto old = std::make_shared<Catalogue>(std::move(cat_));
    try {
      disposer_ = std::thread([old = std::move(old)]() mutable { old.reset(); });
    } catch (const std::system_error&) {
      // No thread to be had: the old catalogue goes here and now.
    }
  }
  cat_ = Catalogue{};
  loadedFrom_.clear();
  partial_ = false;
  previewCreated_ = false;
}

void TMainWindow::StartSearch(const std::string& path) {
  if (busy_) return;
  if (!IsDirectory(path)) {
    start_.Log.ReportShown(start_.Messages, "SFolderNotFound", path);
    return;
  }
  editPath_->setText(Q(path));
  // A large old catalogue takes a while to take apart: a thread of its own does it while
  // the new scan runs, and the scan's result waits for it before it is shown.
  auto old = std::make_shared<Catalogue>(std::move(cat_));
  ClearCatalogue();
  save_->Forget();
  setWindowTitle(Q(std::string(kProgramName) + " " + kProgramVersion));
  auto* progress = new TJobProgress(start_.Messages, this);
  StartJob(progress);

  TProgramStart& st = start_;
  worker_ = std::thread([this, &st, path, progress, old]() mutable {
    std::thread disposer;
    try {
      disposer = std::thread([old = std::move(old)]() mutable { old.reset(); });
    } catch (const std::system_error&) {
      // No thread to be had: the old catalogue went with the closure, here and now.
    }
    auto result = std::make_shared<ScanResult>();
    TOrderedErrorLog scanLog(st.Log);
    std::unique_ptr<EntryInfoSearch> info;
    // Picture headers, MP3 tags and archive descriptions, as the batch run reads them.
    TMediaReaders media(st.Sets.Options, st.Sets.General, st.Messages, scanLog,
                        st.RunSession.TempFolder);
    if (st.Sets.General.SearchDescriptions)
      info = std::make_unique<TEntryInfoSearch>(st.Sets.Options, st.Sets.General, st.Messages, scanLog,
                                                media.Hooks());
    ScanContext ctx{st.RunSession, st.Sets.Options, st.Sets.General, st.Messages, scanLog,
                    progress, info.get(), &scanLog};
    ctx.stop = &progress->Token();
    ctx.makeInfo = MediaSearchMaker(st.Sets.Options, st.Sets.General, st.Messages, scanLog,
                                    st.RunSession.TempFolder, {});
    ctx.setName = st.Sets.CurrentSet();
    TScanner scanner(ctx);
    result->cat = scanner.Scan(path);
    if (st.Sets.General.Dir2Head) result->header = result->cat.Headline;
    result->stopped = progress->StopAsked();
    info.reset();
    if (disposer.joinable()) disposer.join();
    QMetaObject::invokeMethod(this, [this, result] { FinishSearch(result); }, Qt::QueuedConnection);
  });
}

void TMainWindow::StartJob(TJobProgress* progress) {
  busy_ = true;
  box_.BeginJob();
  progress_ = progress;
  connect(progress, &TJobProgress::Changed, this, &TMainWindow::JobProgressChanged);
  status_->SetAutoClose(start_.Sets.General.AutoCloseStatus);
  status_->StartRun(progress, [this] { Stop(); });
  UpdateCommands();
}

void TMainWindow::JobProgressChanged() {
  if (!progress_) return;
  TProgressSnapshot s = progress_->Snapshot();
  if (!s.Count.empty()) field0_->setText(Q(s.Count));
  if (!s.Action.empty()) field1_->setText(Q(s.Action));
}

void TMainWindow::EndJob() {
  if (worker_.joinable()) worker_.join();
  box_.EndJob();
  JobProgressChanged();
  start_.Sets.General.AutoCloseStatus = status_->AutoClose();
  status_->Finish();
  if (progress_) progress_->deleteLater();
  progress_ = nullptr;
  busy_ = false;
  UpdateCommands();
  // An update answer that came during the job is shown once the job's own results are.
  if (pendingUpdate_)
    QTimer::singleShot(0, this, [this] {
      if (busy_ || !pendingUpdate_) return;
      auto outcome = std::move(pendingUpdate_);
      UpdateCheckFinished(*outcome);
    });
}

void TMainWindow::FinishSearch(std::shared_ptr<ScanResult> result) {
  EndJob();
  if (!result->header.empty()) start_.Sets.Options.Header = result->header;
  cat_ = std::move(result->cat);
  partial_ = result->stopped;
  FillTree();
  RenewCaption();
  UpdateCommands();
  if (pages_->currentIndex() == 1) CreatePreview();
  emit SearchFinished();
}

void TMainWindow::Stop() {
  // Only a running job has a token to stop; a new job brings a token of its own.
  if (progress_) progress_->RequestStop();
}

bool TMainWindow::OpenCatalogue(const std::string& path) {
  if (busy_) return false;
  SetStatusInfo(1, Q(start_.Messages.Get("SLoad")));
  // The file is read on a worker thread while the window shows the old catalogue;
  // the commands that could change the settings the loader sets are disabled meanwhile.
  Catalogue loaded;
  TLoadContext lctx{start_.RunSession, start_.Sets, start_.Messages, start_.Log, box_};
  RunJob([&](TJobProgress& progress) {
    lctx.stop = &progress.Token();
    LoadAll(path, loaded, lctx);
  });
  if (!loaded.Root) {
    SetStatusInfo(1, Q(start_.Messages.Get("SOk")));
    return false;
  }
  ClearCatalogue(/*disposeLater=*/true);
  cat_ = std::move(loaded);
  loadedFrom_ = path;
  save_->Forget();
  editPath_->setText(Q(cat_.StartPath));
  FillTree();
  RenewCaption();
  UpdateUserMenu();
  UpdateCommands();
  SetStatusInfo(1, Q(start_.Messages.Get("SLoadFDX")));
  if (pages_->currentIndex() == 1) CreatePreview();
  return true;
}

void TMainWindow::FillTree() {
  listModel_->SetNode(nullptr);
  treeModel_->SetRoot(cat_.Root.get());
  if (!cat_.Root) return;
  const QModelIndex root = treeModel_->index(0, 0);
  tree_->expand(root);
  tree_->setCurrentIndex(root);
}

void TMainWindow::TreeView1Change() {
  FillList(TFolderTreeModel::NodeOf(tree_->currentIndex()));
}

void TMainWindow::FillList(DirNode* node) {
  SetStatusInfo(1, Q(start_.Messages.Get("SUpdateList")));
  // A node without a list (below the search depth) shows no rows and keeps the shown
  // directory as it was.
  listModel_->SetSizeFormat(start_.Sets.General.SizeFormat);
  listModel_->SetNode(node && node->Entries ? node : nullptr);
  if (node && node->Entries) {
    shown_ = node;
    SetStatusInfo(0, QString::number(listModel_->rowCount()));
    // Column widths from the rows on screen and a bounded number of others, so a
    // folder of any size is shown at once.
    for (int c = 0; c < TEntryListModel::kColumns; ++c) list_->resizeColumnToContents(c);
    ShowSortArrow();
  }
  SetStatusInfo(1, Q(start_.Messages.Get("SOk")));
}

void TMainWindow::ShowSortArrow() {
  // The header's arrow shows the order the rows are in: names, size or date.
  const int32_t order = shown_ && shown_->Entries ? shown_->Entries->SortedBy : TEObjList::kUnsorted;
  QHeaderView* header = list_->header();
  if (order >= kNamesAscending && order <= kDateDescending) {
    header->setSortIndicator(order / 2, order % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
  } else {
    header->setSortIndicatorShown(false);
  }
}

void TMainWindow::ListView1ColumnClick(int column) {
  if (busy_ || column < 0 || column > 4) return;
  int32_t order = start_.RunSession.CurrentItemOrder;
  if (!ColumnClickOrder(kColumnNumbers[column], start_.Sets.Options.ItemOrder, order)) return;
  start_.RunSession.CurrentItemOrder = order;
  DirNode* node = TFolderTreeModel::NodeOf(tree_->currentIndex());
  if (node && node->Entries && listModel_->Node() == node) {
    listModel_->SortList(order);
    ShowSortArrow();
  }
}

bool TMainWindow::ListHasRows() const { return listModel_->rowCount() > 0; }

void TMainWindow::DeleteSelected() {
  if (busy_ || !shown_ || !shown_->Entries || listModel_->Node() != shown_) return;
  // The selected rows from the selection's ranges: one pass over what is selected
  // (selectedRows and clear() cost the square of the number of ranges when thousands
  // of single rows are selected). The model's reset below drops the selection.
  std::vector<size_t> positions;
  for (const QItemSelectionRange& range : list_->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      positions.push_back(listModel_->PositionOf(row));
  if (positions.empty()) return;
  std::vector<bool> childGone;
  listModel_->BeginChange();
  const size_t deleted = DeleteListEntries(*shown_, positions, childGone);
  listModel_->EndChange();
  // The subfolders' nodes go with their lists and entries.
  RemoveTreeChildren(shown_, childGone);
  if (deleted == 0) return;
  RenewCaption();
  SetStatusInfo(0, QString::number(listModel_->rowCount()));
  SetStatusInfo(1, Q(start_.Messages.Get("SItemDel")));
}

void TMainWindow::RemoveTreeChildren(DirNode* parent, const std::vector<bool>& gone) {
  if (std::find(gone.begin(), gone.end(), true) == gone.end()) return;
  // The folders open in the tree stay open and the shown folder stays current, also
  // when the tree model has to be reset.
  std::vector<DirNode*> open, todo{treeModel_->Root()};
  while (!todo.empty()) {
    DirNode* n = todo.back();
    todo.pop_back();
    if (!tree_->isExpanded(treeModel_->IndexOf(n))) continue;
    open.push_back(n);
    for (auto& c : n->Children) todo.push_back(c.get());
  }
  const DirNode* current = TFolderTreeModel::NodeOf(tree_->currentIndex());
  if (!treeModel_->RemoveChildren(parent, gone)) return;
  // Reset: the removed nodes are gone, so only nodes still in the tree are looked up.
  std::unordered_set<const DirNode*> alive;
  treeModel_->Root()->ForEachPreOrder([&](DirNode& n) { alive.insert(&n); });
  for (DirNode* n : open)
    if (alive.count(n)) tree_->expand(treeModel_->IndexOf(n));
  if (current && alive.count(current)) tree_->setCurrentIndex(treeModel_->IndexOf(current));
}

void TMainWindow::EntryEdited(const TEObj& e) {
  // The edited row keeps its state mark in step with its (possibly new) source.
  listModel_->EntryChanged(&e);
  RenewCaption();
}

void TMainWindow::RenewCaption() {
  // Built from its parts, so a path holding "(" cannot break it. The size beside the
  // start folder's name is the start folder's own, whichever folder the list shows.
  std::string caption = std::string(kProgramName) + " " + kProgramVersion;
  if (cat_.Root && cat_.Root->Entries && cat_.Root->Entries->Count() > 0) {
    std::string path = cat_.StartPath;
    if (path.empty() || path.back() != cat_.Separator) path += cat_.Separator;
    caption += " [" + path + " (" +
               SizeText((*cat_.Root->Entries)[0]->Size, start_.Sets.General.SizeFormat) + ")]";
  }
  if (partial_) caption += " " + WindowMessage(*this, "SScanStopped", "(stopped: incomplete)");
  setWindowTitle(Q(caption));
}

bool TMainWindow::RunJob(const std::function<void(TJobProgress& progress)>& work) {
  auto* progress = new TJobProgress(start_.Messages, this);
  StartJob(progress);
  QEventLoop loop;
  worker_ = std::thread([progress, &work, &loop] {
    work(*progress);
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  const bool stopped = progress->StopAsked();
  EndJob();
  return !stopped;
}

bool TMainWindow::WriteIndex(const std::string& path) {
  if (busy_ || cat_.Empty()) return false;
  bool written = false;
  TProgramStart& st = start_;
  const bool whole = RunJob([&](TJobProgress& progress) {
    HtmlContext hctx{st.RunSession, st.Sets.Options, st.Sets.General, st.Messages, st.Log,
                     &progress, st.TemplateDirs, cat_.StartPath};
    hctx.stop = &progress.Token();
    written = CreateHTML(cat_, path, hctx);
  });
  written = written && whole;
  // Field 0 counts the rows again, not the last percentage of the run.
  SetStatusInfo(0, QString::number(listModel_->rowCount()));
  emit PagesFinished(written);
  return written;
}

void TMainWindow::CreatePreview() {
  if (!ListHasRows() || start_.RunSession.TempFolder.empty()) return;
  const std::string index = start_.RunSession.TempFolder + "/index.html";
  if (!WriteIndex(index)) return;
  preview_->ShowFile(Q(index));
  previewCreated_ = true;
}

void TMainWindow::NextPage() {
  pages_->setCurrentIndex(pages_->currentIndex() == 0 ? 1 : 0);
}

void TMainWindow::New2Click() { listModel_->SetNode(nullptr); }

void TMainWindow::Open2Click() {
  if (busy_) return;
  if (loadDialog_->exec() != QDialog::Accepted || loadDialog_->selectedFiles().isEmpty()) return;
  OpenCatalogue(loadDialog_->selectedFiles().first().toStdString());
}

void TMainWindow::Save2Click() {
  if (!busy_) save_->Save();
}

void TMainWindow::Saveas2Click() {
  if (!busy_) save_->SaveAs();
}

void TMainWindow::HTMLPreviewClick() {
  if (busy_ || !ListHasRows() || start_.RunSession.TempFolder.empty()) return;
  const std::string index = start_.RunSession.TempFolder + "/index.html";
  if (!WriteIndex(index)) return;
  const GeneralSettings& g = start_.Sets.General;
  if (g.StandardBrowser) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(index)));
  } else if (!g.Browser.empty() && IsRegularFile(g.Browser)) {
    // The program and the file as separate arguments: no shell sees the path.
    QProcess::startDetached(Q(g.Browser), {Q(index)});
  }
}

std::string TMainWindow::HelpIndexPath() const {
  for (const std::string& dir : DataFolders(start_.Home, start_.Shipped, "help")) {
    std::string page = dir + "/" + start_.Language.HelpFolderName() + "/index.html";
    if (IsRegularFile(page)) return page;
  }
  return "";
}

void TMainWindow::Help2Click() {
  std::string page = HelpIndexPath();
  if (!page.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(Q(page)));
}

void TMainWindow::About1Click() {
  auto* memo = about_->findChild<QPlainTextEdit*>("FormInfoMemo1");
  QString text = memo->property("linesText").toString();
  text = Q(FormatMessage(text.toStdString(), kContactMail));
  text = Q(FormatMessage(text.toStdString(), start_.Sets.General.Homepage));
  // The first line names the program and its version.
  QStringList lines = text.split('\n');
  if (!lines.isEmpty()) lines[0] = Q(std::string(kProgramName) + " " + kProgramVersion);
  memo->setPlainText(lines.join('\n'));
  static_cast<QDialog*>(about_)->exec();
}

QString TMainWindow::StatusAction() const { return field1_->text(); }

bool TMainWindow::ShowLibraryHit(const TLibraryHit& hit) {
  if (busy_) return false;
  DirNode* node = nullptr;
  TEObj* entry = nullptr;
  // The catalogue shown is used as it is when it came from that file and still holds
  // the entry; otherwise the file is loaded (on a worker thread, as Open loads it).
  if (loadedFrom_ != hit.CatalogueFile || !LocateLibraryEntry(cat_, hit.Path, node, entry)) {
    if (!OpenCatalogue(hit.CatalogueFile)) return false;
    if (!LocateLibraryEntry(cat_, hit.Path, node, entry)) {
      SetStatusInfo(1, Q(FormatMessage(
                          WindowMessage(*this, "SSearchEntryGone",
                                        "%s is no longer in its catalogue: update the index."),
                          hit.Path)));
      return false;
    }
  }
  const QModelIndex folder = treeModel_->IndexOf(node);
  for (QModelIndex up = folder.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->setCurrentIndex(folder);  // fills the list
  tree_->scrollTo(folder);
  if (listModel_->Node() != node) FillList(node);
  for (int row = 0; row < listModel_->rowCount(); ++row) {
    if (listModel_->EntryAt(row) != entry) continue;
    const QModelIndex index = listModel_->index(row, 0);
    list_->setCurrentIndex(index);
    list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    list_->scrollTo(index);
    break;
  }
  pages_->setCurrentIndex(0);
  list_->setFocus();
  return true;
}

bool TMainWindow::UpdateLibrary() {
  if (busy_) return false;
  const std::string indexPath = LibraryIndexPath(start_.Home);
  const std::vector<std::string> folders = LibraryFolders(start_.Home, start_.Sets.IniPath());
  const TCodePage ansi(start_.Sets.General.ANSICodePage);
  TLibraryUpdateOutcome outcome;
  RunJob([&](TJobProgress& progress) {
    outcome = UpdateLibraryIndex(indexPath, folders, ansi, progress);
  });
  const MessageTable& m = start_.Messages;
  for (const TLibraryChange& c : outcome.Report.Changes)
    if (c.Change == TLibraryChange::kSkipped)
      box_.WriteErrorLog(m.Format("SLibrarySkipped", {c.File, LibrarySkipReason(c, m)}));
  std::string status;
  if (!outcome.Ok && !outcome.Stopped) {
    status = m.Format("SLibraryIndexUnusable", {indexPath, outcome.Error});
    box_.WriteErrorLog(status);
  } else if (outcome.Stopped) {
    status = m.Get("SLibraryStopped");
  } else {
    status = m.Format("SLibrarySummary", {std::to_string(outcome.Catalogues),
                                          std::to_string(outcome.Entries),
                                          std::to_string(outcome.Report.Unchanged)});
  }
  SetStatusInfo(1, Q(status));
  search_->Refresh();
  return outcome.Ok && !outcome.Stopped;
}

// A variable of the environment, "" when unset.
static std::string EnvironmentText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void TMainWindow::StartUpdateCheck() {
  if (update_ || !start_.Sets.General.CheckForUpdates) return;
  const TUpdateState state = ReadUpdateState(UpdateStatePath(EnvironmentText("XDG_CONFIG_HOME"),
                                                             EnvironmentText("HOME")));
  const QUrl url = UpdateRequestUrl(start_.Sets.General.Homepage, kProgramVersion, state.Id,
                                    SystemLanguageId());
  SetStatusInfo(1, Q(start_.Messages.Get("SInetCheckUpdate")));
  // A host on this machine (a local mirror) needs no network; any other one does.
  const bool local = QHostAddress(url.host()).isLoopback() || url.host() == "localhost";
  if (!url.isValid() || (!local && !HasNetworkAddress())) {
    SetStatusInfo(1, Q(start_.Messages.Get("SInetNotConnected")));
    return;
  }
  update_ = new TUpdateCheck(this);
  connect(update_, &TUpdateCheck::Finished, this, [this](const TUpdateOutcome& outcome) {
    if (busy_) {
      pendingUpdate_ = std::make_unique<TUpdateOutcome>(outcome);
      return;
    }
    UpdateCheckFinished(outcome);
  });
  update_->Start(url, kProgramVersion);
}

void TMainWindow::UpdateCheckFinished(const TUpdateOutcome& outcome) {
  const std::string statePath = UpdateStatePath(EnvironmentText("XDG_CONFIG_HOME"),
                                                EnvironmentText("HOME"));
  if (outcome.Result == TUpdateOutcome::Failed) {
    // A failed check is no reason to interrupt the user: the status line and the log.
    const std::string text = start_.Messages.Format("SInetUpdateFailed", outcome.Error);
    SetStatusInfo(1, Q(text));
    if (start_.Log.Logging()) start_.Log.WriteErrorLog(text);
    return;
  }
  if (outcome.Result == TUpdateOutcome::Current) {
    SetStatusInfo(1, Q(start_.Messages.Get("SInetNoUpdate")));
    return;
  }
  TUpdateState state = ReadUpdateState(statePath);
  state.Id = outcome.Reply.Id;
  std::string error;
  if (!WriteUpdateState(statePath, state, &error) && start_.Log.Logging())
    start_.Log.WriteErrorLog(error);
  SetStatusInfo(1, Q(start_.Messages.Get("SInetNewUpdate")));
  if (state.NoInfo) return;
  if (!updateWindow_) {
    updateWindow_ = new TfmUpdate(this);
    connect(updateWindow_, &TfmUpdate::VisitHomepage, this, &TMainWindow::Webpage1Click);
    connect(updateWindow_, &QDialog::finished, this, [this, statePath] {
      if (!updateWindow_->DontShowAgain()) return;
      TUpdateState now = ReadUpdateState(statePath);
      now.NoInfo = true;
      std::string why;
      if (!WriteUpdateState(statePath, now, &why)) box_.ShowError(why);
    });
  }
  ApplyWindowTexts(*updateWindow_, "fmUpdate", start_.Language);
  updateWindow_->SetOffer(updateWindow_->VersionLabel()->text(), Q(*outcome.Reply.ProgramVersion),
                          Q(UpdateInfoText(outcome.Reply, start_.Language.InterfaceLanguage())));
  // Centred on the main window; modal to it without blocking the caller.
  updateWindow_->move(geometry().center() - updateWindow_->rect().center());
  updateWindow_->open();
}

void TMainWindow::Webpage1Click() {
  QDesktopServices::openUrl(QUrl(Q(start_.Sets.General.Homepage)));
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && aEdit_->isEnabled()) {
      aEdit_->trigger();
      return true;
    }
  }
  if (event->type() == QEvent::Enter) {
    if (auto* w = qobject_cast<QWidget*>(watched); w && !w->statusTip().isEmpty()) ShowHint(w->statusTip());
  } else if (event->type() == QEvent::Leave) {
    ShowHint(QString());
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!busy_ && event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
      event->mimeData()->urls().first().isLocalFile())
    event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  if (busy_ || !event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  DropPaths(event->mimeData()->urls());
}

void TMainWindow::DropPaths(const QList<QUrl>& urls) {
  if (busy_ || urls.isEmpty() || !urls.first().isLocalFile()) return;
  const QString path = urls.first().toLocalFile();
  if (IsCatalogueFileName(path)) {
    OpenCatalogue(path.toStdString());
  } else if (QFileInfo(path).isDir()) {
    // The whole path, however long: a cut path would scan another folder.
    editPath_->setText(path);
    StartSearch(path.toStdString());
  }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (worker_.joinable()) {
    // Stop the running operation and wait for it: its tree and this window go together.
    Stop();
    worker_.join();
  }
  StorePlacement();
  if (start_.Sets.General.AutoSave)
    start_.Sets.StoreAtExit();
  else
    start_.Sets.StoreMainOptions();
  status_->close();
  event->accept();
}

}  // namespace folidex
