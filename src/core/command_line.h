// The program's command line: batch run values, catalogue file, program folder.
#pragma once

#include <string>
#include <vector>

namespace folidex {

/// The values of a command line; each text is empty when absent.
struct TCommandLine {
  std::string ScanPath;       ///< /scan:DIR or --scan=DIR
  std::string SavePath;       ///< /save:FILE or --save=FILE
  std::string IniName;        ///< /ini:SET or --ini=SET
  std::string CoverPath;      ///< /cover:FILE or --cover=FILE: the cover as PDF or SVG
  std::string CatalogueFile;  ///< an existing file with the extension .fdx, or --load=FILE
  std::string Home;           ///< --home DIR or --home=DIR
  /// --list[=FILE]: print the scanned tree with sizes (stdout when no FILE is given).
  bool List = false;
  std::string ListFile;
  /// --summary: print only the totals of the scan.
  bool Summary = false;
  /// --find=QUERY, --find QUERY or /find:QUERY: search the catalogue library.
  bool Find = false;
  std::string FindQuery;
  bool Json = false;          ///< --json: search results as one JSON object per line
  bool All = false;           ///< --all: every search result, not only the first ones
  bool Index = false;         ///< --index: bring the library's index up to date
  bool Help = false;          ///< --help or -h
  bool Version = false;       ///< --version
  /// Parameters that were not recognised (they are otherwise ignored).
  std::vector<std::string> Ignored;
  /// Problems with the command line itself ("--home" without a folder), as message keys.
  std::vector<std::string> Errors;

  /// --index or --find: a run over the catalogue library, no scan.
  bool IsLibraryRun() const { return Find || Index; }
  /// A catalogue file was given: it is loaded and no batch run happens.
  bool LoadsCatalogue() const { return !CatalogueFile.empty(); }
  /// Both a scan and a save path were given and no catalogue file.
  bool IsBatch() const { return CatalogueFile.empty() && !ScanPath.empty() && !SavePath.empty(); }
  /// The cover of a scan or of a catalogue file is written to CoverPath (besides a save).
  bool IsCover() const { return !CoverPath.empty() && (!ScanPath.empty() || !CatalogueFile.empty()); }
  /// A scan whose result is printed (--list or --summary), with or without publishing.
  bool IsScanReport() const { return CatalogueFile.empty() && !ScanPath.empty() && (List || Summary); }
};

/// Reads the parameters (without the program name) from the first to the last. An
/// option is recognised only at the start of a parameter and without regard to case
/// ("/SCAN:", "--Save="); its value keeps its case. A later parameter of a kind
/// replaces an earlier one. A parameter that is no option counts as a catalogue file
/// when it names an existing regular file whose extension is ".fdx" in any case.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace folidex
