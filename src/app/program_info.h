// Facts about this build of the program: version and where its shipped data lives.
#pragma once

#include <string>

namespace folidex {

/// The program version ("4.4.0").
std::string ProgramVersion();
/// Folders searched for shipped data (templates, lang, help), most specific first:
/// the data folder of the source tree (for a program run from its build folder) and
/// the installed data folder.
std::string SourceDataDir();
std::string InstalledDataDir();

}  // namespace folidex
