// Catalogue entries, entry lists and tree nodes: paths, names, copies and tree walks.
#include "core/entry.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "text/text.h"
#include "text/collation.h"

namespace folidex {

// The tests run in order. "/x\y" gives '/', "c:\dir" gives '\\', "dir\sub" gives '\\', and "a/b\c"
// gives '/' because it holds a slash.
char PathSeparatorOf(std::string_view path) {
  if (!path.empty() && path[0] == '/') return '/';  // an absolute Linux path
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return '\\';
  if (path.rfind("\\\\", 0) == 0) return '\\';
  if (path.find('\\') != std::string_view::npos && path.find('/') == std::string_view::npos)
    return '\\';
  return '/';
}

// ---------------------------------------------------------------------------
// TEObj

void TPackedText::Assign(std::string_view s) {
  // An empty text frees the block; View then yields an empty view of size 0.
  if (s.empty()) {
    data_.reset();
    size_ = 0;
    return;
  }
  // The block is exactly the text's size, so it is reused only for a text of equal length.
  if (!data_ || size_ != s.size()) {
    // The new bytes are left uninitialised; the memcpy below overwrites all of them.
    data_ = std::make_unique_for_overwrite<char[]>(s.size());
    size_ = static_cast<uint32_t>(s.size());
  }
  std::memcpy(data_.get(), s.data(), s.size());
}

TEObj::~TEObj() = default;

std::string TEObj::FullPath() const {
  std::string full;
  FullPathInto(full);
  return full;
}

void TEObj::FullPathInto(std::string& out) const {
  // An entry with its whole path stored, or a name-only entry that has lost its parent, gives
  // path_ as it stands.
  if (!inParent_ || !ParentEntry) {
    out.assign(path_.View());
    return;
  }
  // The parent is normally a directory's own entry, which holds its whole path.
  if (!ParentEntry->inParent_)
    out.assign(ParentEntry->path_.View());
  else
    ParentEntry->FullPathInto(out);
  // The separator is taken from the parent's path text; the test keeps a root "/" from doubling:
  // "/" and "a" give "/a".
  char sep = PathSeparatorOf(out);
  if (out.empty() || out.back() != sep) out += sep;
  out.append(path_.View());
}

std::string TEObj::LinkPath() const {
  if (link_) return *link_;
  std::string p = FullPath();
  if (trailingSep_) p += Separator();
  return p;
}

char TEObj::Separator() const {
  // A bare name has no separator to inspect, so the entry asks up the parent chain until an entry
  // with a whole path answers.
  if (inParent_ && ParentEntry) return ParentEntry->Separator();
  return PathSeparatorOf(path_.View());
}

void TEObj::SetPath(std::string_view path) {
  inParent_ = false;
  link_.reset();
  char sep = PathSeparatorOf(path);
  // The size test keeps "/" whole. "/data/" stores "/data" with the flag set, so LinkPath gives
  // "/data/" back.
  trailingSep_ = path.size() > 1 && path.back() == sep;
  path_.Assign(trailingSep_ ? path.substr(0, path.size() - 1) : path);
}

void TEObj::SetNameInParent(std::string_view name) {
  path_.Assign(name);
  inParent_ = true;
  trailingSep_ = false;
  link_.reset();
}

std::string_view TEObj::NameView(std::string& scratch) const {
  // A directory name of at most 255 bytes has at most 255 characters, so GetName's cut would leave
  // it unchanged and the stored name can be viewed directly.
  if (inParent_ && (!IsDirectory || path_.size() <= 255)) return path_.View();
  scratch = GetName();
  return scratch;
}

void TEObj::SetPaths(std::string_view fullPath, std::string_view linkPath) {
  inParent_ = false;
  path_.Assign(fullPath);
  link_.reset();
  trailingSep_ = false;
  // Equal paths need no storage beyond path_.
  if (linkPath == fullPath) return;
  char sep = PathSeparatorOf(fullPath);
  // Only "fullPath plus one separator" is kept as a flag; any other difference costs a separate
  // string.
  if (linkPath.size() == fullPath.size() + 1 && linkPath.back() == sep &&
      linkPath.substr(0, fullPath.size()) == fullPath)
    trailingSep_ = true;
  else
    link_ = std::make_unique<std::string>(linkPath);
}

std::string TEObj::GetName() const {
  std::string_view path = path_.View();
  // A directory's own entry stored whole, such as "c:", has no separator and gives an empty name.
  if (inParent_) return IsDirectory ? Utf8Left(path, 255) : std::string(path);
  char sep = PathSeparatorOf(path);
  if (IsDirectory) {
    size_t p = path.rfind(sep);
    if (p == std::string_view::npos) return std::string();
    return Utf8Left(path.substr(p + 1), 255);
  }
  // In a Windows path a file's name also ends at a colon: "c:a.txt" gives "a.txt".
  size_t p = sep == '\\' ? path.find_last_of("\\:") : path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

void TEObj::Assign(const TEObj& src) {
  if (&src == this) return;
  ParentEntry = src.ParentEntry;
  ParentList = src.ParentList;
  // Both paths are read from src before SetPaths, and this entry keeps them whole, so the copy no
  // longer needs src's parent for its path.
  std::string full = src.FullPath();
  std::string link = src.LinkPath();
  SetPaths(full, link);
  Level = src.Level;
  Size = src.Size;
  Attributes = src.Attributes;
  IsDirectory = src.IsDirectory;
  Kind = src.Kind;
  Date = src.Date;
  IconIndex = src.IconIndex;
  InfoSource = src.InfoSource;
  DescriptionLines = src.DescriptionLines;
  Links = src.Links;
  ImageInfo = src.ImageInfo ? std::make_unique<TImageRec>(*src.ImageInfo) : nullptr;
  MPEGInfo = src.MPEGInfo ? std::make_unique<TMPEGData>(*src.MPEGInfo) : nullptr;
}

// ---------------------------------------------------------------------------
// TEObjList

void TEObjList::Release(uintptr_t slot) {
  // A set low bit marks an owned entry; the temporary unique_ptr deletes it at the end of the
  // statement. Shared slots are left alone.
  if (slot & 1) std::unique_ptr<TEObj> owned(Ptr(slot));
}

TEObjList::~TEObjList() { Clear(); }

void TEObjList::Clear() {
  for (uintptr_t slot : items_) Release(slot);
  items_.clear();
  // FirstEntry points into the list and is cleared so that it never dangles.
  FirstEntry = nullptr;
}

TEObj* TEObjList::Add(std::unique_ptr<TEObj> entry) {
  // Grow geometrically before taking ownership, so a throwing growth leaks nothing
  // and a list of n entries costs O(n) copies (reserve(size + 1) would copy the whole
  // list on every add).
  if (items_.size() == items_.capacity())
    items_.reserve(items_.empty() ? 4 : items_.capacity() * 2);
  TEObj* p = entry.release();
  // The low bit is set to mark the entry as owned; entry alignment keeps that bit free in the
  // pointer.
  items_.push_back(reinterpret_cast<uintptr_t>(p) | 1);
  return p;
}

void TEObjList::Reorder(const std::vector<size_t>& sourceIndex) {
  std::vector<uintptr_t> reordered(items_.size());
  // sourceIndex must hold one index for every slot; ownership bits move with their slots.
  for (size_t i = 0; i < items_.size(); ++i) reordered[i] = items_[sourceIndex[i]];
  items_.swap(reordered);
}

void TEObjList::AddShared(TEObj* entry) { items_.push_back(reinterpret_cast<uintptr_t>(entry)); }

void TEObjList::DeleteEntry(size_t index) {
  if (index >= items_.size()) return;
  uintptr_t slot = items_[index];
  // FirstEntry is cleared before the entry can be destroyed.
  if (Ptr(slot) == FirstEntry) FirstEntry = nullptr;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  Release(slot);
}

void TEObjList::Remove(const std::vector<size_t>& sortedIndices) {
  if (sortedIndices.empty()) return;
  // Slots before the first index stay in place. out is the write position and k the next index to
  // drop: five slots with {1,3} copy slot 2 to 1 and slot 4 to 2, then shrink to 3.
  size_t out = sortedIndices.front(), k = 0;
  for (size_t i = out; i < items_.size(); ++i) {
    if (k < sortedIndices.size() && sortedIndices[k] == i) {
      ++k;
      if (Ptr(items_[i]) == FirstEntry) FirstEntry = nullptr;
      Release(items_[i]);
      continue;
    }
    items_[out++] = items_[i];
  }
  items_.resize(out);
}

// ---------------------------------------------------------------------------
// DirNode and tree operations

DirNode* DirNode::AddChild(std::string caption) {
  auto child = std::make_unique<DirNode>();
  child->Caption = std::move(caption);
  child->Parent = this;
  Children.push_back(std::move(child));
  return Children.back().get();
}

void DirNode::SortChildren() {
  // The sort is stable, so children whose captions compare equal keep the order in which they were
  // added.
  std::stable_sort(Children.begin(), Children.end(), [](const auto& x, const auto& y) {
    return CompareNames(x->Caption, y->Caption) < 0;
  });
  for (auto& c : Children) c->SortChildren();
}

TEObj* FindChildEntry(const DirNode& node, size_t childIndex) {
  if (!node.Entries || childIndex >= node.Children.size()) return nullptr;
  const std::string& caption = node.Children[childIndex]->Caption;
  TEObj* found = nullptr;
  const TEObjList& list = *node.Entries;
  for (size_t i = 0; i < list.Count(); ++i)
    if (list[i]->GetName() == caption) found = list[i];
  return found;
}

std::vector<TEObj*> ChildEntries(const DirNode& node) {
  std::vector<TEObj*> result(node.Children.size(), nullptr);
  if (!node.Entries || node.Children.empty()) return result;
  // The last entry of a name wins, as in FindChildEntry.
  std::unordered_map<std::string, TEObj*> byName;
  const TEObjList& list = *node.Entries;
  // Each later entry overwrites the map slot of its name, matching FindChildEntry's rule.
  for (size_t i = 0; i < list.Count(); ++i) byName[list[i]->GetName()] = list[i];
  for (size_t c = 0; c < node.Children.size(); ++c) {
    auto it = byName.find(node.Children[c]->Caption);
    if (it != byName.end()) result[c] = it->second;
  }
  return result;
}

void AddTreeNodeDataToList(const DirNode& node, const TEObj* entry, TEObjList& target) {
  if (node.Entries) {
    const TEObjList& list = *node.Entries;
    // Entry 0, the folder's own entry, is always taken. Later directory entries are skipped
    // because each child node adds its own list in the loop below.
    if (list.Count() > 0) target.AddShared(list[0]);
    for (size_t i = 1; i < list.Count(); ++i)
      if (!list[i]->IsDirectory) target.AddShared(list[i]);
    const std::vector<TEObj*> childEntries = ChildEntries(node);
    for (size_t c = 0; c < node.Children.size(); ++c)
      AddTreeNodeDataToList(*node.Children[c], childEntries[c], target);
  } else if (entry) {
    auto copy = std::make_unique<TEObj>();
    copy->Assign(*entry);
    copy->IsDirectory = false;
    target.Add(std::move(copy));
  }
}

int64_t CountAllEntries(const DirNode& root) {
  // Each child's total is summed recursively; a node without a list adds 0 for itself.
  int64_t n = root.Entries ? static_cast<int64_t>(root.Entries->Count()) : 0;
  for (const auto& c : root.Children) n += CountAllEntries(*c);
  return n;
}

}  // namespace folidex
