// Order of the entries of a list and the small list operations other parts use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/entry.h"

namespace folidex {

/// Item orders: names, size and date, ascending and descending, and the default order.
enum ItemOrder : int32_t {
  kNamesAscending = 0,
  kNamesDescending = 1,
  kSizeAscending = 2,
  kSizeDescending = 3,
  kDateAscending = 4,
  kDateDescending = 5,
  kDefaultOrder = 6,
};

/// Negative: a before b; positive: b before a; 0: no preference. Directories always
/// come before files.
int64_t CompareEntries(const TEObj& a, const TEObj& b, int32_t order);

/// Sorts entries 1..count-1 into `order` with the list's quicksort, unless the list is
/// already in it; sets list.SortedBy to order in any case.
void Sort(TEObjList& list, int32_t order);

/// Fills an empty target from source: deep copies (owned by target; the copy of entry 0
/// becomes FirstEntry and the ParentEntry of the other copies) or shared references.
void CopyFrom(TEObjList& target, const TEObjList* source, bool deep);

/// Name of the directory's page in the one-page-per-directory mode.
std::string GetPageFileName(const TEObjList& list, bool numbered, size_t prefixLength,
                            std::string_view ext);

/// Column click of the list view (column numbers 0 Name, 1 Size, 2 Date, 3 Description,
/// 0 Info). Returns true when currentOrder changed and the shown list must be re-sorted.
bool ColumnClickOrder(int column, int32_t dialogOrder, int32_t& currentOrder);

/// Order chosen in the options dialog. Returns true when the shown list must be sorted
/// again (v is not Default and the catalogue is not empty).
bool DialogOrderChosen(int32_t v, bool catalogueEmpty, int32_t& currentOrder);

}  // namespace folidex
