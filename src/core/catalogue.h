// One catalogue as a whole: the tree with what belongs to it (start path, totals,
// caption, option set name, headline), as a scan makes it or a catalogue file holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/entry.h"
#include "core/scanner.h"

namespace folidex {

/// The catalogue the program works on. Saving, loading and publishing take it whole;
/// a load builds a new one and only then replaces the old, so a failed load leaves
/// the current catalogue untouched.
struct Catalogue {
  std::unique_ptr<DirNode> Root;  ///< null while there is no catalogue
  std::string StartPath;          ///< the path field's text: the root caption
  char Separator = '/';           ///< of StartPath: '\\' for a catalogue made on Windows
  ScanTotals Totals;              ///< folders with a list, files, bytes of those files
  int64_t EntryTotal = 0;         ///< entries of all lists (the page writer's 100 %)
  std::string Caption;            ///< the main window's caption for this catalogue
  std::string SetName;            ///< the option set it was made or saved with
  std::string Headline;           ///< the headline (option Header) it keeps

  bool Empty() const { return !Root || !Root->Entries || Root->Entries->Count() == 0; }
};

/// The catalogue a finished scan made: its tree, start path, totals and caption.
inline Catalogue CatalogueFromScan(const TScanner& scanner, std::unique_ptr<DirNode> root,
                                   int64_t entryTotal, std::string setName,
                                   std::string headline) {
  Catalogue c;
  c.Root = std::move(root);
  c.StartPath = scanner.StartPath();
  c.Separator = PathSeparatorOf(c.StartPath);
  c.Totals = scanner.Totals();
  c.EntryTotal = entryTotal;
  c.Caption = scanner.Caption();
  c.SetName = std::move(setName);
  c.Headline = std::move(headline);
  return c;
}

}  // namespace folidex
