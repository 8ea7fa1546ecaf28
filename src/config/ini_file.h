// The settings file: a profile file of sections with key=value lines, read and edited
// in memory and written back whole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folidex {

/// Receives an error the user should see: a key of the message table and the text
/// that fills its "%s". The caller formats it in the interface language and reports it.
using ConfigErrorSink = std::function<void(std::string_view key, std::string_view arg)>;

/// Message key of a settings file that cannot be written ("Unable to write to %s").
inline constexpr std::string_view kUnableToWriteKey = "SUnableToWrite";
/// English text of kUnableToWriteKey.
inline constexpr std::string_view kUnableToWriteText = "Unable to write to %s";

/// Longest value, in characters, that reading returns.
inline constexpr size_t kMaxIniValueLength = 2047;
/// Most elements a list is read with, whatever its count says.
inline constexpr int32_t kMaxIniListElements = 100000;

/// Reads a stored integer: decimal with an optional sign, or hexadecimal after "0x" /
/// "0X" (more than two characters, up to 8 digits, taken as the 32-bit pattern).
/// Nothing when the text is no integer or out of the 32-bit range.
std::optional<int32_t> ParseIniInteger(std::string_view text);

/// A section or key name folded for comparison without regard to case: ASCII and
/// Latin-1 capital letters become small letters.
std::string FoldIniName(std::string_view name);

/// Compares two section or key names without regard to case (FoldIniName).
bool IniNamesEqual(std::string_view a, std::string_view b);

/// One profile file. The constructor reads the file once; reads are answered from
/// memory, writes change the lines in memory and UpdateFile() replaces the file
/// atomically. Only the keys written change: every other section, key, blank line,
/// comment (";") and the order of the lines stay byte for byte. A new key goes after
/// the last non-blank line of its section, a new section at the end of the file.
/// Lines may end in LF or CR LF; new lines take the file's line end (CR LF for a new
/// file). A file that is not valid UTF-8 is taken as Windows-1252 and converted.
class TIniFile {
 public:
  /// Reads path; a missing file gives an empty profile (every read yields its default).
  explicit TIniFile(std::string path);

  /// The path given to the constructor.
  const std::string& FileName() const { return path_; }
  /// True when the file existed but could not be read; UpdateFile() then refuses to
  /// write, so that an unreadable settings file is never replaced by a partial one.
  bool LoadFailed() const { return loadFailed_; }

  /// True when a section of that name exists.
  bool SectionExists(std::string_view section) const;
  /// True when the key exists in the section.
  bool ValueExists(std::string_view section, std::string_view key) const;
  /// The key's value: blanks at both ends removed, one enclosing pair of double or
  /// single quotes dropped, cut to kMaxIniValueLength characters; def when missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  /// The key's value as an integer (ParseIniInteger); def when missing or no integer.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  /// Any integer other than 0 is true; def when missing or no integer.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  /// The list stored as <name>Count and <name>0, <name>1, ...; a missing element reads
  /// as "", a missing or negative count as 0.
  std::vector<std::string> ReadList(std::string_view section, std::string_view name) const;
  /// The key names of a section in file order (first occurrence of each).
  std::vector<std::string> ReadSection(std::string_view section) const;

  /// Sets the key's value (creating section and key as needed). The value is written
  /// verbatim, except that line breaks become blanks (they would split the line) and a
  /// value with blanks at either end, or that itself begins and ends with the same
  /// quote, is wrapped in one more pair of double quotes so that reading gives it back
  /// unchanged.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  /// Writes the integer in decimal.
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  /// Writes "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);
  /// Writes <name>Count and the elements numbered from 0. Elements beyond the new
  /// count that are already in the file stay (reading stops at the count).
  void WriteList(std::string_view section, std::string_view name,
                 const std::vector<std::string>& items);
  /// Removes every section of that name with all its lines.
  void EraseSection(std::string_view section);
  /// Removes the key's line from the section.
  void DeleteKey(std::string_view section, std::string_view key);

  /// True when something was written since the file was read or last updated.
  bool Modified() const { return modified_; }
  /// The whole file as UpdateFile() would write it.
  std::string Text() const;
  /// Writes the file atomically when it was modified. On failure the old file stays
  /// byte-identical, kUnableToWriteKey with the file's path goes to onError (when
  /// given) and false is returned.
  bool UpdateFile(const ConfigErrorSink& onError = {});

 private:
  struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n" or "" for a last line without one
  };
  struct Section {
    std::string name;
    Line header;
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> keys;  // folded key -> index in lines
  };

  void Parse(std::string_view content);
  void IndexSection(Section& s);
  const Line* FindLine(std::string_view section, std::string_view key) const;
  Section& SectionForWrite(std::string_view section);
  Line* LastLine();

  std::string path_;
  std::string bom_;
  std::string newline_ = "\r\n";
  std::vector<Line> preamble_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  // folded name -> first section
  bool loadFailed_ = false;
  bool modified_ = false;
};

}  // namespace folidex
