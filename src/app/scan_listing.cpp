// Plain-text report of a scan.
#include "app/scan_listing.h"

#include <string>

#include "core/terminal_text.h"
#include "core/entry.h"
#include "core/scanner.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

std::string Printable(const std::string& s) { return TerminalText(s); }

// Entry 0 of a node's list is the folder's own entry. It is used when the parent gives none, as
// for the root. The file loop below starts at 1 to skip it.
void WriteNode(const DirNode& node, const TEObj* entry, int depth, int sizeFormat, std::FILE* out) {
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  // The folder's entry in its parent's list carries what the parent says about it.
  const TEObj* own = entry ? entry : (node.Entries && node.Entries->Count() ? node.Entries->At(0) : nullptr);
  // Only the root is printed without a trailing '/'.
  std::string name = depth == 0 ? node.Caption : node.Caption + "/";
  std::string line = indent + Printable(name);
  if (own) {
    line += "  (" + own->GetSizeText(sizeFormat) + ")";
    if (!own->DescriptionLines.empty()) line += "  " + Printable(own->DescriptionLines.front());
  }
  std::fprintf(out, "%s\n", line.c_str());
  const std::vector<TEObj*> childEntries = ChildEntries(node);
  // ChildEntries(node) must give one entry per child, in the same order as Children, because both
  // are indexed by c.
  for (size_t c = 0; c < node.Children.size(); ++c)
    WriteNode(*node.Children[c], childEntries[c], depth + 1, sizeFormat, out);
  if (!node.Entries) return;
  std::string fileIndent(static_cast<size_t>(depth + 1) * 2, ' ');
  for (size_t i = 1; i < node.Entries->Count(); ++i) {
    const TEObj* e = node.Entries->At(i);
    // Subfolders are skipped here because the recursion above has already printed them. Inside
    // each folder, files are listed after all its subfolders.
    if (e->IsDirectory) continue;
    std::string l = fileIndent + Printable(e->GetName()) + "  " + e->GetSizeText(sizeFormat) + "  " +
                    e->GetDateText();
    if (!e->DescriptionLines.empty()) l += "  " + Printable(e->DescriptionLines.front());
    std::fprintf(out, "%s\n", l.c_str());
  }
}

}  // namespace

void WriteTreeListing(const DirNode& root, int sizeFormat, std::FILE* out) {
  WriteNode(root, nullptr, 0, sizeFormat, out);
}

void WriteScanSummary(const DirNode& root, const ScanTotals& totals, const MessageTable& messages,
                      std::FILE* out) {
  // The start folder's size comes from the root's own entry. It is 0 when the root has no entries.
  int64_t size = root.Entries && root.Entries->Count() ? root.Entries->At(0)->Size : 0;
  const std::string line =
      messages.Format("SScanSummary", {std::to_string(totals.Directories), std::to_string(totals.Files),
                                       SizeText(totals.BytesFound, 1), SizeText(size, 1)});
  std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace folidex
