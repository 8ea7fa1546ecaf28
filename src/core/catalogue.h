// The core layer: the catalogue document and its entries, jobs (stop token, events), the scanner, error logs.
// One catalogue as a whole: the tree with what belongs to it (start path, totals,
// caption, option set name, headline), as a scan makes it or a catalogue file holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/entry.h"

namespace folidex {

/// Totals of a scan: directories listed, files listed and the bytes of those files.
struct ScanTotals {
  int64_t BytesFound = 0;
  int64_t Directories = 0;
  int64_t Files = 0;
};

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

}  // namespace folidex
