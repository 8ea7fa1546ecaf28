// Text that is safe to send to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

/// Names from a scanned medium may hold control characters that move the cursor or
/// change a terminal's settings: C0 and C1 controls, DEL and bytes that are no UTF-8
/// become '?'. With keepLineBreaks a line feed stays (a carriage return goes).
std::string TerminalText(std::string_view text, bool keepLineBreaks = false);

/// The same cleaning for a text that must stay one line (a line of the error log): a
/// line break (CR, LF or CR LF) becomes one blank, so text from a medium can never
/// start a line of its own.
std::string OneLineText(std::string_view text);

}  // namespace folidex
