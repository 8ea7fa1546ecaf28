// Language files: finding them, choosing one and reading its texts and messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "localisation/profile_text.h"

namespace folidex {

class MessageTable;

/// The English (United States) language identifier and its primary language.
inline constexpr int32_t kEnglishLanguageId = 1033;
inline constexpr int32_t kEnglishPrimaryLanguage = 9;

/// One language file of the language list.
struct TLanguageInfo {
  std::string FileName;  ///< "deutsch.ini"
  std::string Path;      ///< full path of the file
  std::string Language;  ///< name as listed ("Deutsch"); "Unknown" when missing
  int32_t Id = 0;        ///< PrimaryLangID + 1024 * SubLangID
};

/// Every "*.ini" file (extension in any case) of the given folders, in the order of
/// the folders; a file name found in an earlier folder hides the same name in a later
/// one. The list is sorted by file name, so ties and "the last file" are stable.
std::vector<TLanguageInfo> EnumerateLanguageFiles(const std::vector<std::string>& langDirs,
                                                  const std::string& codePage = "CP1252");

/// Maps a POSIX locale name ("de_CH.UTF-8", "fr_FR@euro", "pt_BR") to a Windows
/// language identifier. A known language with an unknown territory gives its primary
/// language with sub-language 1; "C", "POSIX", empty or unknown names give 1033.
int32_t LocaleToLanguageId(std::string_view locale);

/// The system language from the environment: the first non-empty of LC_ALL,
/// LC_MESSAGES and LANG, mapped by LocaleToLanguageId.
int32_t SystemLanguageId();

/// The outcome of choosing a language.
struct TLanguageChoice {
  int Index = -1;  ///< index into the language list, -1: built-in English
  int32_t InterfaceLanguage = kEnglishPrimaryLanguage;  ///< primary language number
};

/// Chooses a language file. Automatic: the first file whose identifier equals
/// systemId, else the first whose primary language equals systemId's, else the
/// by-hand choice of 1033 with interface language 9. By hand: the first file whose
/// identifier equals id, else the last file of the list. No files: built-in English.
TLanguageChoice ChooseLanguage(const std::vector<TLanguageInfo>& list, bool automatic,
                               int32_t id, int32_t systemId);

/// Turns every backslash-"n" pair into a line feed followed by a carriage return.
std::string ConvertLineBreaks(std::string_view text);

/// The language in use: the applied file's texts, its FileInfo and the interface
/// language. Texts are looked up by section and key with the English text as default.
class TLanguage {
 public:
  /// Enumerates the language folders (replacing the list).
  void Enumerate(const std::vector<std::string>& langDirs, const std::string& codePage = "CP1252");
  const std::vector<TLanguageInfo>& List() const { return list_; }

  /// Chooses (see ChooseLanguage) and applies the language; fills messages.
  void ChooseAndApply(bool automatic, int32_t id, int32_t systemId, MessageTable& messages);
  /// Applies the file at index of the list (-1: built-in English) and sets the
  /// interface language to the file's primary language. A file that cannot be read
  /// gives English texts; no message is shown.
  void Apply(int index, MessageTable& messages);

  /// A window text: the key of section, or englishDefault when the file lacks it.
  std::string Text(std::string_view section, std::string_view key,
                   std::string_view englishDefault) const;

  int32_t InterfaceLanguage() const { return interfaceLanguage_; }
  /// "de" for German (primary language 7), "en" otherwise: the help folder's name.
  std::string HelpFolderName() const;
  /// Index of the applied file in the list, -1 for the built-in English.
  int AppliedIndex() const { return applied_; }
  /// The identifier of the applied file (1033 for the built-in English).
  int32_t AppliedId() const;
  std::string Font() const { return font_; }
  int32_t Charset() const { return charset_; }
  std::string Version() const { return version_; }
  std::string Author() const { return author_; }

 private:
  std::vector<TLanguageInfo> list_;
  std::string codePage_ = "CP1252";
  TProfileText texts_;
  int applied_ = -1;
  int32_t interfaceLanguage_ = kEnglishPrimaryLanguage;
  std::string font_ = "Tahoma";
  int32_t charset_ = 0;
  std::string version_ = "?";
  std::string author_ = "Unknown author";
};

}  // namespace folidex
