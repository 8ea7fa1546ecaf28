// Legacy code pages (OEM and ANSI) to and from UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// What a byte becomes that a single-byte code page leaves undefined.
enum class TUndefinedBytes : uint8_t {
  kKeep,     ///< the control character of the same number (a round trip keeps it)
  kReplace,  ///< U+FFFD, the replacement character
};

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

  /// Bytes of this code page to UTF-8; the result is always valid UTF-8. A byte that
  /// starts no character of a multi-byte code page becomes U+FFFD.
  std::string Decode(std::string_view bytes,
                     TUndefinedBytes undefined = TUndefinedBytes::kKeep) const;
  /// UTF-8 to bytes of this code page. A character the code page cannot hold becomes
  /// '?' and clears *exact (when given); invalid UTF-8 bytes count as such characters.
  std::string Encode(std::string_view utf8, bool* exact = nullptr) const;

 private:
  std::string name_;
  bool valid_ = false;
  bool singleByte_ = true;
  char32_t table_[256];
  bool defined_[256];  // false for the bytes the code page leaves undefined
  std::vector<std::pair<char32_t, uint8_t>> reverse_;  // sorted by code point
};

/// The code page of that name, opened once per process and kept (opening one asks
/// iconv about all 256 bytes). Safe to call from any thread.
const TCodePage& CodePageNamed(const std::string& name);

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

}  // namespace folidex
