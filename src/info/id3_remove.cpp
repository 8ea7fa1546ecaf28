// Removing the ID3v1 tag from the end of an MP3 file.
#include "info/id3_remove.h"

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/write_fault.h"
#include "core/error_log.h"
#include "info/mpeg_info.h"
#include "localisation/messages.h"

namespace folidex {

bool RemoveID3Tag(const std::string& path, ErrorLog& log, const MessageTable& messages) {
  std::string content;
  if (!ReadFileForRewrite(path, content, log, messages)) return false;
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
