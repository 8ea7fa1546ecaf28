// Formatting of logged messages and the stderr log.
#include "core/error_log.h"

#include <cstdio>

#include "localisation/messages.h"

namespace folidex {

// This goes only through WriteErrorLog, so whether the user sees it depends on the implementation.
void ErrorLog::Report(const MessageTable& messages, std::string_view key, std::string_view arg) {
  WriteErrorLog(messages.Format(key, arg));
}

// This goes through the virtual ShowError, which by default just writes it like Report.
void ErrorLog::ReportShown(const MessageTable& messages, std::string_view key,
                           std::string_view arg) {
  ShowError(messages.Format(key, arg));
}

// One fprintf call per message, with the program prefix and a trailing newline.
void StderrErrorLog::WriteErrorLog(const std::string& message) {
  std::fprintf(stderr, "folidex: %s\n", message.c_str());
}

}  // namespace folidex
