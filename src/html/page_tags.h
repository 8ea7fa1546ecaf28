// Tags for pages a reader moves around in: the folder's path trail, the pager of a
// folder written on several pages, the description a folder shows, and the compact
// catalogue records that a page's script draws from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folidex {

class TEObj;
class TEObjList;
struct TTagContext;

/// Caches of these tags for one publishing run.
struct TPageTagCache {
  /// Per parent list: its directory entries by name.
  std::unordered_map<const TEObjList*, std::unordered_map<std::string, const TEObj*>> dirsByName;
  /// The list whose name ranks are held, and the rank of each of its entries by index.
  const TEObjList* rankedList = nullptr;
  std::vector<uint32_t> rank;
};

/// The description lines an entry shows: its own; for a folder without any, those that
/// its parent folder's description file gives it (the folder's row in the parent list).
const std::vector<std::string>& ShownDescription(const TEObj& entry, TPageTagCache& cache);

/// First line of the description the entry's folder shows (ShownDescription), the
/// same on every page of a folder written on several pages; empty when it has none.
void AppendFolderDescription(std::string& out, const TTagContext& c);

/// Path trail of the entry's folder (the entry itself when it is a folder): the start
/// folder's name and every folder below it down to this one, separated by " / ", each
/// but the last a link to its LinkPath relative to the page; the last is plain text.
void AppendTrail(std::string& out, const TTagContext& c);

/// The pager of a folder written on several pages: a <nav> with "Page k of n", links to
/// the previous and next page and to every page, the current page marked and not
/// linked. Empty when the folder has one page.
void AppendPageLinks(std::string& out, const TTagContext& c, int64_t entriesPerPage);

/// Appends text as a JSON string literal that is also safe inside an HTML script
/// element: quotes, backslashes and control characters escaped, "<" as \u003c (no
/// "</script" or "<!--" can form), U+2028 and U+2029 escaped, and bytes that are not
/// UTF-8 replaced by U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

/// The entry's place among all entries of the list being written, in the program's
/// name order (the order of the name item orders, over the whole list).
uint32_t NameRank(const TTagContext& c);

/// One catalogue record as a compact JSON array. A folder's own entry (a block start):
/// [0,"path below the start folder","address of the folder",size,date,"description"];
/// any other entry: ["name",size,date,"description",name rank], and for a name that is
/// not UTF-8 a sixth element, the name as an address (its bytes percent-encoded). The date is the packed
/// DOS date-time as an unsigned number; the name rank is the entry's place among all
/// entries of the list in the program's name order (a page script sorts by it).
void AppendJsonRecord(std::string& out, const TTagContext& c);

}  // namespace folidex
