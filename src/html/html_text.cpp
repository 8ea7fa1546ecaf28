// HTML escaping, address encoding and template-file decoding.
#include "html/html_text.h"

#include "core/entry.h"
#include "text/text.h"
#include "text/code_page.h"
#include "text/text_file.h"

namespace folidex {

// Copies runs of unchanged bytes in one append each. start marks the first byte not yet copied,
// and only a replaced byte flushes the run before it.
void AppendHtmlEscaped(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    const char* rep = nullptr;
    size_t skip = 1;
    if (u >= 0x80) {
      // A valid multibyte UTF-8 sequence of n bytes stays in the run. Moving i to its last byte
      // lets the loop step past it whole.
      size_t n = Utf8CharLength(text, i);
      if (n > 0) {
        i += n - 1;
        continue;
      }
      rep = "\xEF\xBF\xBD";  // a byte that is no UTF-8: the replacement character
    } else {
      switch (text[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\'': rep = "&#39;"; break;
        case '\t':
        case '\n':
        // Tab, LF and CR are allowed in a page, so they stay in the pending run like ordinary
        // text.
        case '\r': continue;
        default:
          // Other control characters are not allowed in a page.
          if (u < 0x20 || u == 0x7F) rep = "\xEF\xBF\xBD";
          else continue;
      }
    }
    out.append(text.substr(start, i - start));
    out.append(rep);
    start = i + skip;
  }
  // The bytes after the last replacement, or the whole text when nothing was replaced.
  out.append(text.substr(start));
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendHtmlEscaped(out, text);
  return out;
}

void AppendAddress(std::string& out, std::string_view address, bool convertSpaces) {
  // The address is percent-encoded first and escaped afterwards, so an & left by the encoding
  // reaches the attribute as &amp;.
  AppendHtmlEscaped(out, EncodeAddress(address, convertSpaces));
}

std::string DecodeTextFile(std::string_view bytes, const std::string& ansiCodePage) {
  const TCodePage& page = CodePageNamed(ansiCodePage);
  // An unknown code page name gives a page that is not Valid, so CP1252 is used instead.
  return DecodeTextFile(bytes, page.Valid() ? page : CodePageNamed("CP1252"));
}

std::vector<std::string> SplitTemplateLines(std::string_view text) {
  std::vector<std::string> lines;
  TLineReader reader(text, TLineBreaks::kLf);
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  return lines;
}

}  // namespace folidex
