// Appending messages to errors.txt, or showing them, with the fallback for a log that
// cannot be written.
#include "core/file_error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/local_time.h"
#include "core/terminal_text.h"
#include "localisation/messages.h"

namespace folidex {

std::string FormatLogTimestamp(std::time_t t) {
  struct tm local;
  ::localtime_r(&t, &local);
  return ShortDateText(local) + " " + LongTimeText(local);
}

TFileErrorLog::TFileErrorLog(const std::string& programFolder, const MessageTable& messages,
                             ErrorLog& box, bool logging)
    : logPath_(programFolder.empty() || programFolder.back() == '/'
                   ? programFolder + "errors.txt"
                   : programFolder + "/errors.txt"),
      messages_(messages),
      box_(box),
      logging_(logging) {}

bool TFileErrorLog::AppendLine(const std::string& message) const {
  std::string line = FormatLogTimestamp(std::time(nullptr));
  line += ", ";
  // Names from a scanned medium may hold line breaks and terminal controls: cleaned
  // as for the terminal, and kept on one line, so no text can forge a line of the log.
  line += OneLineText(message);
  line += "\r\n";
  int fd = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return false;
  // One write per line, so lines of two processes appending at once do not interleave.
  size_t done = 0;
  bool ok = true;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

void TFileErrorLog::WriteErrorLog(const std::string& message) { Write(message, false); }

void TFileErrorLog::ShowError(const std::string& message) { Write(message, true); }

void TFileErrorLog::Write(const std::string& message, bool show) {
  std::lock_guard<std::mutex> lock(mu_);
  if (logging_) {
    if (!AppendLine(message)) {
      box_.WriteErrorLog(messages_.Format("SFileAccessError", logPath_));
      box_.WriteErrorLog(message);
      return;
    }
    if (show) box_.WriteErrorLog(message);
  } else {
    box_.WriteErrorLog(message);
  }
  if (lastError_) lastError_(message);
}

}  // namespace folidex
