// Facts about this build of the program: version and where its shipped data lives.
#pragma once

#include <string>
#include <vector>

namespace folidex {

/// The program version ("4.4.0").
std::string ProgramVersion();
/// Folders searched for shipped data (templates, lang, help), most specific first:
/// the data folder of the source tree (for a program run from its build folder) and
/// the installed data folder.
std::string SourceDataDir();
std::string InstalledDataDir();
/// The build folder the program was compiled in: a program run from there (or from a
/// folder below it, the tests) reads the source tree's data.
std::string BuildDir();

/// The shipped data folders for a program in executableDir, most specific first, each
/// once: executableDir/data (a portable folder, data beside the program),
/// executableDir/../share/folidex (an installation under any prefix, found relative to
/// the program so a moved prefix or a package keeps working), sourceData when
/// executableDir lies in buildDir (a program run from its build folder), and
/// installedData (the prefix compiled in, for a program copied away alone). A folder
/// that does not exist is left out; an empty argument is skipped.
std::vector<std::string> ShippedDataDirsFor(const std::string& executableDir,
                                            const std::string& buildDir,
                                            const std::string& sourceData,
                                            const std::string& installedData);

}  // namespace folidex
