// Appending messages to errors.txt, or showing them, with the fallback for a log that
// cannot be written.
#include "core/file_error_log.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>

#include "localisation/messages.h"

namespace folidex {

namespace {

// The user's time locale, made once; the C locale when the environment names none.
locale_t TimeLocale() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string FormatLogTimestamp(std::time_t t) {
  struct tm local;
  ::localtime_r(&t, &local);
  char buf[128];
  size_t n = 0;
  if (locale_t loc = TimeLocale()) n = ::strftime_l(buf, sizeof buf, "%x %X", &local, loc);
  else n = ::strftime(buf, sizeof buf, "%x %X", &local);
  return std::string(buf, n);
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
  line += message;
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

void TFileErrorLog::WriteErrorLog(const std::string& message) {
  std::lock_guard<std::mutex> lock(mu_);
  if (logging_) {
    if (!AppendLine(message)) {
      box_.WriteErrorLog(messages_.Format("SFileAccessError", logPath_));
      box_.WriteErrorLog(message);
      return;
    }
  } else {
    box_.WriteErrorLog(message);
  }
  if (lastError_) lastError_(message);
}

}  // namespace folidex
