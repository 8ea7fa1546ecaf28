// Starting the program with its window.
#pragma once

#include <string>

namespace folidex {

/// Whether the command line asks for the window: no batch run, no report, no --help
/// or --version (a catalogue file without /save: is opened in the window), and a
/// display to show it on.
bool WantsWindow(int argc, char** argv);

/// Runs the program with its main window until it is closed; returns the exit status.
int RunWindow(int argc, char** argv);

}  // namespace folidex
