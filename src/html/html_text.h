// Text helpers of the page writer: HTML escaping, addresses and decoding of template files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// Appends text with & < > " ' replaced by character references, so that text from the
/// scanned medium shows as written in element content and quoted attributes.
void AppendHtmlEscaped(std::string& out, std::string_view text);
/// HtmlEscape(text) as a new string.
std::string HtmlEscape(std::string_view text);

/// Appends an address for a quoted attribute: characters that would end the address or
/// change its meaning inside a path (# ? % " < > and, when convertSpaces is on, blanks)
/// are percent-encoded, & becomes &amp;. For relative page addresses built from names.
void AppendAddress(std::string& out, std::string_view address, bool convertSpaces);

/// Decodes the bytes of a template or included file with the one text-file decoder:
/// UTF-8 when valid (a BOM is dropped), otherwise converted from the code page
/// ansiCodePage (CP1252 when that name is unknown).
std::string DecodeTextFile(std::string_view bytes, const std::string& ansiCodePage);

/// The lines of a template (the one line splitter, LF breaks: a CR before an LF is
/// dropped, a lone CR stays in its line); a final line end does not start another line.
std::vector<std::string> SplitTemplateLines(std::string_view text);

}  // namespace folidex
