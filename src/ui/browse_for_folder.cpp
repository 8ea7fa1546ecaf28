// The folder browser.
#include "ui/browse_for_folder.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace folidex {

// history stays sorted by byte order: duplicates are refused first, and upper_bound inserts path
// where it keeps the order.
bool AddToFolderHistory(std::vector<std::string>& history, const std::string& path,
                        size_t limit) {
  if (path.empty()) return false;
  if (std::find(history.begin(), history.end(), path) != history.end()) return false;
  history.insert(std::upper_bound(history.begin(), history.end(), path), path);
  // The oldest-looking entries go first, but never the folder that was just opened.
  while (history.size() > limit) {
    auto victim = history.begin();
    if (*victim == path) ++victim;
    history.erase(victim);
  }
  return true;
}

namespace {

// File systems that hold user data: real block devices, network shares, and the
// places removable media are mounted under.
bool IsUserVolume(const QStorageInfo& s) {
  if (!s.isValid() || !s.isReady()) return false;
  const QString root = s.rootPath();
  // The root file system is always listed.
  if (root == "/") return true;
  // System mount points are skipped, except removable media under /run/media/, which lies inside
  // /run.
  for (const char* skip : {"/proc", "/sys", "/dev", "/run", "/boot", "/snap"})
    if (root == skip || root.startsWith(QString(skip) + '/'))
      return root.startsWith("/run/media/");
  const QByteArray dev = s.device();
  // Any other mount counts when its device is under /dev/, contains ':' as host:path shares do, or
  // starts with "//" as SMB shares do.
  return dev.startsWith("/dev/") || dev.contains(':') || dev.startsWith("//");
}

}  // namespace

TBrowseForFolder::TBrowseForFolder(std::vector<std::string>& history, QWidget* parent)
    : QDialog(parent), history_(history) {
  setObjectName("Browse");
  setWindowTitle("Browse for Folder");
  setModal(true);

  pathLine_ = new QLineEdit(this);
  pathLine_->setObjectName("PathLine");
  pathLine_->setReadOnly(true);

  places_ = new QListWidget(this);
  places_->setObjectName("PlacesList");
  places_->setMaximumWidth(170);
  // Each place keeps its path in UserRole, so a click goes through SetPath exactly as a history
  // pick does.
  auto addPlace = [this](const QString& label, const QString& path) {
    auto* item = new QListWidgetItem(label, places_);
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
  };
  addPlace(QDir::homePath(), QDir::homePath());
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    if (!IsUserVolume(s)) continue;
    const QString name = s.displayName();
    // The root path is added in parentheses only when it differs from the display name.
    addPlace(name == s.rootPath() ? name : name + " (" + s.rootPath() + ")", s.rootPath());
  }
  connect(places_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { SetPath(item->data(Qt::UserRole).toString()); });

  model_ = new QFileSystemModel(this);
  // Only folders, hidden ones included, are listed. Files never appear in the tree.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  model_->setReadOnly(true);
  model_->setRootPath("/");
  tree_ = new QTreeView(this);
  tree_->setObjectName("FolderTree");
  tree_->setModel(model_);
  // The parent of "/" is the model's invisible top, so "/" itself shows as a top-level row.
  tree_->setRootIndex(model_->index("/").parent());
  // Only the name column is kept; the size, type and date columns are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->header()->hide();
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // FolderSelected hangs on both currentChanged and selectionChanged, because a path is shown only
  // when the current row is also selected.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TBrowseForFolder::FolderSelected);
  // The folders above the chosen one are read in the background: each one read moves
  // the rows below it, so the chosen folder is brought back into view, until the user
  // picks another.
  // The model sorts the rows it read a moment later, so the view follows once the
  // event loop has seen that too.
  auto follow = [this] {
    if (!chosen_.isEmpty()) QTimer::singleShot(0, this, &TBrowseForFolder::ScrollToChosen);
  };
  connect(model_, &QFileSystemModel::directoryLoaded, this, follow);
  connect(model_, &QFileSystemModel::layoutChanged, this, follow);
  connect(model_, &QFileSystemModel::rowsInserted, this, follow);
  // Once the current row moves anywhere other than chosen_, the scroll-following stops, so a
  // user's own pick is not pulled back into view.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now) {
            if (!chosen_.isEmpty() && model_->filePath(now) != chosen_) chosen_.clear();
          });
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TBrowseForFolder::FolderSelected);

  historyList_ = new QComboBox(this);
  historyList_->setObjectName("HistoryList");
  connect(historyList_, &QComboBox::activated, this, &TBrowseForFolder::HistoryChosen);

  open_ = new QPushButton("&Open", this);
  open_->setObjectName("OpenButton");
  open_->setDefault(true);
  cancel_ = new QPushButton("&Close", this);
  cancel_->setObjectName("CancelButton");
  remove_ = new QPushButton("&Remove", this);
  remove_->setObjectName("RemoveButton");
  connect(open_, &QPushButton::clicked, this, &TBrowseForFolder::OpenClick);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(remove_, &QPushButton::clicked, this, &TBrowseForFolder::RemoveClick);

  auto* trees = new QHBoxLayout;
  trees->addWidget(places_);
  trees->addWidget(tree_, 1);
  auto* historyRow = new QHBoxLayout;
  historyRow->addWidget(historyList_, 1);
  historyRow->addWidget(remove_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(open_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pathLine_);
  layout->addLayout(trees, 1);
  layout->addLayout(historyRow);
  layout->addLayout(buttons);
  resize(560, 440);

  FillHistory();
  // FolderSelected runs after the widgets exist, so the dialog opens with an empty path line and
  // Open disabled until a folder is selected.
  FolderSelected();
}

void TBrowseForFolder::FillHistory() {
  // The shown entry survives the refill when it is still in the history; otherwise the first entry
  // is shown, or none when the history is empty.
  const QString current = historyList_->currentText();
  historyList_->clear();
  for (const std::string& p : history_) historyList_->addItem(QString::fromStdString(p));
  const int i = historyList_->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
  historyList_->setCurrentIndex(i >= 0 ? i : (history_.empty() ? -1 : 0));
  remove_->setEnabled(!history_.empty());
}

void TBrowseForFolder::SetPath(const QString& path) {
  QModelIndex index;
  // A missing path or a non-folder leaves index invalid, which clears the selection. cleanPath of
  // the absolute path matches the form the model indexes by.
  if (!path.isEmpty() && QFileInfo(path).isDir())
    index = model_->index(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  if (index.isValid()) {
    // chosen_ takes the model's own spelling of the path, so the currentChanged comparison matches
    // it exactly.
    chosen_ = model_->filePath(index);
    tree_->setCurrentIndex(index);
    tree_->expand(index);
    ScrollToChosen();
  } else {
    chosen_.clear();
    tree_->clearSelection();
    tree_->setCurrentIndex(QModelIndex());
  }
  FolderSelected();
}

void TBrowseForFolder::ScrollToChosen() {
  if (chosen_.isEmpty()) return;
  const QModelIndex index = model_->index(chosen_);
  // Scrolls only while the chosen folder is still the current row, so the view never jumps after
  // the user has moved elsewhere.
  if (index.isValid() && index == tree_->currentIndex())
    tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TBrowseForFolder::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The view has its size only now; the folders may still be loading.
  QTimer::singleShot(0, this, &TBrowseForFolder::ScrollToChosen);
}

QString TBrowseForFolder::Path() const { return pathLine_->text(); }

void TBrowseForFolder::FolderSelected() {
  const QModelIndex index = tree_->currentIndex();
  // The row must be selected, not just current: after clearSelection in SetPath, no path is shown.
  const bool folder = index.isValid() && tree_->selectionModel()->isSelected(index) &&
                      model_->isDir(index);
  pathLine_->setText(folder ? model_->filePath(index) : QString());
  open_->setEnabled(folder);
}

void TBrowseForFolder::HistoryChosen(int index) {
  // activated may report -1; that index is ignored.
  if (index >= 0) SetPath(historyList_->itemText(index));
}

void TBrowseForFolder::OpenClick() {
  const QString path = Path();
  if (path.isEmpty()) return;
  // A path already in the history is not added again (the false result is ignored). The list is
  // refilled before the dialog closes.
  AddToFolderHistory(history_, path.toStdString());
  FillHistory();
  accept();
}

void TBrowseForFolder::RemoveClick() {
  const int i = historyList_->currentIndex();
  if (i < 0) return;
  const std::string path = historyList_->itemText(i).toStdString();
  // Only the first equal entry is erased.
  auto it = std::find(history_.begin(), history_.end(), path);
  if (it != history_.end()) history_.erase(it);
  // With no current entry, currentText is empty, so FillHistory shows the first remaining entry or
  // none.
  historyList_->setCurrentIndex(-1);
  FillHistory();
}

}  // namespace folidex
