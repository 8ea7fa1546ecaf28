// Opening the window from the program. The window and the GUI libraries under it live
// in a module beside the program, loaded only when the window is wanted: a command-line
// run neither maps nor relocates them, and starts in a fraction of the time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace folidex {

/// The file name of the window module.
inline constexpr const char* kWindowModuleName = "folidex-window.so";

/// Whether the command line asks for the window: no batch run, no report, no --help
/// or --version (a catalogue file without /save: is opened in the window), and a
/// display to show it on.
bool WantsWindow(int argc, char** argv);
/// True when the command line asks for a cover (--cover= with a scan or a catalogue
/// file): the window module draws it, without a display and without opening a window.
bool WantsCover(int argc, char** argv);

/// Where the window module is looked for, in order: beside the running program (a build
/// folder or a portable one), lib/folidex/ of the prefix the program lies in
/// (executableDir/../lib/folidex), then the library folder compiled in; each once.
std::vector<std::string> WindowModulePaths(const std::string& executableDir);

/// Loads the window module and runs the window until it is closed; returns the exit
/// status. A module that is missing or cannot be loaded is reported on err with the
/// reason, and the status is 1.
int StartWindow(int argc, char** argv, std::FILE* err);

}  // namespace folidex
