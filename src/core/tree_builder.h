// The one way a catalogue tree is built and thinned: lists with their own entry first,
// every entry pointing at that own entry and at the list one level up, lists growing
// geometrically. The scanner, the catalogue loader, list copies and hand-built trees
// all go through it, so a folder of any size costs time in proportion to its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/entry.h"

namespace folidex {

/// Fills the entry list of one folder. Holds no more than the list, so a builder for a
/// list opened earlier can be made again at any time (hand-built trees add to a parent's
/// list after opening a child's).
class TListBuilder {
 public:
  /// Opens `list`, which must be empty, as the list of the folder whose own entry is
  /// `own`: own becomes entry 0 and FirstEntry, its ParentEntry is itself. parentList is
  /// the list of the folder one level up; null for a top folder (the start folder),
  /// whose list is its own parent list. `expected`: entries known to follow own (room
  /// is made for them at once; beyond it the list grows geometrically).
  static TListBuilder Open(TEObjList& list, TEObjList* parentList, std::unique_ptr<TEObj> own,
                           size_t expected = 0);
  /// Continues a list opened with Open.
  explicit TListBuilder(TEObjList& list) : list_(&list) {}

  /// Adds an entry of the folder: its ParentEntry becomes the own entry, its ParentList
  /// the list's. Its other fields stay as the caller set them.
  TEObj& Add(std::unique_ptr<TEObj> e);
  /// Adds a new entry that stores only its bare name (its path is the folder's path, a
  /// separator and the name), with the own entry's level.
  TEObj& AddNamed(std::string_view name);
  /// Makes room for `more` further entries at once.
  void Expect(size_t more);

  TEObj& Own() const { return *list_->FirstEntry; }
  TEObjList& List() const { return *list_; }

 private:
  TEObjList* list_;
};

/// Builds a tree folder by folder in the order a catalogue file stores it: each folder
/// is opened, gets its entries (and its subfolders, opened and closed in turn) and is
/// closed. Lists are numbered in the order they are opened.
class TTreeBuilder {
 public:
  /// root must have no list and no children yet.
  explicit TTreeBuilder(DirNode& root) : root_(&root) {}

  /// Opens a folder: the root's for the first call, else a new child node of the
  /// innermost open folder, captioned with own's name (the root keeps its caption, or
  /// gets own's full path when it has none). own becomes entry 0 of the node's list.
  TListBuilder OpenFolder(std::unique_ptr<TEObj> own, size_t expected = 0);
  /// Opens a folder whose own entry is a new directory entry with the whole path
  /// `path` (kept with a trailing separator, as a scan keeps it), at one level below
  /// the open folder's own entry (level 1 for the root).
  TEObj& OpenFolder(std::string_view path, size_t expected = 0);
  /// Adds an entry to the innermost open folder (see TListBuilder::Add).
  TEObj& AddEntry(std::unique_ptr<TEObj> e);
  /// Adds an entry stored by its bare name to the innermost open folder.
  TEObj& AddEntry(std::string_view name);
  /// Closes the innermost open folder.
  void CloseFolder();

  /// Folders open now (0 before the first and after the last is closed).
  size_t Depth() const { return open_.size(); }
  /// The innermost open folder's node and own entry (Depth() > 0).
  DirNode& Node() const { return *open_.back(); }
  TEObj& Own() const { return *open_.back()->Entries->FirstEntry; }

 private:
  DirNode* root_;
  std::vector<DirNode*> open_;
  int32_t lists_ = 0;
};

/// Removes the entries at `indices` from list in one pass, destroying those it owns.
/// Indices out of range and repeated ones are ignored; the order of the remaining
/// entries stays. Removing entry 0 clears FirstEntry. Time: linear in the list, plus
/// sorting the indices.
void DeleteEntries(TEObjList& list, std::vector<size_t> indices);

/// Deletes entries of a folder's list as the user deletes them in the list view: entry 0
/// (the folder itself) is never deleted; the size of each deleted entry is taken off the
/// own entry's size. Returns the positions in node.Children (ascending) of the child
/// nodes the deleted directories stand for (the first node of each name), and leaves
/// node.Children as it is: a caller that shows the nodes removes them itself. Linear in
/// the list and the children, plus sorting the indices.
std::vector<size_t> DeleteFolderListEntries(DirNode& node, std::vector<size_t> indices);

/// DeleteFolderListEntries, and the child nodes it names are removed from node.Children
/// too. Returns their positions before the removal.
std::vector<size_t> DeleteFolderEntries(DirNode& node, std::vector<size_t> indices);

}  // namespace folidex
