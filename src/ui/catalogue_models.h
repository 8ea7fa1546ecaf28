// The item models the main window's views show: the folder tree and the entry list of
// one folder, both read from the catalogue when a view asks for a row, never copied.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QStringList>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/entry.h"

Q_DECLARE_METATYPE(folidex::DirNode*)
Q_DECLARE_METATYPE(folidex::TEObj*)

namespace folidex {

/// Roles the views and the entry editor read: the folder node of a tree row and the
/// entry of a list row.
constexpr int kNodeRole = Qt::UserRole;
constexpr int kEntryRole = Qt::UserRole + 1;

/// The program's own image of an icon number (16 and 32 pixels), its background
/// transparent; made once per number (window thread only).
QIcon IconOfIndex(int32_t iconIndex);

/// The catalogue's folders as a tree: one column, the root row captioned with the start
/// path. Rows are the nodes' Children in their order; the model holds no copy of them.
/// A node's row among its siblings is looked up in a table made the first time a view
/// walks that node's children, so finding a row's parent costs the same in a folder of
/// 100,000 subfolders as in one of ten.
class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TFolderTreeModel(QObject* parent = nullptr);

  /// Shows the tree below root (null: nothing). root must stay alive while it is shown.
  void SetRoot(DirNode* root);
  DirNode* Root() const { return root_; }
  QModelIndex IndexOf(const DirNode* node) const;
  static DirNode* NodeOf(const QModelIndex& index);

  /// Takes the children of parent whose flags are set (a flag per child) out of the
  /// tree, in one pass. Views keep their other rows, current row and open folders
  /// where the rows removed are one run; otherwise the model is reset and the caller
  /// restores what it needs.
  /// Returns true when the model was reset.
  bool RemoveChildren(DirNode* parent, const std::vector<bool>& remove);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  int RowOf(const DirNode* node) const;
  void ForgetRows(const DirNode* parent);

  DirNode* root_ = nullptr;
  QIcon folder_;
  // The row of every child of the parents whose children have been walked.
  mutable std::unordered_map<const DirNode*, int> rows_;
  mutable std::unordered_set<const DirNode*> walked_;
};

/// The entries of one folder's list (entry 0, the folder's own, is not a row) in the
/// list's own order, in five columns: Name, Size, Date, Description (the source of the
/// entry's information, marked with an icon), Info. Texts are made when a view asks.
/// Rows dragged onto another row move there in the view only: the list, and so saved
/// files and pages, keep their order; a sort or another folder shows the list's order.
class TEntryListModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 5;

  explicit TEntryListModel(QObject* parent = nullptr);

  /// Shows node's list (null or a node without a list: no rows). The node must stay
  /// alive while it is shown.
  void SetNode(DirNode* node);
  DirNode* Node() const { return node_; }
  const TEObjList* List() const { return node_ ? node_->Entries.get() : nullptr; }
  /// The size format of the Size column (0 Auto, 1 Byte, 2 KB, 3 MB).
  void SetSizeFormat(int format);
  /// The icon of the Description column for entries with information.
  void SetInfoIcon(const QIcon& icon) { withInfo_ = icon; }

  TEObj* EntryAt(int row) const;
  /// The position in the list of the entry shown in row (rows count from 0, positions
  /// from 1), or 0 when there is none.
  size_t PositionOf(int row) const;
  /// Moves the rows given (any order) in front of the row before (rowCount(): to the
  /// end), keeping their order among themselves; the list does not change.
  void MoveRows(std::vector<int> rows, int before);
  /// Sorts the list into order with the list's own rules and shows the new order.
  void SortList(int32_t order);
  /// Shows the list again after its entries were changed or removed from outside.
  void Renew();
  /// Around a change of the list's entries from outside (entries removed or
  /// reordered): the views let go of every row first and read the list anew after.
  void BeginChange() { beginResetModel(); }
  void EndChange() { endResetModel(); }
  /// The row of entry (its texts changed) is drawn again.
  void EntryChanged(const TEObj* entry);
  void RowChanged(int row);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  DirNode* node_ = nullptr;
  std::vector<uint32_t> shown_;  ///< list position of each row; empty: the list's order
  int sizeFormat_ = 0;
  QIcon folder_;
  QIcon withInfo_;
  QStringList headers_;
};

/// Removes the entries at the given positions (each > 0, any order, repeats allowed)
/// from node's list in one pass, subtracting their sizes from the folder's own entry;
/// the child nodes of removed folders are flagged in childGone (one flag per child of
/// node, matched by caption as the list names them). Returns how many were removed.
size_t DeleteListEntries(DirNode& node, const std::vector<size_t>& positions,
                         std::vector<bool>& childGone);

}  // namespace folidex
