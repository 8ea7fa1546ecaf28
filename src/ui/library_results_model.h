// The hits of a library search as a table: catalogue headline, path, size, date and the
// first description line, best match first.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <vector>

#include "library/library_index.h"

namespace folidex {

class TLibraryResultsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kCatalogue, kPath, kSize, kDate, kDescription, kColumns };

  explicit TLibraryResultsModel(QObject* parent = nullptr);

  /// Shows hits in their order (the index's best first); more tells whether the search
  /// found further entries than these.
  void SetHits(std::vector<TLibraryHit> hits, bool more);
  void Clear();
  /// The hit of row, or null outside the rows.
  const TLibraryHit* HitAt(int row) const;
  bool More() const { return more_; }
  /// The size format of the Size column (0 Auto, 1 Byte, 2 KB, 3 MB).
  void SetSizeFormat(int format);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<TLibraryHit> hits_;
  bool more_ = false;
  int sizeFormat_ = 0;
  QStringList headers_;
  QIcon folder_, file_;
};

}  // namespace folidex
