// The one way text files are decoded to UTF-8 and split into lines: settings, language
// files, templates and description files all read their text through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/code_page.h"

namespace folidex {

/// The bytes of a text file as UTF-8: a UTF-8 byte-order mark is dropped, valid UTF-8 is
/// taken as it is, anything else is decoded from the fallback code page (an unknown
/// code page decodes as ISO-8859-1). The result is always valid UTF-8.
std::string DecodeTextFile(std::string_view bytes, const TCodePage& fallback,
                           TUndefinedBytes undefined = TUndefinedBytes::kKeep);

/// How a text file's bytes were decoded, so that a rewrite uses the same encoding.
enum class TTextEncoding : uint8_t {
  Utf8,     ///< valid UTF-8 without a byte-order mark
  Utf8Bom,  ///< valid UTF-8 after a byte-order mark (the mark is written back)
  Ansi,     ///< not UTF-8: decoded from the ANSI code page
  Oem,      ///< description file read with OEM conversion on
};

/// Picks the encoding of a file's bytes: a UTF-8 byte-order mark followed by valid
/// UTF-8 is UTF-8; otherwise the OEM code page when oemConversion is on; otherwise
/// UTF-8 when valid, else the ANSI code page.
TTextEncoding DetectTextEncoding(std::string_view bytes, bool oemConversion);
/// Decodes bytes (a byte-order mark, when the encoding says so, is dropped) to UTF-8.
std::string DecodeText(std::string_view bytes, TTextEncoding encoding, const TCodePages& pages);
/// Encodes UTF-8 text in the given encoding (no byte-order mark is added here).
std::string EncodeText(std::string_view text, TTextEncoding encoding, const TCodePages& pages,
                       bool* exact = nullptr);

/// The characters of text that the encoding cannot hold, each once, in the order they
/// first appear (UTF-8); empty when it holds them all (always for UTF-8).
std::string CharactersNotEncodable(std::string_view text, TTextEncoding encoding,
                                   const TCodePages& pages);

/// Which characters end a line.
enum class TLineBreaks : uint8_t {
  kCrLfCrOrLf,  ///< CR LF, a lone CR or a lone LF (description files)
  kLf,          ///< LF only; a CR right before it (or at the very end) belongs to the
                ///< break, a CR elsewhere stays in the line (settings, templates)
};

/// Reads text line by line without copying. A last line without a line break counts; a
/// final line break does not start another line.
class TLineReader {
 public:
  explicit TLineReader(std::string_view text, TLineBreaks breaks = TLineBreaks::kCrLfCrOrLf)
      : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()), breaks_(breaks) {}

  /// The next line and the break that ended it (empty for a last line without one).
  /// False at the end of the text.
  bool Next(std::string_view& line, std::string_view& lineBreak);
  bool Next(std::string_view& line) {
    std::string_view lineBreak;
    return Next(line, lineBreak);
  }

 private:
  const char* begin_;
  const char* pos_;
  const char* end_;
  const char* nextLf_ = nullptr;  // the next LF at or after pos_ (end_ when none)
  TLineBreaks breaks_;
};

/// The lines of text (see TLineReader), as views into it.
std::vector<std::string_view> SplitLines(std::string_view text,
                                         TLineBreaks breaks = TLineBreaks::kCrLfCrOrLf);

/// Text of the lines each followed by CR LF, encoded as `encoding` (with the BOM for
/// Utf8Bom). When an Ansi file gets a character its code page cannot hold, the whole
/// text is written as UTF-8 instead so nothing is lost, and *encoding is updated.
std::string JoinLinesForFile(const std::vector<std::string>& lines, TTextEncoding* encoding,
                             const TCodePages& pages);
std::string JoinLinesForFile(const std::vector<std::string_view>& lines, TTextEncoding* encoding,
                             const TCodePages& pages);

}  // namespace folidex
