// The table of a library search's hits.
#include "ui/library_results_model.h"

#include <QApplication>
#include <QStyle>

#include "core/entry_texts.h"

namespace folidex {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Column titles start as these English texts; setHeaderData replaces them one section at a time.
// The two icons are fetched once from the application style and shared by every row.
TLibraryResultsModel::TLibraryResultsModel(QObject* parent)
    : QAbstractTableModel(parent),
      headers_({"Catalogue", "Path", "Size", "Date", "Description"}),
      folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      file_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)) {}

// The row count and every cell may change, so the whole model is reset; more_ is set inside the
// reset, so views that react to modelReset already read the new More().
void TLibraryResultsModel::SetHits(std::vector<TLibraryHit> hits, bool more) {
  beginResetModel();
  hits_ = std::move(hits);
  more_ = more;
  endResetModel();
}

void TLibraryResultsModel::Clear() { SetHits({}, false); }

// The pointer goes into hits_ and is only valid until the next SetHits or Clear.
const TLibraryHit* TLibraryResultsModel::HitAt(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= hits_.size()) return nullptr;
  return &hits_[static_cast<size_t>(row)];
}

// Only the Size column's display text depends on the format, so only that column is redrawn. An
// unchanged format or an empty table sends no signal; with no rows, rowCount() - 1 would give the
// invalid row -1.
void TLibraryResultsModel::SetSizeFormat(int format) {
  if (format == sizeFormat_) return;
  sizeFormat_ = format;
  if (!hits_.empty())
    emit dataChanged(index(0, kSize), index(rowCount() - 1, kSize), {Qt::DisplayRole});
}

// A flat table: items have no children, so any valid parent has no rows.
int TLibraryResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

int TLibraryResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TLibraryResultsModel::data(const QModelIndex& index, int role) const {
  // A row outside hits_ gives a null hit, so stale indexes yield an empty QVariant.
  const TLibraryHit* h = index.isValid() ? HitAt(index.row()) : nullptr;
  if (!h || index.column() < 0 || index.column() >= kColumns) return {};
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kCatalogue: return Q(h->Headline);
        case kPath: return Q(h->Path);
        // A folder's size in a catalogue is that of its files: shown as for a file.
        case kSize: return Q(SizeText(h->Size, sizeFormat_));
        case kDate: return Q(LibraryDateText(h->Date));
        // Only the first description line is shown; an entry without a description shows an empty
        // cell.
        case kDescription: return h->Description.empty() ? QString() : Q(h->Description[0]);
      }
      break;
    case Qt::ToolTipRole:
      // The whole of what a cell may cut: the catalogue's file, the path, every line.
      switch (index.column()) {
        case kCatalogue: return Q(h->CatalogueFile);
        case kPath: return Q(h->Path);
        case kDescription: {
          QStringList lines;
          for (const std::string& l : h->Description) lines << Q(l);
          return lines.join('\n');
        }
      }
      break;
    case Qt::DecorationRole:
      if (index.column() == kPath) return h->IsDirectory ? folder_ : file_;
      break;
    case Qt::TextAlignmentRole:
      if (index.column() == kSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      break;
  }
  return {};
}

QVariant TLibraryResultsModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return headers_[section];
  if (role == Qt::TextAlignmentRole && section == kSize)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

// Both EditRole and DisplayRole set the same stored title; other roles, vertical headers and
// out-of-range sections are refused with false.
bool TLibraryResultsModel::setHeaderData(int section, Qt::Orientation orientation,
                                         const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns ||
      (role != Qt::EditRole && role != Qt::DisplayRole))
    return false;
  headers_[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

Qt::ItemFlags TLibraryResultsModel::flags(const QModelIndex& index) const {
  // Items are selectable but never editable; indexes past the last hit get no flags.
  if (!index.isValid() || !HitAt(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace folidex
