// Item order and list operations.
#include "core/entry_list.h"

#include "core/text.h"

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
// exactly the order this procedure produces, so it must not be replaced by another sort.
void QuickSort(TEObjList& list, int64_t lo, int64_t hi, int32_t order) {
  int64_t i;
  do {
    i = lo;
    int64_t j = hi;
    TEObj* pivot = list[static_cast<size_t>((lo + hi) / 2)];
    do {
      while (CompareEntries(*list[static_cast<size_t>(i)], *pivot, order) < 0) ++i;
      while (CompareEntries(*list[static_cast<size_t>(j)], *pivot, order) > 0) --j;
      if (i <= j) {
        list.Swap(static_cast<size_t>(i), static_cast<size_t>(j));
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) QuickSort(list, lo, j, order);
    lo = i;
  } while (i < hi);
}

}  // namespace

void Sort(TEObjList& list, int32_t order) {
  if (list.Count() > 1 && list.SortedBy != order)
    QuickSort(list, 1, static_cast<int64_t>(list.Count()) - 1, order);
  list.SortedBy = order;
}

void CopyFrom(TEObjList& target, const TEObjList* source, bool deep) {
  if (!source || source->Empty()) return;
  target.ParentList = source->ParentList;
  target.Number = source->Number;
  for (size_t i = 0; i < source->Count(); ++i) {
    if (deep) {
      auto copy = std::make_unique<TEObj>();
      copy->Assign(*(*source)[i]);
      TEObj* added = target.Add(std::move(copy));
      if (i == 0) target.FirstEntry = added;
    } else {
      target.AddShared((*source)[i]);
    }
  }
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
  for (char& c : rest)
    if (c == sep) c = '_';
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
