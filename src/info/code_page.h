// Legacy code pages (OEM and ANSI) to and from UTF-8, and how text files are decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// One legacy code page, converted through iconv. A single-byte code page is turned
/// into a 256-entry table once, so decoding is a table lookup and every byte maps to
/// exactly one character (bytes the code page leaves undefined map to the control
/// character of the same number, so they survive a decode/encode round trip). A
/// multi-byte code page is converted through iconv on each call.
class TCodePage {
 public:
  /// Opens the code page named as iconv spells it ("CP437", "CP1252"). An unknown name
  /// leaves Valid() false and maps bytes as ISO-8859-1 (lossless, never fails).
  explicit TCodePage(const std::string& name);
  ~TCodePage();
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;

  bool Valid() const { return valid_; }
  const std::string& Name() const { return name_; }

  /// Bytes of this code page to UTF-8; the result is always valid UTF-8.
  std::string Decode(std::string_view bytes) const;
  /// UTF-8 to bytes of this code page. A character the code page cannot hold becomes
  /// '?' and clears *exact (when given); invalid UTF-8 bytes count as such characters.
  std::string Encode(std::string_view utf8, bool* exact = nullptr) const;

 private:
  std::string name_;
  bool valid_ = false;
  bool singleByte_ = true;
  char32_t table_[256];
  std::vector<std::pair<char32_t, uint8_t>> reverse_;  // sorted by code point
};

/// The OEM and ANSI code pages of the general settings (OEMCodePage, ANSICodePage).
class TCodePages {
 public:
  TCodePages(const std::string& oemName, const std::string& ansiName)
      : Oem(oemName), Ansi(ansiName) {}
  TCodePage Oem;
  TCodePage Ansi;
};

/// OEM text (bytes of the OEM code page) to the program's text (UTF-8).
std::string OemToAnsi(std::string_view oemBytes, const TCodePages& pages);
/// The program's text (UTF-8) to bytes of the OEM code page ('?' for what it cannot hold).
std::string AnsiToOem(std::string_view text, const TCodePages& pages);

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

/// Splits text into lines at CR LF, CR or LF. A last line without a line break counts;
/// a final line break does not start another line.
std::vector<std::string_view> SplitLines(std::string_view text);

/// Text of the lines each followed by CR LF, encoded as `encoding` (with the BOM for
/// Utf8Bom). When an Ansi file gets a character its code page cannot hold, the whole
/// text is written as UTF-8 instead so nothing is lost, and *encoding is updated.
std::string JoinLinesForFile(const std::vector<std::string>& lines, TTextEncoding* encoding,
                             const TCodePages& pages);
std::string JoinLinesForFile(const std::vector<std::string_view>& lines, TTextEncoding* encoding,
                             const TCodePages& pages);

}  // namespace folidex
