// Starting the program with its window.
#pragma once

#include <string>

namespace folidex {

/// Runs the program with its main window until it is closed; returns the exit status.
int RunWindow(int argc, char** argv);

}  // namespace folidex
