// Starting external programs: an argument vector (never a shell), a working folder,
// standard input from /dev/null, a process group of its own and a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace folidex {

/// How a program is to be run.
struct TProcessRequest {
  /// argv[0] is the program's path, used as it stands (no search of PATH).
  std::vector<std::string> Args;
  /// Working folder of the program; empty keeps the caller's.
  std::string WorkingFolder;
  /// After this long the program and everything it started are killed.
  std::chrono::milliseconds TimeLimit{3000};
  /// Largest file the program may write (bytes); 0 for no limit. A program that
  /// writes further is stopped by the system.
  uint64_t FileSizeLimit = 0;
};

/// What became of a run.
struct TProcessResult {
  bool Started = false;   ///< the program was executed
  bool TimedOut = false;  ///< killed at the time limit (with its whole process group)
  int ExitStatus = -1;    ///< exit code when it ended by itself, else -1
  int Error = 0;          ///< errno of a failed start
};

/// Runs the program and waits for it, at most the time limit. Its standard input,
/// output and error are /dev/null and it inherits no other descriptors. It runs in a
/// process group of its own, so that at the time limit the group is killed and no
/// child it started is left behind. Safe to call from any thread.
TProcessResult RunProcess(const TProcessRequest& request);

/// Runs work in a child process made by fork (no exec), waits for it at most
/// timeLimit and kills it after that; files it writes are limited to fileSizeLimit
/// bytes when that is not 0. For work on untrusted input through a library that may
/// crash or hang: the caller survives either. Started is false when no child could be
/// made; ExitStatus is what work returned, -1 when the child died or was killed. The
/// child only runs work and ends; work should not touch threads or locks of the caller.
TProcessResult RunInChildProcess(const std::function<int()>& work, std::chrono::milliseconds timeLimit,
                                 uint64_t fileSizeLimit = 0);

/// Splits a parameter text into arguments at blanks; double quotes group blanks into
/// one argument and are removed. No other character is special.
std::vector<std::string> SplitParameters(const std::string& text);

}  // namespace folidex
