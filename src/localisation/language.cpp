// Language files: enumeration, automatic and manual choice, texts and messages.
#include "localisation/language.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "localisation/messages.h"

namespace folidex {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileInfo = "FileInfo";
constexpr const char* kMessages = "Messages";

// Needs at least one character before ".ini", so a file named just ".ini" is not listed; the
// extension is compared in lower case.
bool HasIniExtension(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".ini";
}

// Language and territory codes mapped to Windows language identifiers.
struct LocaleId {
  const char* name;
  int32_t id;
};
constexpr LocaleId kLocaleIds[] = {
    {"ar_SA", 1025}, {"bg_BG", 1026}, {"ca_ES", 1027}, {"zh_TW", 1028}, {"cs_CZ", 1029},
    {"da_DK", 1030}, {"de_DE", 1031}, {"el_GR", 1032}, {"en_US", 1033}, {"fi_FI", 1035},
    {"fr_FR", 1036}, {"he_IL", 1037}, {"hu_HU", 1038}, {"is_IS", 1039}, {"it_IT", 1040},
    {"ja_JP", 1041}, {"ko_KR", 1042}, {"nl_NL", 1043}, {"nb_NO", 1044}, {"no_NO", 1044},
    {"pl_PL", 1045}, {"pt_BR", 1046}, {"ro_RO", 1048}, {"ru_RU", 1049}, {"hr_HR", 1050},
    {"sk_SK", 1051}, {"sq_AL", 1052}, {"sv_SE", 1053}, {"th_TH", 1054}, {"tr_TR", 1055},
    {"id_ID", 1057}, {"uk_UA", 1058}, {"be_BY", 1059}, {"sl_SI", 1060}, {"et_EE", 1061},
    {"lv_LV", 1062}, {"lt_LT", 1063}, {"vi_VN", 1066}, {"eu_ES", 1069}, {"mk_MK", 1071},
    {"af_ZA", 1078}, {"hi_IN", 1081}, {"ms_MY", 1086}, {"gl_ES", 1110}, {"zh_CN", 2052},
    {"de_CH", 2055}, {"en_GB", 2057}, {"es_MX", 2058}, {"fr_BE", 2060}, {"it_CH", 2064},
    {"nl_BE", 2067}, {"nn_NO", 2068}, {"pt_PT", 2070}, {"sr_RS", 2074}, {"sv_FI", 2077},
    {"zh_HK", 3076}, {"de_AT", 3079}, {"en_AU", 3081}, {"es_ES", 3082}, {"fr_CA", 3084},
    {"zh_SG", 4100}, {"de_LU", 4103}, {"en_CA", 4105}, {"fr_CH", 4108}, {"de_LI", 5127},
    {"en_NZ", 5129}, {"fr_LU", 5132}, {"en_IE", 6153}, {"en_ZA", 7177}, {"es_AR", 11274},
};

// Primary language numbers of the languages above (sub-language 1 is the default).
struct LanguagePrimary {
  const char* code;
  int32_t primary;
};
constexpr LanguagePrimary kPrimaries[] = {
    {"ar", 1},  {"bg", 2},  {"ca", 3},  {"zh", 4},  {"cs", 5},  {"da", 6},  {"de", 7},
    {"el", 8},  {"en", 9},  {"es", 10}, {"fi", 11}, {"fr", 12}, {"he", 13}, {"hu", 14},
    {"is", 15}, {"it", 16}, {"ja", 17}, {"ko", 18}, {"nl", 19}, {"nb", 20}, {"no", 20},
    {"nn", 20}, {"pl", 21}, {"pt", 22}, {"ro", 24}, {"ru", 25}, {"hr", 26}, {"sr", 26},
    {"sk", 27}, {"sq", 28}, {"sv", 29}, {"th", 30}, {"tr", 31}, {"id", 33}, {"uk", 34},
    {"be", 35}, {"sl", 36}, {"et", 37}, {"lv", 38}, {"lt", 39}, {"vi", 42}, {"eu", 45},
    {"mk", 47}, {"af", 54}, {"hi", 57}, {"ms", 62}, {"gl", 86},
};

}  // namespace

std::vector<TLanguageInfo> EnumerateLanguageFiles(const std::vector<std::string>& langDirs,
                                                  const std::string& codePage) {
  // std::map keeps the names sorted, which gives the returned list its file-name order.
  std::map<std::string, std::string> byName;  // file name -> path, first folder wins
  for (const std::string& dir : langDirs) {
    std::error_code ec;
    // Errors go through ec: a folder that cannot be opened, or an error during listing, ends that
    // folder's scan without throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (!HasIniExtension(name) || byName.count(name)) continue;
      std::error_code fec;
      // A name whose entry is not a regular file is not recorded, so a later folder may still
      // supply that name.
      if (!it->is_regular_file(fec)) continue;
      byName.emplace(name, it->path().string());
    }
  }
  std::vector<TLanguageInfo> list;
  list.reserve(byName.size());
  for (const auto& [name, path] : byName) {
    TProfileText p;
    // A file that cannot be loaded is left out of the list.
    if (!p.LoadFile(path, codePage)) continue;
    TLanguageInfo info;
    info.FileName = name;
    info.Path = path;
    info.Language = p.ReadString(kFileInfo, "Language", "Unknown");
    int32_t primary = p.ReadInteger(kFileInfo, "PrimaryLangID", 0);
    int32_t sub = p.ReadInteger(kFileInfo, "SubLangID", 1);
    // A language identifier has ten bits of primary language and six of sub-language;
    // anything else names no language (and must not overflow).
    bool valid = primary >= 0 && primary < 1024 && sub >= 0 && sub < 64;
    // PrimaryLangID 7 with SubLangID 2 gives 7 + 2048 = 2055; an out-of-range pair gives 0, which
    // no identifier returned by LocaleToLanguageId equals.
    info.Id = valid ? primary + 1024 * sub : 0;
    list.push_back(std::move(info));
  }
  return list;
}

int32_t LocaleToLanguageId(std::string_view locale) {
  // Cut the code set and modifier: "de_CH.UTF-8@euro" -> "de_CH".
  size_t cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  std::string lang, territory;
  // Language and territory may be split by '_' or '-'; with neither, the whole name is the
  // language and territory stays empty.
  size_t us = locale.find_first_of("_-");
  for (char c : locale.substr(0, us))
    lang += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (us != std::string_view::npos)
    for (char c : locale.substr(us + 1))
      territory += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // Without a territory, full ends in "_" and matches no table entry, so the primary lookup
  // decides.
  std::string full = lang + "_" + territory;
  for (const LocaleId& l : kLocaleIds)
    if (full == l.name) return l.id;
  for (const LanguagePrimary& p : kPrimaries)
    if (lang == p.code) return p.primary + 1024;
  return kEnglishLanguageId;
}

int32_t SystemLanguageId() {
  // The first variable that is set and non-empty decides, even when its locale is unknown and so
  // maps to 1033.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return LocaleToLanguageId(v);
  }
  return kEnglishLanguageId;
}

TLanguageChoice ChooseLanguage(const std::vector<TLanguageInfo>& list, bool automatic,
                               int32_t id, int32_t systemId) {
  TLanguageChoice choice;
  // An empty list keeps Index -1, the built-in English.
  if (list.empty()) return choice;
  if (automatic) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].Id == systemId) return {static_cast<int>(i), systemId % 1024};
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].Id % 1024 == systemId % 1024) return {static_cast<int>(i), systemId % 1024};
    // The fallback reuses the by-hand path with 1033, so without an English file the last file is
    // chosen; the interface language is still forced to English.
    choice = ChooseLanguage(list, false, kEnglishLanguageId, systemId);
    choice.InterfaceLanguage = kEnglishPrimaryLanguage;
    return choice;
  }
  // The default when id is not in the list: the last file in file-name order.
  choice.Index = static_cast<int>(list.size()) - 1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Id == id) {
      choice.Index = static_cast<int>(i);
      break;
    }
  // The interface language follows the chosen file's primary language, the fallback file included.
  choice.InterfaceLanguage = list[static_cast<size_t>(choice.Index)].Id % 1024;
  return choice;
}

std::string ConvertLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      // The pair becomes a line feed then a carriage return, in that order; a backslash not
      // followed by 'n' is copied unchanged.
      out += "\n\r";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void TLanguage::Enumerate(const std::vector<std::string>& langDirs, const std::string& codePage) {
  // The code page is kept so that Apply reads the chosen file with the same one.
  codePage_ = codePage;
  list_ = EnumerateLanguageFiles(langDirs, codePage);
}

void TLanguage::ChooseAndApply(bool automatic, int32_t id, int32_t systemId,
                               MessageTable& messages) {
  TLanguageChoice choice = ChooseLanguage(list_, automatic, id, systemId);
  // Apply sets interfaceLanguage_ from the file; it is then overwritten by the choice, which in
  // automatic mode comes from systemId.
  Apply(choice.Index, messages);
  interfaceLanguage_ = choice.InterfaceLanguage;
}

void TLanguage::Apply(int index, MessageTable& messages) {
  // Reset first: -1 or an out-of-range index leaves empty texts, so every read below returns its
  // English default.
  texts_ = TProfileText();
  applied_ = -1;
  interfaceLanguage_ = kEnglishPrimaryLanguage;
  if (index >= 0 && static_cast<size_t>(index) < list_.size()) {
    const TLanguageInfo& info = list_[static_cast<size_t>(index)];
    texts_.LoadFile(info.Path, codePage_, kMaxLanguageValueChars);
    applied_ = index;
    interfaceLanguage_ = info.Id % 1024;
  }
  font_ = texts_.ReadString(kFileInfo, "Font", "Tahoma");
  charset_ = texts_.ReadInteger(kFileInfo, "Charset", 0);
  version_ = texts_.ReadString(kFileInfo, "Version", "?");
  author_ = texts_.ReadString(kFileInfo, "Author", "Unknown author");
  // Every known message key is written into messages, so texts left by a language applied before
  // are replaced by this file's text or the English one.
  for (const auto& [key, english] : MessageTable::EnglishDefaults()) {
    std::string text = texts_.ReadString(kMessages, key, english);
    // Only the time-out message carries line breaks written as backslash-n.
    if (key == "SExeTimeOutError") text = ConvertLineBreaks(text);
    messages.Set(key, std::move(text));
  }
}

std::string TLanguage::Text(std::string_view section, std::string_view key,
                            std::string_view englishDefault) const {
  std::string text = texts_.ReadString(section, key, englishDefault);
  // These two window texts, like the time-out message, carry line breaks written as backslash-n.
  if (key == "cbAutoCloseHint" || key == "FormInfoMemo1LinesText") return ConvertLineBreaks(text);
  return text;
}

// Only primary language 7 has a help folder of its own.
std::string TLanguage::HelpFolderName() const { return interfaceLanguage_ == 7 ? "de" : "en"; }

int32_t TLanguage::AppliedId() const {
  // applied_ is set only by Apply, to an index checked against list_ at that moment.
  return applied_ >= 0 ? list_[static_cast<size_t>(applied_)].Id : kEnglishLanguageId;
}

}  // namespace folidex
