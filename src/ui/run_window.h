// Starting the program with its window.
#pragma once

#include <string>

namespace folidex {

/// Runs the program with its main window until it is closed; returns the exit status.
int RunWindow(int argc, char** argv);

struct TCommandLine;
/// The folder the window opens with in its path field: the first parameter that is no
/// option and names an existing folder (a desktop's "Open with" passes one); "" when none.
std::string FolderArgument(const TCommandLine& cl);

}  // namespace folidex
