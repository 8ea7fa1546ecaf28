// The catalogue's data model: entries, the entry list of one directory, and tree nodes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entry_kind.h"
#include "core/interned_text.h"
// The texts and addresses of entries, declared apart and included for every user of entries.
#include "core/address.h"
#include "core/entry_texts.h"
#include "text/collation.h"  // CompareNames, which orders the tree's children

namespace folidex {

class TEObjList;

/// Text kept in one exact-size heap block (no spare capacity, no inline buffer):
/// catalogues hold hundreds of thousands of names that never grow.
class TPackedText {
 public:
  TPackedText() = default;
  void Assign(std::string_view s);
  std::string_view View() const { return {data_ ? data_.get() : "", size_}; }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  uint32_t size_ = 0;
};

/// The LinkFiles links of an entry, in order. Most entries have none, so an empty list
/// costs one pointer; it behaves as a list of texts otherwise.
class TLinkList {
 public:
  TLinkList() = default;
  TLinkList(const TLinkList& other) { *this = other.Texts(); }
  TLinkList(TLinkList&&) noexcept = default;
  TLinkList& operator=(const TLinkList& other) {
    if (this != &other) *this = other.Texts();
    return *this;
  }
  TLinkList& operator=(TLinkList&&) noexcept = default;
  TLinkList& operator=(std::vector<std::string> texts) {
    texts_ = texts.empty() ? nullptr : std::make_unique<std::vector<std::string>>(std::move(texts));
    return *this;
  }
  TLinkList& operator=(std::initializer_list<std::string> texts) {
    return *this = std::vector<std::string>(texts);
  }
  const std::vector<std::string>& Texts() const {
    static const std::vector<std::string> kNone;
    return texts_ ? *texts_ : kNone;
  }
  bool empty() const { return !texts_; }
  size_t size() const { return Texts().size(); }
  std::vector<std::string>::const_iterator begin() const { return Texts().begin(); }
  std::vector<std::string>::const_iterator end() const { return Texts().end(); }

 private:
  std::unique_ptr<std::vector<std::string>> texts_;  // null when empty
};

/// Picture information of an entry, filled by the picture header readers.
struct TImageRec {
  int32_t ImageType = 0;  ///< 0 unknown, 1 JPEG, 2 BMP, 3 any other picture
  uint32_t Width = 0;
  uint32_t Height = 0;
  bool Palette = false;
  uint32_t BitsPerPixel = 0;
  bool Grey = false;
  std::string TypeText;
};

/// MP3 information of an entry: ID3v1 tag and first frame header.
struct TMPEGData {
  uint16_t Duration = 0;  ///< seconds
  std::string Version;    ///< "1.0", "2.0", "2.5", "Unknown" or empty
  uint8_t Layer = 0;      ///< 0 unknown, 1..3 Layer I..III
  int32_t SampleRate = 0;
  int32_t BitRate = 0;    ///< kbit/s
  uint8_t Mode = 0;       ///< channel mode 0..3
  bool CopyrightFlag = false;
  bool OriginalFlag = false;
  std::string Title, Artist, Album, Year, Comment;
  uint8_t Genre = 0;
};

/// Attribute bits as the catalogue stores them.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

/// Path separator of a catalogue path: '\\' for a Windows-style path (drive letter or
/// UNC start, or any backslash and no slash), '/' otherwise.
char PathSeparatorOf(std::string_view path);

/// One catalogue entry, a file or a directory.
///
/// Memory matters (hundreds of thousands of entries per catalogue): an entry that
/// lives inside its parent's directory stores only its name and derives FullPath()
/// from its ParentEntry; LinkPath is stored only when it differs from FullPath.
class TEObj {
 public:
  TEObj() = default;
  TEObj(const TEObj&) = delete;
  TEObj& operator=(const TEObj&) = delete;
  ~TEObj();

  TEObj* ParentEntry = nullptr;     ///< own entry of the directory holding this entry (not owned)
  TEObjList* ParentList = nullptr;  ///< list of the directory one level up (not owned)
  std::vector<std::string> DescriptionLines;
  TLinkList Links;
  int64_t Size = 0;
  std::unique_ptr<TImageRec> ImageInfo;
  std::unique_ptr<TMPEGData> MPEGInfo;
  TInternedText InfoSource;
  int32_t Level = 0;
  int32_t Date = 0;  ///< packed DOS date-time
  uint32_t Attributes = 0;
  TEntryKind Kind = TEntryKind::kNone;
  int32_t IconIndex = 0;
  bool IsDirectory = false;

 private:
  // Kept beside IsDirectory so the flags share one padding word.
  bool inParent_ = false;     // path_ holds the bare name; FullPath comes from ParentEntry
  bool trailingSep_ = false;  // LinkPath is FullPath plus a separator

 public:

  /// Full path, never with a trailing separator (a root "c:\" reads "c:", "/" stays "/").
  std::string FullPath() const;
  /// FullPath written into out (its storage reused: no allocation once it is large
  /// enough, for code that asks for the paths of many entries in turn).
  void FullPathInto(std::string& out) const;
  /// Whether the entry stores only its bare name, its FullPath being ParentEntry's
  /// FullPath, a separator and that name (as every entry a scan puts in a directory).
  bool StoresNameOnly() const { return inParent_ && ParentEntry; }
  /// Path links are computed from: a directory's own entry keeps its trailing separator.
  std::string LinkPath() const;
  /// Sets FullPath and LinkPath from a path as found: a trailing separator is dropped
  /// from FullPath only. The path is stored whole.
  void SetPath(std::string_view path);
  /// Sets FullPath = LinkPath = parent's FullPath + separator + name, storing only the
  /// name. ParentEntry must be set first and must outlive this entry.
  void SetNameInParent(std::string_view name);
  /// Sets FullPath and LinkPath independently (catalogue files store both).
  void SetPaths(std::string_view fullPath, std::string_view linkPath);
  /// Separator of this entry's path.
  char Separator() const;

  /// Bare name: for a directory the text after the last separator (at most 255
  /// characters, empty for a drive root); for a file after the last separator or colon.
  std::string GetName() const;
  /// GetName without a copy when the entry stores its bare name (scanned entries);
  /// otherwise GetName() is written into `scratch` and a view of it returned.
  std::string_view NameView(std::string& scratch) const;
  /// Size text in one of the four size formats (0 Auto, 1 Byte, 2 KB, 3 MB); other
  /// indices give "".
  std::string GetSizeText(int format) const;
  /// The date as the user's short date (dd.mm.yyyy style from the locale).
  std::string GetDateText() const;
  /// Six letters "darhsv" or '-' each.
  std::string GetAttributeText() const;
  /// Link from the page file at pagePath to this entry: relative when both share the
  /// drive part, with '/' separators. Characters that would break an address
  /// ('%', '#', '?', '"', '<', '>') are percent-encoded here, and blanks become "%20" when
  /// convertSpaces is on; the result still needs HTML escaping ('&') in a page. The own
  /// entry of the page's own folder links as "./".
  std::string GetRelativeLink(std::string_view pagePath, bool convertSpaces) const;
  std::string GetPictureType() const;
  std::string GetPictureWidthText() const;
  std::string GetPictureHeightText() const;
  std::string GetPictureColorsText() const;
  std::string GetDurationText() const;
  /// The one-line information text of the list view's Info column.
  std::string GetInfoText() const;

  /// Deep copy of every field of src (records get new copies). Path storage is copied
  /// as full paths so the copy does not depend on src's parent.
  void Assign(const TEObj& src);

 private:
  TPackedText path_;                  // full path, or bare name when inParent_
  std::unique_ptr<std::string> link_;  // a LinkPath unlike FullPath (catalogue files)
};

/// The entries of one directory; entry 0 is the directory's own entry.
///
/// A list either owns its entries (the normal case) or, when filled by a shallow
/// CopyFrom or AddShared, holds references that it must not destroy.
class TEObjList {
 public:
  static constexpr int32_t kUnsorted = 2147483647;

  TEObjList() = default;
  TEObjList(const TEObjList&) = delete;
  TEObjList& operator=(const TEObjList&) = delete;
  ~TEObjList();

  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  TEObj* operator[](size_t i) const { return Ptr(items_[i]); }
  TEObj* At(size_t i) const { return Ptr(items_[i]); }

  /// Appends an entry the list owns; returns it.
  TEObj* Add(std::unique_ptr<TEObj> entry);
  /// Appends a shared entry; it must outlive this list.
  void AddShared(TEObj* entry);
  /// Destroys (if owned) and removes the entry at index.
  void DeleteEntry(size_t index);
  /// Destroys (if owned) and removes the entries at `sortedIndices` (ascending, no
  /// repeats, each below Count()) in one pass; the others keep their order.
  void Remove(const std::vector<size_t>& sortedIndices);
  void Clear();
  void Reserve(size_t n) { items_.reserve(n); }
  void Swap(size_t a, size_t b) { std::swap(items_[a], items_[b]); }
  /// Puts the entries in a new order: position i gets the entry that was at
  /// sourceIndex[i] (a permutation of 0..Count()-1).
  void Reorder(const std::vector<size_t>& sourceIndex);

  TEObj* FirstEntry = nullptr;  ///< own entry of the directory (not separately owned)
  TEObjList* ParentList = nullptr;
  int32_t Number = 0;
  int32_t SortedBy = kUnsorted;

 private:
  // Each slot is an entry pointer whose lowest bit tells whether the list owns it
  // (entries are 8-byte aligned), so a slot costs one word per entry.
  static TEObj* Ptr(uintptr_t slot) { return reinterpret_cast<TEObj*>(slot & ~uintptr_t(1)); }
  static void Release(uintptr_t slot);
  std::vector<uintptr_t> items_;
};

/// One node of the catalogue tree.
class DirNode {
 public:
  DirNode() = default;
  DirNode(const DirNode&) = delete;
  DirNode& operator=(const DirNode&) = delete;

  std::string Caption;
  std::unique_ptr<TEObjList> Entries;  ///< none below the search depth
  int32_t IconIndex = 0;
  std::vector<std::unique_ptr<DirNode>> Children;
  DirNode* Parent = nullptr;

  /// Appends a child node; returns it.
  DirNode* AddChild(std::string caption);
  /// Sorts Children (recursively) by caption with the name collation.
  void SortChildren();
  /// Pre-order walk: root first, then each child subtree in Children order.
  /// Walks with a stack of its own: a chain of 100,000 folders never exhausts the thread's.
  template <class F>
  void ForEachPreOrder(F&& f) {
    f(*this);
    std::vector<std::pair<DirNode*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
      DirNode* node = stack.back().first;
      size_t& next = stack.back().second;
      if (next == node->Children.size()) {
        stack.pop_back();
        continue;
      }
      DirNode* child = node->Children[next++].get();
      f(*child);
      stack.push_back({child, 0});
    }
  }
};

/// The entry of node's list standing for child number childIndex: the last entry whose
/// name equals the child's caption, or nullptr.
TEObj* FindChildEntry(const DirNode& node, size_t childIndex);
/// FindChildEntry for every child of node at once (one pass over the list instead of
/// one per child): element i stands for Children[i], nullptr where there is none.
std::vector<TEObj*> ChildEntries(const DirNode& node);
/// Appends node's subtree to target: scanned directories followed by their files;
/// directories below the depth become owned copies with IsDirectory false.
void AddTreeNodeDataToList(const DirNode& node, const TEObj* entry, TEObjList& target);
/// Sum of the entry counts of all lists of the tree.
int64_t CountAllEntries(const DirNode& root);

}  // namespace folidex
