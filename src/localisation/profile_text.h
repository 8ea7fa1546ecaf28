// Read-only view of a profile (.ini) file, as language files are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace folidex {

/// Values of a settings file are cut to this many characters.
constexpr size_t kMaxProfileValueChars = 2047;
/// Values of a language file may be longer: the command line's help is one value.
constexpr size_t kMaxLanguageValueChars = 16383;

/// A parsed profile file: sections of key=value lines. Section and key names compare
/// without regard to case; values are trimmed, lose one pair of enclosing double or
/// single quotes and are cut to maxValueChars (2047 for a settings file). Lines starting with ';' or '#' and
/// lines without '=' are ignored; the first occurrence of a key counts.
class TProfileText {
 public:
  TProfileText() = default;
  /// Parses text (already UTF-8).
  static TProfileText Parse(std::string_view text, size_t maxValueChars = kMaxProfileValueChars);
  /// Reads and parses a file; false (and an empty profile) when it cannot be read. Text
  /// that is no UTF-8 is decoded from codePage (an iconv name such as "CP1252"; Latin-1
  /// when iconv does not know it).
  bool LoadFile(const std::string& path, const std::string& codePage = "CP1252",
                size_t maxValueChars = kMaxProfileValueChars);

  /// The value of key in section, or def when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  /// The value as an integer (decimal, or hexadecimal after "0x"); def when missing or
  /// not a number.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  /// Whether the key exists in section.
  bool HasKey(std::string_view section, std::string_view key) const;
  /// Whether the section exists.
  bool HasSection(std::string_view section) const;

 private:
  const std::string* Find(std::string_view section, std::string_view key) const;
  // Lower-cased section -> lower-cased key -> value.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> sections_;
};

/// Parses a profile integer: optional sign, decimal digits, or "0x"/"0X" followed by hex
/// digits (only when the text is longer than two characters). False when it is none.
bool ParseProfileInteger(std::string_view text, int32_t& out);

}  // namespace folidex
