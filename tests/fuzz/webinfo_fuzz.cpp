// Fuzz target: the title of an HTML page and the target of an Internet shortcut, read
// from the same bytes as the scan reads them. What they give is UTF-8 text no longer
// than the bytes they keep can decode to, and a page read by its path and through its
// folder's descriptor (with the scan's buffer kept between pages) has one title.
#include <fcntl.h>
#include <unistd.h>

#include "core/error_log.h"
#include "fuzz_support.h"
#include "info/entry_info.h"
#include "localisation/messages.h"
#include "text/code_page.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  static const TCodePages pages("CP437", "CP1252");
  static const MessageTable messages;
  static const int dirFd = ::open(fuzz::ScratchFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  static std::string buffer;  // the scan's read buffer, kept from page to page
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // A code page takes at most three bytes of UTF-8 for one of its bytes; a character
  // reference is never shorter than what it stands for.
  RecordingErrorLog log;
  const std::string page = fuzz::WriteScratch("fuzz.html", bytes);
  const std::string title = ReadHTMLTitle(page, pages, log, messages);
  const std::string titleAt = ReadHTMLTitleAt(dirFd, "fuzz.html", page, pages, log, messages, buffer);
  if (title != titleAt || !IsValidUtf8(title) || title.size() > 3 * kMaxHtmlTitleBytes ||
      !log.lines.empty())
    __builtin_trap();

  const std::string shortcut = fuzz::WriteScratch("fuzz.url", bytes);
  const std::string target = ReadInternetShortcut(shortcut, pages);
  if (!IsValidUtf8(target) || target.size() > 3 * kMaxHtmlTitleSearch) __builtin_trap();
  return 0;
}
