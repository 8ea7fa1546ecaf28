// A saved catalogue and the library: the folder check and the index update.
#include "library/library_save.h"

#include <filesystem>

namespace folidex {

namespace {

// Turns a path into an absolute, normalised form so that two spellings of the same place compare
// equal as plain strings; weakly_canonical resolves links for the part of the path that exists.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  // When resolving fails, the lexically normalised absolute path is used instead, so links stay
  // unresolved but the comparison still has a usable string.
  if (ec) return std::filesystem::absolute(path, ec).lexically_normal().string();
  return p.string();
}

}  // namespace

bool IsInLibraryFolder(const std::string& file, const std::vector<std::string>& folders) {
  const std::string f = Resolved(file);
  for (const std::string& folder : folders) {
    std::string d = Resolved(folder);
    if (d.empty()) continue;
    // The trailing separator keeps a folder /a/lib from claiming /a/library/x.fdx as lying inside
    // it.
    if (d.back() != '/') d += '/';
    // Strictly longer than the folder with it as a prefix, so the folder itself does not count as
    // lying in it.
    if (f.size() > d.size() && f.compare(0, d.size(), d) == 0) return true;
  }
  return false;
}

TLibrarySaveResult AddSavedCatalogueToLibrary(const std::string& programFolder,
                                              const std::string& iniPath,
                                              const std::string& savedFile,
                                              const TCodePage& ansi) {
  TLibrarySaveResult result;
  const std::vector<std::string> folders = LibraryFolders(programFolder, iniPath);
  // Outside every library folder the result keeps InLibrary false and the index is never opened.
  if (!IsInLibraryFolder(savedFile, folders)) return result;
  result.InLibrary = true;
  auto index = TLibraryIndex::Open(LibraryIndexPath(programFolder), result.Error);
  if (!index) return result;
  TLibraryReport report;
  // Update gets every catalogue of the library, not just the saved one; on failure Updated stays
  // false and the reason is left in result.Error.
  if (!index->Update(FindLibraryCatalogues(folders), ansi, report, result.Error)) return result;
  result.Updated = true;
  const std::string saved = Resolved(savedFile);
  for (const TLibraryChange& c : report.Changes) {
    // Paths are compared resolved, as in IsInLibraryFolder; with no matching change, Change stays
    // default-constructed, and with several matches the last one wins.
    if (Resolved(c.File) == saved) result.Change = c;
  }
  return result;
}

}  // namespace folidex
