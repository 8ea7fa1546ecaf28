// Removing the ID3v1 tag from the end of an MP3 file.
#include "info/id3_remove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/atomic_file.h"
#include "core/error_log.h"
#include "localisation/messages.h"

namespace folidex {

bool RemoveID3Tag(const std::string& path, ErrorLog& log, const MessageTable& messages) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    log.Report(messages, "SFileAccessError", path);
    return false;
  }
  std::string content(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < content.size()) {
    ssize_t r = ::pread(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  if (got != content.size()) {
    log.Report(messages, "SFileAccessError", path);
    return false;
  }
  if (content.size() < 128) return true;
  const char* t = content.data() + content.size() - 128;
  if ((t[0] | 0x20) != 't' || (t[1] | 0x20) != 'a' || (t[2] | 0x20) != 'g') return true;
  content.resize(content.size() - 128);
  if (!ReplaceFileAtomically(path, content)) {
    log.Report(messages, "SFileAccessError", path);
    return false;
  }
  return true;
}

}  // namespace folidex
