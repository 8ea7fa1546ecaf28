// Text that is safe to send to a terminal.
#include "core/terminal_text.h"

#include "text/utf8.h"

namespace folidex {

namespace {

// kMark lets CR and LF fall through to the control test, so each becomes '?'; kKeep keeps LF and
// drops CR; kBlank turns each line break into one blank.
enum class LineBreaks { kMark, kKeep, kBlank };

std::string Clean(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && breaks == LineBreaks::kKeep) {
      out += '\n';
      ++i;
    } else if (c == '\r' && breaks == LineBreaks::kKeep) {
      ++i;
    } else if ((c == '\r' || c == '\n') && breaks == LineBreaks::kBlank) {
      out += ' ';
      // A CR directly followed by LF counts as one break, so "a\r\nb" gives "a b", and a lone CR
      // or LF also gives one blank.
      i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (c < 0x20 || c == 0x7F) {
      out += '?';
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      size_t n = Utf8CharLength(text, i);
      // U+0080..U+009F (C2 80..C2 9F) are the C1 controls.
      bool control = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      // A malformed byte becomes one '?' and only that byte is skipped, so the next byte is
      // examined afresh; a C1 control becomes one '?' for both its bytes.
      if (n == 0 || control) {
        out += '?';
        i += n == 0 ? 1 : n;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
    }
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view text, bool keepLineBreaks) {
  return Clean(text, keepLineBreaks ? LineBreaks::kKeep : LineBreaks::kMark);
}

std::string OneLineText(std::string_view text) { return Clean(text, LineBreaks::kBlank); }

}  // namespace folidex
