// A catalogue saved into a library folder joins the library's index at once.
#pragma once

#include <string>
#include <vector>

#include "library/library_index.h"

namespace folidex {

class TCodePage;

/// Whether file lies in one of folders or below it (links resolved on both sides).
bool IsInLibraryFolder(const std::string& file, const std::vector<std::string>& folders);

/// What saving a catalogue did to the library's index.
struct TLibrarySaveResult {
  bool InLibrary = false;  ///< the file lies in a library folder
  bool Updated = false;    ///< the index was brought up to date
  std::string Error;       ///< why not, when InLibrary and not Updated
  TLibraryChange Change;   ///< what happened to the saved file (Updated only)
};

/// Called after a catalogue file was written: when it lies in a library folder of
/// programFolder (see LibraryFolders), the index is brought in line with the library
/// (the saved file read, the others only checked). A file outside every library folder
/// costs nothing but the check.
TLibrarySaveResult AddSavedCatalogueToLibrary(const std::string& programFolder,
                                              const std::string& iniPath,
                                              const std::string& savedFile,
                                              const TCodePage& ansi);

}  // namespace folidex
