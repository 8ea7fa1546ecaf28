// HTML escaping, address encoding and template-file decoding.
#include "html/html_text.h"

#include "core/entry.h"
#include "core/text.h"
#include "info/code_page.h"

namespace folidex {

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    const char* rep = nullptr;
    size_t skip = 1;
    if (u >= 0x80) {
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
  out.append(text.substr(start));
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendHtmlEscaped(out, text);
  return out;
}

void AppendAddress(std::string& out, std::string_view address, bool convertSpaces) {
  AppendHtmlEscaped(out, EncodeAddress(address, convertSpaces));
}

std::string DecodeTextFile(std::string_view bytes, const std::string& ansiCodePage) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  TCodePage page(ansiCodePage);
  if (!page.Valid()) return TCodePage("CP1252").Decode(bytes);
  return page.Decode(bytes);
}

std::vector<std::string> SplitTemplateLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace folidex
