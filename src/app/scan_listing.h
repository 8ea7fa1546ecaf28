// Plain-text report of a scan: the tree with sizes and descriptions, and the totals.
#pragma once

#include <cstdio>

namespace folidex {

class DirNode;
class MessageTable;
struct ScanTotals;

/// Writes the catalogue as an indented tree: each folder with its subtree size, each
/// file with size, date and the first line of its description. Names are written as
/// they are, with control characters shown as '?'.
void WriteTreeListing(const DirNode& root, int sizeFormat, std::FILE* out);

/// Writes one line: "N directories, M files, S" (S: bytes of the listed files with
/// thousands marks) and the size of the start folder.
void WriteScanSummary(const DirNode& root, const ScanTotals& totals, const MessageTable& messages,
                      std::FILE* out);

}  // namespace folidex
