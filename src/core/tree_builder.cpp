// Building catalogue trees and deleting entries from them, in time linear in the entries.
#include "core/tree_builder.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

namespace folidex {

// Clearing first and reserving expected + 1 (own plus the announced entries) keeps later adds from
// reallocating; with no parentList the list becomes its own parent list, as a top folder's is.
TListBuilder TListBuilder::Open(TEObjList& list, TEObjList* parentList, std::unique_ptr<TEObj> own,
                                size_t expected) {
  list.Clear();
  list.ParentList = parentList ? parentList : &list;
  list.Reserve(expected + 1);
  TEObj* o = own.get();
  o->ParentEntry = o;
  o->ParentList = list.ParentList;
  // Add's result becomes FirstEntry, so own sits at index 0 and every later entry's ParentEntry
  // can point at it.
  list.FirstEntry = list.Add(std::move(own));
  return TListBuilder(list);
}

TEObj& TListBuilder::Add(std::unique_ptr<TEObj> e) {
  // These two links are always overwritten here, whatever the caller put in them.
  e->ParentEntry = list_->FirstEntry;
  e->ParentList = list_->ParentList;
  return *list_->Add(std::move(e));
}

TEObj& TListBuilder::AddNamed(std::string_view name) {
  auto e = std::make_unique<TEObj>();
  e->ParentEntry = list_->FirstEntry;
  e->SetNameInParent(name);
  // The level is the own entry's, not one deeper.
  e->Level = list_->FirstEntry->Level;
  return Add(std::move(e));
}

// Reserves relative to the current count: with 10 entries, Expect(5) makes room for 15.
void TListBuilder::Expect(size_t more) { list_->Reserve(list_->Count() + more); }

// ---------------------------------------------------------------------------

TListBuilder TTreeBuilder::OpenFolder(std::unique_ptr<TEObj> own, size_t expected) {
  DirNode* node;
  TEObjList* parentList = nullptr;
  // The first call fills the root; each later call makes a child of the innermost open folder and
  // passes that folder's list as parentList.
  if (open_.empty()) {
    node = root_;
    if (node->Caption.empty()) node->Caption = own->FullPath();
  } else {
    DirNode& parent = *open_.back();
    parentList = parent.Entries.get();
    node = parent.AddChild(own->GetName());
  }
  node->Entries = std::make_unique<TEObjList>();
  TListBuilder list = TListBuilder::Open(*node->Entries, parentList, std::move(own), expected);
  // Pre-increment, so the first list opened gets number 1.
  list.List().Number = ++lists_;
  open_.push_back(node);
  return list;
}

TEObj& TTreeBuilder::OpenFolder(std::string_view path, size_t expected) {
  auto own = std::make_unique<TEObj>();
  std::string whole(path);
  const char sep = PathSeparatorOf(whole);
  // A path already ending in the separator is kept as is; with '/' as separator, "/data" becomes
  // "/data/".
  if (whole.empty() || whole.back() != sep) whole += sep;
  own->SetPath(whole);
  own->IsDirectory = true;
  own->Attributes = kAttrDirectory;
  own->Level = open_.empty() ? 1 : Own().Level + 1;
  return OpenFolder(std::move(own), expected).Own();
}

TEObj& TTreeBuilder::AddEntry(std::unique_ptr<TEObj> e) {
  // Needs an open folder: it adds to the last node in open_.
  return TListBuilder(*open_.back()->Entries).Add(std::move(e));
}

TEObj& TTreeBuilder::AddEntry(std::string_view name) {
  return TListBuilder(*open_.back()->Entries).AddNamed(name);
}

void TTreeBuilder::CloseFolder() {
  // Closing with nothing open does nothing.
  if (!open_.empty()) open_.pop_back();
}

// ---------------------------------------------------------------------------

namespace {

// Sorted, without repeats and without indices at or past n.
void Normalise(std::vector<size_t>& indices, size_t n) {
  // Example: {5, 2, 2, 9} with n = 6 gives {2, 5}.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  indices.erase(std::lower_bound(indices.begin(), indices.end(), n), indices.end());
}

int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t d;
  if (!__builtin_sub_overflow(a, b, &d)) return d;
  // On overflow the result sticks to the bound the true difference passed: subtracting a negative
  // gives the maximum, a positive the minimum.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

void DeleteEntries(TEObjList& list, std::vector<size_t> indices) {
  Normalise(indices, list.Count());
  list.Remove(indices);
}

std::vector<size_t> DeleteFolderListEntries(DirNode& node, std::vector<size_t> indices) {
  std::vector<size_t> removedChildren;
  if (!node.Entries) return removedChildren;
  TEObjList& list = *node.Entries;
  Normalise(indices, list.Count());
  // Entry 0 is dropped here, so the folder's own entry always survives.
  if (!indices.empty() && indices.front() == 0) indices.erase(indices.begin());
  if (indices.empty()) return removedChildren;

  // The child nodes of each caption, first first, so each deleted directory takes the
  // first node of its name that no earlier one took.
  std::unordered_map<std::string_view, std::vector<size_t>> byCaption;
  // Children are pushed last first, so back() holds the lowest index: children A(0), B(1), A(2)
  // give "A" → [2, 0], and the first deleted "A" takes 0.
  if (!node.Children.empty())
    for (size_t c = node.Children.size(); c-- > 0;)
      byCaption[node.Children[c]->Caption].push_back(c);
  TEObj& own = *list.At(0);
  std::string scratch;
  for (size_t i : indices) {
    const TEObj& e = *list.At(i);
    own.Size = SaturatingSub(own.Size, e.Size);
    if (!e.IsDirectory || byCaption.empty()) continue;
    auto it = byCaption.find(e.NameView(scratch));
    if (it == byCaption.end() || it->second.empty()) continue;
    removedChildren.push_back(it->second.back());
    it->second.pop_back();
  }
  // Removal waits until after the loop because the loop reads entries by their original indices.
  list.Remove(indices);
  // Positions come out in deletion order across captions, so they are sorted before being
  // returned.
  std::sort(removedChildren.begin(), removedChildren.end());
  return removedChildren;
}

std::vector<size_t> DeleteFolderEntries(DirNode& node, std::vector<size_t> indices) {
  std::vector<size_t> removedChildren = DeleteFolderListEntries(node, std::move(indices));
  if (!removedChildren.empty()) {
    // One compaction pass: children 0..4 with {1, 3} removed move 0, 2, 4 to 0, 1, 2.
    size_t out = 0, k = 0;
    for (size_t c = 0; c < node.Children.size(); ++c) {
      if (k < removedChildren.size() && removedChildren[k] == c) {
        ++k;
        continue;
      }
      node.Children[out++] = std::move(node.Children[c]);
    }
    node.Children.resize(out);
  }
  return removedChildren;
}

}  // namespace folidex
