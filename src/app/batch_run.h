// The program run from the command line: options, batch scan and publishing, exit.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/error_log.h"

namespace folidex {

/// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;  ///< Ctrl+C (SIGINT); other signals 128 + n

/// Shows messages as lines "folidex: message" on a stream (the error box of a run
/// without windows). Control characters other than line breaks become "?", so names
/// from a scanned medium cannot drive the terminal; a line break inside a message is
/// written as a plain line feed.
class TStreamErrorBox : public ErrorLog {
 public:
  explicit TStreamErrorBox(std::FILE* stream) : stream_(stream) {}
  void WriteErrorLog(const std::string& message) override;

 private:
  std::FILE* stream_;
};

/// Runs the program with the parameters args (without the program name): --help and
/// --version print to out; a batch run (/scan: and /save:) loads the settings, the
/// option sets and the language from the program folder, scans, writes the HTML index
/// and runs the exit steps (AutoSave, temporary files). Messages go to err; a progress
/// bar is drawn on err when err is a terminal. Never waits for input. Returns the exit
/// status: 0 when the index was written (or for --help / --version), 1 on an error,
/// 2 for a command line that asks for no run, 128 + the signal's number when SIGINT
/// (130), SIGTERM or SIGHUP stopped it; SIGPIPE ends it as the signal does. A run that
/// did not finish leaves every page it would have replaced as it was.
int RunFolidex(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace folidex
