// Version and data folders compiled into the program.
#include "app/program_info.h"

#include "platform/version.h"

namespace folidex {

std::string ProgramVersion() { return kProgramVersion; }
std::string SourceDataDir() { return FOLIDEX_SOURCE_DATA_DIR; }
std::string InstalledDataDir() { return FOLIDEX_DATA_DIR; }

}  // namespace folidex
