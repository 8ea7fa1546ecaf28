// Removing the ID3v1 tag from the end of an MP3 file.
#include "info/id3_remove.h"

#include "core/error_log.h"
#include "info/mpeg_info.h"
#include "localisation/messages.h"
#include "platform/file_system.h"

namespace folidex {

bool RemoveID3Tag(const std::string& path, ErrorLog& log, const MessageTable& messages) {
  uint64_t size = 0;
  TUniqueFd f = OpenForTagChange(path, size, log, messages);
  if (!f.Valid()) return false;
  uint8_t tail[128];
  if (!ReadId3v1Tail(f.fd, size, tail)) return true;
  // The tag is the file's last 128 bytes: cutting them off is the whole change.
  if (!TruncateInPlace(f.fd, size - 128)) {
    log.Report(messages, "SFileAccessError", path);
    return false;
  }
  return true;
}

}  // namespace folidex
