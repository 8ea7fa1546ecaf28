// Item order and list operations.
#include "core/entry_list.h"

#include <vector>

#include "core/tree_builder.h"
#include "text/text.h"
#include "text/collation.h"

namespace folidex {

int64_t CompareEntries(const TEObj& a, const TEObj& b, int32_t order) {
  if (a.IsDirectory && !b.IsDirectory) return -1;
  if (b.IsDirectory && !a.IsDirectory) return 1;
  switch (order) {
    case kNamesAscending:
    case kNamesDescending: {
      std::string sa, sb;
      int c = CompareNames(a.NameView(sa), b.NameView(sb));
      return order == kNamesAscending ? c : -c;
    }
    case kSizeAscending: return a.Size - b.Size;
    case kSizeDescending: return b.Size - a.Size;
    // Packed dates order correctly as unsigned numbers; as signed ones, years from
    // 2044 on (top bit set) would sort before all others.
    case kDateAscending:
      return static_cast<int64_t>(static_cast<uint32_t>(a.Date)) - static_cast<uint32_t>(b.Date);
    case kDateDescending:
      return static_cast<int64_t>(static_cast<uint32_t>(b.Date)) - static_cast<uint32_t>(a.Date);
    default: return 0;
  }
}

namespace {

// The classic in-place quicksort with the middle element as pivot. Ties come out in
// exactly the order this procedure produces, so it must not be replaced by another
// sort. Works on any sequence through at(i) and swap(i, j); cmp is CompareEntries-like.
template <class At, class SwapFn, class Cmp>
void QuickSort(int64_t lo, int64_t hi, const At& at, const SwapFn& swap, const Cmp& cmp) {
  int64_t i;
  do {
    i = lo;
    int64_t j = hi;
    auto pivot = at((lo + hi) / 2);
    do {
      while (cmp(at(i), pivot) < 0) ++i;
      while (cmp(at(j), pivot) > 0) --j;
      if (i <= j) {
        swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) QuickSort(lo, j, at, swap, cmp);
    lo = i;
  } while (i < hi);
}

// What the name orders compare, taken from each entry once instead of per comparison.
struct TNameKey {
  std::string_view name;
  bool dir;
  size_t index;  // position in the list
};

}  // namespace

void Sort(TEObjList& list, int32_t order) {
  const size_t n = list.Count();
  if (n > 1 && list.SortedBy != order) {
    if (order == kNamesAscending || order == kNamesDescending) {
      // The same procedure on keys: the comparisons, and so the order, are those of
      // CompareEntries, without finding each name again for every comparison.
      std::vector<std::string> scratch(n);
      std::vector<TNameKey> keys(n);
      for (size_t k = 0; k < n; ++k)
        keys[k] = TNameKey{list[k]->NameView(scratch[k]), list[k]->IsDirectory, k};
      const bool ascending = order == kNamesAscending;
      QuickSort(
          1, static_cast<int64_t>(n) - 1, [&](int64_t k) { return keys[static_cast<size_t>(k)]; },
          [&](int64_t a, int64_t b) { std::swap(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]); },
          [&](const TNameKey& a, const TNameKey& b) -> int64_t {
            if (a.dir && !b.dir) return -1;
            if (b.dir && !a.dir) return 1;
            int c = CompareNames(a.name, b.name);
            return ascending ? c : -c;
          });
      std::vector<size_t> from(n);
      for (size_t k = 0; k < n; ++k) from[k] = keys[k].index;
      list.Reorder(from);
    } else {
      QuickSort(
          1, static_cast<int64_t>(n) - 1, [&](int64_t k) { return list[static_cast<size_t>(k)]; },
          [&](int64_t a, int64_t b) { list.Swap(static_cast<size_t>(a), static_cast<size_t>(b)); },
          [&](const TEObj* a, const TEObj* b) { return CompareEntries(*a, *b, order); });
    }
  }
  list.SortedBy = order;
}

void CopyFrom(TEObjList& target, const TEObjList* source, bool deep) {
  if (!source || source->Empty()) return;
  target.Number = source->Number;
  if (!deep) {
    target.ParentList = source->ParentList;
    target.Reserve(target.Count() + source->Count());
    for (size_t i = 0; i < source->Count(); ++i) target.AddShared((*source)[i]);
    return;
  }
  // The copies refer to the copy of entry 0 as their folder and to the source's parent
  // list, as the entries of a scanned list do to theirs.
  auto copy = [](const TEObj& e) {
    auto c = std::make_unique<TEObj>();
    c->Assign(e);
    return c;
  };
  TListBuilder builder = TListBuilder::Open(target, source->ParentList, copy(*(*source)[0]),
                                            source->Count() - 1);
  for (size_t i = 1; i < source->Count(); ++i) builder.Add(copy(*(*source)[i]));
}

std::string GetPageFileName(const TEObjList& list, bool numbered, size_t prefixLength,
                            std::string_view ext) {
  if (numbered) return std::to_string(list.Number) + std::string(ext);
  const TEObj* first = list.FirstEntry ? list.FirstEntry : (list.Empty() ? nullptr : list[0]);
  std::string path = first ? AsciiLower(first->FullPath()) : std::string();
  char sep = first ? first->Separator() : '/';
  std::string rest = prefixLength < path.size() ? path.substr(prefixLength) : std::string();
  if (!rest.empty() && rest.front() == sep) rest.erase(0, 1);
  if (!rest.empty() && rest.back() == sep) rest.pop_back();
  // '/' never belongs to a name; in a catalogue made on Windows it would lead the page
  // out of the target folder. A NUL byte (possible only in a loaded catalogue) would end
  // the name for the system and make the page another file than the one checked.
  for (char& c : rest)
    if (c == sep || c == '/' || c == '\0') c = '_';
  return rest + std::string(ext);
}

bool ColumnClickOrder(int column, int32_t dialogOrder, int32_t& currentOrder) {
  int32_t old = currentOrder;
  if (dialogOrder == kDefaultOrder) {
    switch (column) {
      case 0: currentOrder = currentOrder == kNamesAscending ? kNamesDescending : kNamesAscending; break;
      case 1: currentOrder = currentOrder == kSizeAscending ? kSizeDescending : kSizeAscending; break;
      case 2: currentOrder = currentOrder == kDateAscending ? kDateDescending : kDateAscending; break;
      default: break;
    }
  } else {
    currentOrder = dialogOrder;
  }
  return currentOrder != old;
}

bool DialogOrderChosen(int32_t v, bool catalogueEmpty, int32_t& currentOrder) {
  currentOrder = v;
  return v != kDefaultOrder && !catalogueEmpty;
}

}  // namespace folidex
