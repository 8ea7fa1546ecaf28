// The folder tree and entry list models.
#include "ui/catalogue_models.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QStyle>

#include <map>
#include <string>

#include "core/entry_list.h"
#include "core/tree_builder.h"
#include "html/icon_images.h"

namespace folidex {

namespace {

// Uses the view's explicit length, so s needs no terminating null.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QIcon FolderIcon() { return QApplication::style()->standardIcon(QStyle::SP_DirIcon); }

}  // namespace

// The static cache builds each icon index only once, in a 16- and a 32-pixel size, and reuses it
// for every later row with that index.
QIcon IconOfIndex(int32_t iconIndex) {
  static std::map<int32_t, QIcon> made;
  auto known = made.find(iconIndex);
  if (known != made.end()) return known->second;
  QIcon icon;
  for (int size : {16, 32}) {
    const TBitmap bmp = MakeIconImage(iconIndex, size, RgbColor(255, 255, 255));
    QImage image(bmp.Width(), bmp.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < bmp.Height(); ++y) {
      const uint8_t* row = bmp.Row(y);
      for (int x = 0; x < bmp.Width(); ++x) {
        // In a paletted bitmap, pixels of palette index 0 are background and become transparent;
        // RGB24 bitmaps are fully opaque.
        const bool indexed = bmp.Format() != TPixelFormat::kRgb24;
        const TColor c = bmp.Pixel(x, y);
        const bool background = indexed && row[x] == 0;
        image.setPixel(x, y, background ? qRgba(0, 0, 0, 0)
                                        : qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
      }
    }
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return made[iconIndex] = icon;
}

// ---------------------------------------------------------------------------
// Folder tree

TFolderTreeModel::TFolderTreeModel(QObject* parent) : QAbstractItemModel(parent), folder_(FolderIcon()) {}

// The row caches hold pointers into the old tree, so they are cleared inside the reset.
void TFolderTreeModel::SetRoot(DirNode* root) {
  beginResetModel();
  root_ = root;
  rows_.clear();
  walked_.clear();
  endResetModel();
}

DirNode* TFolderTreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<DirNode*>(index.internalPointer()) : nullptr;
}

// Finds a node's row under its parent. The first lookup under a parent records the rows of all its
// children in rows_ and marks the parent in walked_. Later lookups cost one map find instead of a
// scan. The root is row 0; a node without a parent that is not the root gives -1.
int TFolderTreeModel::RowOf(const DirNode* node) const {
  if (!node || node == root_) return 0;
  const DirNode* parent = node->Parent;
  if (!parent) return -1;
  if (walked_.insert(parent).second) {
    for (size_t i = 0; i < parent->Children.size(); ++i)
      rows_[parent->Children[i].get()] = static_cast<int>(i);
  }
  auto found = rows_.find(node);
  return found == rows_.end() ? -1 : found->second;
}

// Must run before a parent's children are reordered or removed, or rows_ would keep their old
// rows.
void TFolderTreeModel::ForgetRows(const DirNode* parent) {
  if (walked_.erase(parent) == 0) return;
  for (const auto& child : parent->Children) rows_.erase(child.get());
}

QModelIndex TFolderTreeModel::IndexOf(const DirNode* node) const {
  if (!node || !root_) return {};
  const int row = RowOf(node);
  if (row < 0) return {};
  return createIndex(row, 0, const_cast<DirNode*>(node));
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!root_ || column != 0 || row < 0) return {};
  // The only top-level row is root_ itself.
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, root_) : QModelIndex();
  const DirNode* p = NodeOf(parent);
  // parent must be an index of this model, since its internal pointer is read as a DirNode.
  if (static_cast<size_t>(row) >= p->Children.size()) return {};
  return createIndex(row, 0, p->Children[static_cast<size_t>(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  const DirNode* node = NodeOf(child);
  // The root and any parentless node have no parent index.
  if (!node || node == root_ || !node->Parent) return {};
  return IndexOf(node->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!root_) return 0;
  if (!parent.isValid()) return 1;
  if (parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent)->Children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

// Answers from the children vector alone, so views can show an expand mark without counting rows.
bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ != nullptr;
  return parent.column() == 0 && !NodeOf(parent)->Children.empty();
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  const DirNode* node = NodeOf(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Q(node->Caption);
    case Qt::DecorationRole:
      return folder_;
    case kNodeRole:
      return QVariant::fromValue(const_cast<DirNode*>(node));
    default:
      return {};
  }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Removes the flagged children of parent. Returns true only when the model had to be reset, false
// otherwise, including when nothing was flagged. Flags {F,T,T,F} give first 1, last 2, count 2:
// one run, rows 1–2 removed. Flags {T,F,T} span rows 0–2 with a count of 2, so the model is reset.
bool TFolderTreeModel::RemoveChildren(DirNode* parent, const std::vector<bool>& remove) {
  if (!parent) return false;
  auto& children = parent->Children;
  size_t first = children.size(), last = 0, count = 0;
  // Flags beyond the children are ignored, and children beyond the flags are kept.
  for (size_t i = 0; i < children.size() && i < remove.size(); ++i) {
    if (!remove[i]) continue;
    first = std::min(first, i);
    last = i;
    ++count;
  }
  if (count == 0) return false;
  auto eraseFlagged = [&] {
    // ForgetRows comes first, because rows_ is keyed by child pointers whose rows are about to
    // change.
    ForgetRows(parent);
    size_t out = 0;
    for (size_t i = 0; i < children.size(); ++i)
      if (i >= remove.size() || !remove[i]) children[out++] = std::move(children[i]);
    children.resize(out);
  };
  // The flagged rows form one run exactly when the span from first to last equals the count.
  if (last - first + 1 == count) {
    // One run: the views keep everything else.
    beginRemoveRows(IndexOf(parent), static_cast<int>(first), static_cast<int>(last));
    eraseFlagged();
    endRemoveRows();
    return false;
  }
  // Scattered rows: one reset instead of a removal per run, each of which would move
  // the rows behind it.
  beginResetModel();
  eraseFlagged();
  // The reset invalidates every index, so both caches start over and refill lazily through RowOf.
  rows_.clear();
  walked_.clear();
  endResetModel();
  return true;
}

// ---------------------------------------------------------------------------
// Entry list

TEntryListModel::TEntryListModel(QObject* parent)
    : QAbstractItemModel(parent),
      folder_(FolderIcon()),
      headers_({"Name", "Size", "Date", "Description", "Info"}) {}

// Clearing shown_ returns the rows to the list's stored order.
void TEntryListModel::SetNode(DirNode* node) {
  beginResetModel();
  node_ = node;
  shown_.clear();
  endResetModel();
}

// Only the Size column changes, so only column 1 is repainted.
void TEntryListModel::SetSizeFormat(int format) {
  if (format == sizeFormat_) return;
  sizeFormat_ = format;
  if (rowCount() > 0) emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::DisplayRole});
}

// List item 0 is not shown, so row r is position r + 1: a list of Count 4 gives rows 0–2 at
// positions 1–3. The result is 0 when there is no such row.
size_t TEntryListModel::PositionOf(int row) const {
  const TEObjList* l = List();
  if (!l || row < 0 || static_cast<size_t>(row) + 1 >= l->Count()) return 0;
  // shown_ applies only while it has exactly one position per row; once the list has grown or
  // shrunk, the natural order returns.
  return shown_.size() + 1 == l->Count() ? shown_[static_cast<size_t>(row)] : static_cast<size_t>(row) + 1;
}

TEObj* TEntryListModel::EntryAt(int row) const {
  const size_t p = PositionOf(row);
  return p ? List()->At(p) : nullptr;
}

// Sort reorders the stored list itself, so any dragged order in shown_ is dropped.
void TEntryListModel::SortList(int32_t order) {
  if (!node_ || !node_->Entries) return;
  beginResetModel();
  Sort(*node_->Entries, order);
  shown_.clear();
  endResetModel();
}

void TEntryListModel::Renew() {
  beginResetModel();
  shown_.clear();
  endResetModel();
}

// Rows are sorted, deduplicated and stripped of out-of-range values. The moving rows go as one
// block, in their old order, in front of row before (clamped to 0..n, where n means the end). With
// n = 5, rows {1,3} and before = 0, the new order is the positions of 1, 3, 0, 2, 4.
void TEntryListModel::MoveRows(std::vector<int> rows, int before) {
  const int n = rowCount();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [n](int r) { return r < 0 || r >= n; }), rows.end());
  if (rows.empty()) return;
  std::vector<bool> moving(static_cast<size_t>(n), false);
  for (int r : rows) moving[static_cast<size_t>(r)] = true;
  std::vector<uint32_t> order;
  order.reserve(static_cast<size_t>(n));
  // Records list positions, read through the current shown_, so a second move builds on the first.
  auto put = [&](int r) { order.push_back(static_cast<uint32_t>(PositionOf(r))); };
  for (int r = 0; r <= n; ++r) {
    if (r == std::clamp(before, 0, n))
      for (int m : rows) put(m);
    if (r < n && !moving[static_cast<size_t>(r)]) put(r);
  }
  emit layoutAboutToBeChanged();
  // Only the displayed order changes; the stored list keeps its order.
  shown_ = std::move(order);
  // The views keep no rows of their own across the move: selection and current row go.
  const QModelIndexList persistent = persistentIndexList();
  // Every persistent index is mapped to an invalid one.
  changePersistentIndexList(persistent, QModelIndexList(persistent.size()));
  emit layoutChanged();
}

QStringList TEntryListModel::mimeTypes() const { return {QStringLiteral("application/x-folidex-rows")}; }

// Only column-0 indexes are written, so a row selected across all five columns is sent once.
QMimeData* TEntryListModel::mimeData(const QModelIndexList& indexes) const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  for (const QModelIndex& i : indexes)
    if (i.isValid() && i.column() == 0) out << i.row();
  auto* data = new QMimeData;
  data->setData(mimeTypes().first(), bytes);
  return data;
}

bool TEntryListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                      const QModelIndex&) const {
  return data && action == Qt::MoveAction && data->hasFormat(mimeTypes().first());
}

bool TEntryListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent) {
  // The stream may hold any ints; MoveRows drops duplicates and rows out of range.
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  std::vector<int> rows;
  QDataStream in(data->data(mimeTypes().first()));
  while (!in.atEnd()) {
    int r = -1;
    in >> r;
    rows.push_back(r);
  }
  // Onto a row: in front of it; between rows: there; below the last: to the end.
  MoveRows(std::move(rows), parent.isValid() ? parent.row() : row < 0 ? rowCount() : row);
  // The rows are moved already; the view must remove nothing more.
  return false;
}

// A linear scan comparing pointers; every row showing entry is repainted.
void TEntryListModel::EntryChanged(const TEObj* entry) {
  if (!entry) return;
  for (int r = 0; r < rowCount(); ++r)
    if (EntryAt(r) == entry) RowChanged(r);
}

void TEntryListModel::RowChanged(int row) {
  if (row < 0 || row >= rowCount()) return;
  emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

QModelIndex TEntryListModel::index(int row, int column, const QModelIndex& parent) const {
  // A flat list: no index has children, and rows past the end are refused.
  if (parent.isValid() || row < 0 || column < 0 || column >= kColumns || row >= rowCount()) return {};
  return createIndex(row, column);
}

QModelIndex TEntryListModel::parent(const QModelIndex&) const { return {}; }

int TEntryListModel::rowCount(const QModelIndex& parent) const {
  const TEObjList* l = List();
  if (parent.isValid() || !l || l->Count() == 0) return 0;
  // One row fewer than Count, because position 0 is not shown; an empty list has no rows.
  return static_cast<int>(l->Count() - 1);
}

int TEntryListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TEntryListModel::data(const QModelIndex& index, int role) const {
  // EntryAt gives null for a row with no entry, so such rows show nothing.
  const TEObj* e = index.isValid() ? EntryAt(index.row()) : nullptr;
  if (!e) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case 0: {
          // scratch must live until Q has copied the text that NameView returns.
          std::string scratch;
          return Q(e->NameView(scratch));
        }
        case 1: return Q(e->GetSizeText(sizeFormat_));
        case 2: return Q(e->GetDateText());
        case 3: return Q(e->InfoSource.view());
        case 4: return Q(e->GetInfoText());
        default: return {};
      }
    case Qt::DecorationRole:
      // Folders use the style's folder icon; other entries use the cached icon for their
      // IconIndex.
      if (column == 0) return e->IsDirectory ? folder_ : IconOfIndex(e->IconIndex);
      // The state mark: the entry has information.
      if (column == 3 && !e->InfoSource.view().empty()) return withInfo_;
      return {};
    case Qt::TextAlignmentRole:
      if (column == 1) return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      return {};
    case kEntryRole:
      return QVariant::fromValue(const_cast<TEObj*>(e));
    default:
      return {};
  }
}

QVariant TEntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  // The captions in headers_ can be changed through setHeaderData.
  if (role == Qt::DisplayRole) return headers_[section];
  if (role == Qt::TextAlignmentRole && section == 1)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  return {};
}

bool TEntryListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
  // Only horizontal sections in range, with EditRole or DisplayRole, can be renamed.
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns ||
      (role != Qt::EditRole && role != Qt::DisplayRole))
    return false;
  headers_[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

Qt::ItemFlags TEntryListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Rows move between rows, never into one another.
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
         Qt::ItemNeverHasChildren;
}

// Rows can only be moved, not copied, by dragging.
Qt::DropActions TEntryListModel::supportedDragActions() const { return Qt::MoveAction; }
Qt::DropActions TEntryListModel::supportedDropActions() const { return Qt::MoveAction; }

// ---------------------------------------------------------------------------

size_t DeleteListEntries(DirNode& node, const std::vector<size_t>& positions,
                         std::vector<bool>& childGone) {
  // childGone is reset to false for every child. Each child index that DeleteFolderListEntries
  // reports is then flagged. The return value is the number of list entries removed.
  childGone.assign(node.Children.size(), false);
  if (!node.Entries) return 0;
  const size_t before = node.Entries->Count();
  for (size_t c : DeleteFolderListEntries(node, positions)) childGone[c] = true;
  return before - node.Entries->Count();
}

}  // namespace folidex
