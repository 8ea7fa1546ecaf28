// Option sets: loading, storing and deleting sets, the set index and the user menu.
#include "config/option_sets.h"

#include <algorithm>

#include "text/utf8.h"

namespace folidex {

namespace {

// Menu shortcut characters by position: ten digits and 26 letters. Only the first 36 sorted set
// names get a shortcut.
constexpr std::string_view kShortCutCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// An index entry as stored: the part up to and including the first "=" is dropped.
std::string IndexEntryName(std::string value) {
  // Only the text after the first "=" is kept and then trimmed. For example, "x= Foo" gives "Foo"
  // and "Foo" stays "Foo".
  size_t eq = value.find('=');
  if (eq != std::string::npos) value.erase(0, eq + 1);
  return std::string(TrimBlanks(value));
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  // The comparison is exact and case-sensitive.
  return std::find(names.begin(), names.end(), name) != names.end();
}

void WriteIndex(TIniFile& ini, const std::vector<std::string>& names, std::string_view selected) {
  // The index section is erased and rebuilt. This drops stale IniN keys beyond the new count along
  // with any comments in that section. Entries are numbered from Ini1.
  ini.EraseSection(kIndexSection);
  ini.WriteString(kIndexSection, "Selected", selected);
  ini.WriteInteger(kIndexSection, "Count", static_cast<int32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i)
    ini.WriteString(kIndexSection, "Ini" + std::to_string(i + 1), names[i]);
}

// Adds name as the last index entry unless an entry already equals it exactly.
void AddIndexEntryIfNew(TIniFile& ini, const std::string& name) {
  // The check is exact, so a name differing only in case would be added again; SaveAs avoids this
  // by reusing the existing spelling.
  if (Contains(ReadSetIndex(ini), name)) return;
  int32_t count = std::clamp(ini.ReadInteger(kIndexSection, "Count", 0), 0, kMaxIniListElements);
  // The stored Count is used, not the number of names read, so entries skipped as empty still take
  // their numbers. Example: with Count=2, this writes Count=3 and Ini3.
  ini.WriteInteger(kIndexSection, "Count", count + 1);
  ini.WriteString(kIndexSection, "Ini" + std::to_string(count + 1), name);
}

}  // namespace

void ReadOptionSet(const TIniFile& ini, std::string_view name, OptionSet& o) {
  const OptionSet d;
  o.Header = ini.ReadString(name, "Header", d.Header);
  // The first character of the value, whatever its script; an empty value or one
  // that starts with no valid UTF-8 character gives the default.
  std::string replace = ini.ReadString(name, "ReplaceChar", d.ReplaceChar);
  // Example: "ü-x" keeps only "ü", two bytes.
  const size_t first = replace.empty() ? 0 : Utf8CharLength(replace, 0);
  o.ReplaceChar = first ? replace.substr(0, first) : d.ReplaceChar;
  // Searchdepth is read as text. A missing key gives the default 2, but a value that is no integer
  // gives 1; either way the result is clamped to 1..99.
  o.Searchdepth = std::clamp(
      ParseIniInteger(ini.ReadString(name, "Searchdepth", std::to_string(d.Searchdepth))).value_or(1),
      1, 99);
  o.FileExtension = ini.ReadString(name, "FileExtension", d.FileExtension);
  o.PrevNextStart = ini.ReadString(name, "PrevNextStart", d.PrevNextStart);
  o.PrevNextSeperator = ini.ReadString(name, "PrevNextSeperator", d.PrevNextSeperator);
  o.PrevNextEnd = ini.ReadString(name, "PrevNextEnd", d.PrevNextEnd);
  o.HTMLLayout = ini.ReadString(name, "HTMLLayout", d.HTMLLayout);
  o.OneFileLayout = ini.ReadString(name, "OneFileLayout", d.OneFileLayout);
  o.PrevNextLayout = ini.ReadString(name, "PrevNextLayout", d.PrevNextLayout);
  o.RootLayout = ini.ReadString(name, "RootLayout", d.RootLayout);
  o.OtherLayout = ini.ReadString(name, "OtherLayout", d.OtherLayout);

  auto ranged = [&](std::string_view key, int32_t def, int32_t lo, int32_t hi) {
    // An out-of-range value is pulled to the nearest bound, so Picture-X-Res=200 gives 150. A
    // value that is no integer takes the default before clamping.
    return std::clamp(ini.ReadInteger(name, key, def), lo, hi);
  };
  o.PictureXRes = ranged("Picture-X-Res", d.PictureXRes, 8, 150);
  o.PictureYRes = ranged("Picture-Y-Res", d.PictureYRes, 8, 150);
  o.PictureBorder = ranged("Picture-Border", d.PictureBorder, 4, 14);
  o.JPEGPerformance = ranged("JPEG.Performance", d.JPEGPerformance, 0, 1);
  o.JPEGCompressionQuality = ranged("JPEG.CompressionQuality", d.JPEGCompressionQuality, 0, 100);
  // Not clamped, unlike the ranged values around it.
  o.GIFTransparentColor = ini.ReadInteger(name, "GIF.TransparentColor", d.GIFTransparentColor);
  o.RemoveNoLetterLinesCount = ranged("RemoveNoLetterLinesCount", d.RemoveNoLetterLinesCount, 1, 99);
  o.EntriesPerPage = ranged("EntriesPerPage", d.EntriesPerPage, 1, 99);
  o.MinimalFileSize = ranged("MinimalFileSize", d.MinimalFileSize, 0, 100);
  // Not clamped.
  o.ThumbnailBackground = ini.ReadInteger(name, "ThumbnailBackground", d.ThumbnailBackground);
  o.Resampling = ranged("Resampling", d.Resampling, 0, 1);

  o.JPEGProgressiveEncoding = ini.ReadBool(name, "JPEG.ProgressiveEncoding", d.JPEGProgressiveEncoding);
  o.JPEGGrayscale = ini.ReadBool(name, "JPEG.Grayscale", d.JPEGGrayscale);
  o.GIFInterlaced = ini.ReadBool(name, "GIF.Interlaced", d.GIFInterlaced);
  o.GIFTransparent = ini.ReadBool(name, "GIF.Transparent", d.GIFTransparent);
  o.OnlyDirs = ini.ReadBool(name, "OnlyDirs", d.OnlyDirs);
  o.Description = ini.ReadBool(name, "Description", d.Description);
  // Both default to true in the file; deleting wins, so they never are both on.
  o.ReplaceANSI = ini.ReadBool(name, "ReplaceANSI", true);
  o.RemoveBlankLines = ini.ReadBool(name, "Remove Blank Lines", d.RemoveBlankLines);
  o.DeleteANSI = ini.ReadBool(name, "DeleteANSI", d.DeleteANSI);
  // Example: both keys missing read as true, and ReplaceANSI ends up false.
  if (o.DeleteANSI) o.ReplaceANSI = false;
  o.RemoveNoLetterLines = ini.ReadBool(name, "RemoveNoLetterLines", d.RemoveNoLetterLines);
  o.FileNameSearch = ini.ReadBool(name, "FileNameSearch", d.FileNameSearch);
  o.UseUpperLeftCorner = ini.ReadBool(name, "UseUpperLeftCorner", d.UseUpperLeftCorner);
  o.NoBorder = ini.ReadBool(name, "NoBorder", d.NoBorder);
  o.NoBackground = ini.ReadBool(name, "NoBackground", d.NoBackground);

  // One page mode: each flag read as true clears the others, so the last one wins.
  o.OnePage = o.LimitedEntriesPerPage = o.OnePagePerDir = false;
  bool* modes[3] = {&o.OnePage, &o.LimitedEntriesPerPage, &o.OnePagePerDir};
  const char* modeKeys[3] = {"OnePage", "LimitedEntriesPerPage", "OnePagePerDir"};
  const bool modeDefaults[3] = {d.OnePage, d.LimitedEntriesPerPage, d.OnePagePerDir};
  for (int i = 0; i < 3; ++i) {
    // Example: OnePage=1 and OnePagePerDir=1 give OnePagePerDir. With all three keys missing, only
    // OnePage's default is true, so OnePage wins.
    if (ini.ReadBool(name, modeKeys[i], modeDefaults[i])) {
      for (bool* m : modes) *m = false;
      *modes[i] = true;
    }
  }
  // All three stored as 0 would leave no mode, so OnePage is forced on.
  if (!o.OnePage && !o.LimitedEntriesPerPage && !o.OnePagePerDir) o.OnePage = true;
  o.CreateShortNames = ini.ReadBool(name, "CreateShortNames", d.CreateShortNames);
  o.ItemOrder = ranged("ItemOrder", d.ItemOrder, 0, 6);

  o.SearchDescription = ini.ReadList(name, "SearchDescription");
  o.LinkFiles = ini.ReadList(name, "LinkFiles");
  o.Searchfiles = ini.ReadList(name, "Searchfiles");
  o.RawHTMLDescriptions = ini.ReadBool(name, "RawHTMLDescriptions", d.RawHTMLDescriptions);
}

void WriteOptionSet(TIniFile& ini, std::string_view name, const OptionSet& o) {
  // Keys that already exist keep their place in the file. Missing keys are appended in this order,
  // after the last non-blank line of the section.
  ini.WriteString(name, "Header", o.Header);
  ini.WriteString(name, "ReplaceChar", o.ReplaceChar);
  ini.WriteString(name, "Searchdepth", std::to_string(o.Searchdepth));
  ini.WriteString(name, "FileExtension", o.FileExtension);
  ini.WriteString(name, "PrevNextStart", o.PrevNextStart);
  ini.WriteString(name, "PrevNextSeperator", o.PrevNextSeperator);
  ini.WriteString(name, "PrevNextEnd", o.PrevNextEnd);
  ini.WriteString(name, "HTMLLayout", o.HTMLLayout);
  ini.WriteString(name, "OneFileLayout", o.OneFileLayout);
  ini.WriteString(name, "PrevNextLayout", o.PrevNextLayout);
  ini.WriteString(name, "RootLayout", o.RootLayout);
  ini.WriteString(name, "OtherLayout", o.OtherLayout);
  ini.WriteInteger(name, "Picture-X-Res", o.PictureXRes);
  ini.WriteInteger(name, "Picture-Y-Res", o.PictureYRes);
  ini.WriteInteger(name, "Picture-Border", o.PictureBorder);
  ini.WriteInteger(name, "JPEG.Performance", o.JPEGPerformance);
  ini.WriteInteger(name, "JPEG.CompressionQuality", o.JPEGCompressionQuality);
  ini.WriteInteger(name, "GIF.TransparentColor", o.GIFTransparentColor);
  ini.WriteInteger(name, "RemoveNoLetterLinesCount", o.RemoveNoLetterLinesCount);
  ini.WriteInteger(name, "EntriesPerPage", o.EntriesPerPage);
  ini.WriteInteger(name, "MinimalFileSize", o.MinimalFileSize);
  ini.WriteInteger(name, "ThumbnailBackground", o.ThumbnailBackground);
  ini.WriteInteger(name, "Resampling", o.Resampling);
  ini.WriteInteger(name, "ItemOrder", o.ItemOrder);
  ini.WriteBool(name, "JPEG.ProgressiveEncoding", o.JPEGProgressiveEncoding);
  ini.WriteBool(name, "JPEG.Grayscale", o.JPEGGrayscale);
  ini.WriteBool(name, "GIF.Interlaced", o.GIFInterlaced);
  ini.WriteBool(name, "GIF.Transparent", o.GIFTransparent);
  ini.WriteBool(name, "OnlyDirs", o.OnlyDirs);
  ini.WriteBool(name, "Description", o.Description);
  ini.WriteBool(name, "ReplaceANSI", o.ReplaceANSI);
  ini.WriteBool(name, "Remove Blank Lines", o.RemoveBlankLines);
  ini.WriteBool(name, "DeleteANSI", o.DeleteANSI);
  ini.WriteBool(name, "RemoveNoLetterLines", o.RemoveNoLetterLines);
  ini.WriteBool(name, "FileNameSearch", o.FileNameSearch);
  ini.WriteBool(name, "UseUpperLeftCorner", o.UseUpperLeftCorner);
  ini.WriteBool(name, "NoBorder", o.NoBorder);
  ini.WriteBool(name, "NoBackground", o.NoBackground);
  ini.WriteBool(name, "OnePage", o.OnePage);
  ini.WriteBool(name, "LimitedEntriesPerPage", o.LimitedEntriesPerPage);
  ini.WriteBool(name, "OnePagePerDir", o.OnePagePerDir);
  ini.WriteBool(name, "CreateShortNames", o.CreateShortNames);
  ini.WriteList(name, "SearchDescription", o.SearchDescription);
  ini.WriteList(name, "LinkFiles", o.LinkFiles);
  ini.WriteList(name, "Searchfiles", o.Searchfiles);
  ini.WriteBool(name, "RawHTMLDescriptions", o.RawHTMLDescriptions);
}

void ResolveTemplateNames(OptionSet& o, const std::vector<std::string>& templates) {
  // Without a template list, the stored layout names stay as they are.
  if (templates.empty()) return;
  auto found = [&](const std::string& n) { return Contains(templates, n); };
  const OptionSet stored = o;
  o.HTMLLayout = o.OneFileLayout = o.PrevNextLayout = o.RootLayout = o.OtherLayout = templates[0];
  // A known HTMLLayout also becomes the fallback for OneFileLayout and PrevNextLayout. Example:
  // templates {a, b} with stored HTML b, OneFile z and Root a give HTML b, OneFile b, Root a and
  // Other a.
  if (found(stored.HTMLLayout)) o.HTMLLayout = o.OneFileLayout = o.PrevNextLayout = stored.HTMLLayout;
  if (found(stored.OneFileLayout)) o.OneFileLayout = stored.OneFileLayout;
  if (found(stored.PrevNextLayout)) o.PrevNextLayout = stored.PrevNextLayout;
  if (found(stored.RootLayout)) o.RootLayout = stored.RootLayout;
  if (found(stored.OtherLayout)) o.OtherLayout = stored.OtherLayout;
}

std::vector<std::string> ReadSetIndex(const TIniFile& ini) {
  std::vector<std::string> names;
  int32_t count = std::clamp(ini.ReadInteger(kIndexSection, "Count", 0), 0, kMaxIniListElements);
  // Index entries are numbered from 1. Empty names and exact duplicates are skipped; the rest keep
  // file order.
  for (int32_t j = 1; j <= count; ++j) {
    std::string name = IndexEntryName(ini.ReadString(kIndexSection, "Ini" + std::to_string(j), ""));
    if (!name.empty() && !Contains(names, name)) names.push_back(std::move(name));
  }
  return names;
}

void SortSetNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string fa = FoldIniName(a), fb = FoldIniName(b);
    // Names differing only in case are ordered by their raw bytes, so the order does not depend on
    // the input order. Folded names compare bytewise, so non-Latin-1 letters sort by byte value.
    return fa != fb ? fa < fb : a < b;
  });
}

bool IsValidSetName(std::string_view name) {
  // Surrounding blanks are rejected because reading trims them. "=", brackets and line breaks
  // would break a key line or a section header, and the two reserved section names are refused in
  // any case.
  if (name.empty() || TrimBlanks(name).size() != name.size()) return false;
  if (name.find_first_of("=[]\r\n") != std::string_view::npos) return false;
  return !IniNamesEqual(name, kIndexSection) && !IniNamesEqual(name, kGeneralSection);
}

std::vector<TUserMenuItem> BuildUserMenu(const std::vector<std::string>& sortedNames,
                                         std::string_view current) {
  std::vector<TUserMenuItem> items;
  items.reserve(sortedNames.size());
  for (size_t i = 0; i < sortedNames.size(); ++i) {
    TUserMenuItem item;
    item.Caption = sortedNames[i];
    if (i < kShortCutCharacters.size()) item.ShortCut = std::string("Shift+Ctrl+") + kShortCutCharacters[i];
    // Only an exact match is checked, so an empty current checks no item.
    item.Checked = sortedNames[i] == current;
    items.push_back(std::move(item));
  }
  return items;
}

TOptionSets::TOptionSets(std::string iniPath)
    : path_(std::move(iniPath)), env_(SettingsEnvironment::FromProcess()) {}

bool TOptionSets::Write(TIniFile& ini, bool report) {
  // With report false an empty sink is passed, so a failed write stays silent.
  return ini.UpdateFile(report ? sink_ : ConfigErrorSink{});
}

void TOptionSets::ReadMainOptions() {
  // Each call builds a new TIniFile, so it reads the file as it is on disk now.
  TIniFile ini(path_);
  // A file that exists but cannot be read (too large, no permission) is said once;
  // it is never written over (TIniFile refuses).
  if (ini.LoadFailed() && sink_) sink_("SSettingsUnreadable", path_);
  ReadMainOptionsFromIniFile(ini, General, env_);
}

bool TOptionSets::StoreMainOptions() {
  // The file is read again before writing, so every other section on disk is kept and only the
  // General keys change.
  TIniFile ini(path_);
  OptionsToIniFile(ini, General);
  return Write(ini, true);
}

void TOptionSets::Start() {
  // One read of the file serves the three steps.
  TIniFile ini(path_);
  ReadMainOptionsFromIniFile(ini, General, env_);
  LoadIndex(ini);
  LoadSet(ini, current_);
}

void TOptionSets::GetLayoutsFromIniFile() { LoadIndex(TIniFile(path_)); }

void TOptionSets::LoadIndex(const TIniFile& ini) {
  sets_ = ReadSetIndex(ini);
  SortSetNames(sets_);
  // A missing Selected key names the default set. A name not in the index leaves current_ empty,
  // meaning no set is selected.
  std::string selected = ini.ReadString(kIndexSection, "Selected", kDefaultSetName);
  current_ = Contains(sets_, selected) ? selected : std::string();
  UpdateUserMenu();
}

void TOptionSets::ReadFromIniFile(const std::string& name) { LoadSet(TIniFile(path_), name); }

void TOptionSets::LoadSet(const TIniFile& ini, const std::string& name) {
  ReadOptionSet(ini, name, Options);
  // owner_ records which set the options in Options were read for; StoreAtExit writes them only
  // under that set.
  owner_ = name;
  if (itemOrder_) *itemOrder_ = 0;
  // Without a template list, layout names stay as stored and no layout is loaded.
  if (!templates_.List) return;
  ResolveTemplateNames(Options, templates_.List());
  if (templates_.LoadLayout && !Options.HTMLLayout.empty()) {
    std::string fullPath;
    // fullPath is filled by LoadLayout and is the text that goes into the error message.
    if (!templates_.LoadLayout(Options.HTMLLayout, fullPath) && sink_)
      sink_("SFileAccessError", fullPath);
  }
}

bool TOptionSets::AddToIniFile(const std::string& name) {
  TIniFile ini(path_);
  OptionsToIniFile(ini, General);
  // The General options, the index entry and the set's section are all written in one file update.
  AddIndexEntryIfNew(ini, name);
  WriteOptionSet(ini, name, Options);
  if (!Write(ini, true)) return false;
  // sets_ changes only after the write succeeds, so memory never lists a set that is not on disk.
  if (!Contains(sets_, name)) {
    sets_.push_back(name);
    SortSetNames(sets_);
  }
  return true;
}

bool TOptionSets::RemoveFromIniFile() {
  if (current_.empty()) return false;
  std::vector<std::string> remaining = sets_;
  remaining.erase(std::remove(remaining.begin(), remaining.end(), current_), remaining.end());
  // remaining is still sorted, so the alphabetically first set becomes the selected one; with none
  // left, nothing is selected.
  const std::string next = remaining.empty() ? std::string() : remaining.front();

  TIniFile ini(path_);
  ini.EraseSection(current_);
  WriteIndex(ini, remaining, next);
  if (!Write(ini, true)) return false;

  // Memory changes only after the write succeeds. The next set's options are then read from the
  // file once more.
  sets_ = std::move(remaining);
  current_ = next;
  if (!current_.empty()) ReadFromIniFile(current_);
  return true;
}

bool TOptionSets::WriteSelectedIniToIniFile() {
  TIniFile ini(path_);
  ini.WriteString(kIndexSection, "Selected", current_);
  return Write(ini, true);
}

void TOptionSets::UpdateUserMenu() { menu_ = BuildUserMenu(sets_, current_); }

bool TOptionSets::ChooseSet(const std::string& name) {
  // Only an exact name from the index is accepted.
  if (!Contains(sets_, name)) return false;
  current_ = name;
  ReadFromIniFile(name);
  UpdateUserMenu();
  return true;
}

void TOptionSets::EnsureCurrentSetForStore() {
  // Applies only when no set is selected and none exist. With sets present but none selected,
  // current_ stays empty.
  if (current_.empty() && sets_.empty()) {
    current_ = kDefaultSetName;
    // Options loaded while no set existed are the defaults' and now become this set's;
    // options of a set loaded by name (a batch run's) stay that set's.
    if (owner_.empty()) owner_ = current_;
  }
}

bool TOptionSets::Save() {
  EnsureCurrentSetForStore();
  // Sets exist but none is selected, so there is no set to save to.
  if (current_.empty()) return false;
  bool ok = AddToIniFile(current_);
  UpdateUserMenu();
  return ok;
}

TSaveAsResult TOptionSets::SaveAs(
    const std::function<std::optional<std::string>(const std::string& proposed)>& askName,
    std::string_view proposed) {
  std::optional<std::string> answer = askName(std::string(proposed));
  if (!answer) return TSaveAsResult::Cancelled;
  // The answer is trimmed before validation, so blanks typed around a name are accepted.
  std::string name(TrimBlanks(*answer));
  if (name.empty()) return TSaveAsResult::Cancelled;
  if (!IsValidSetName(name)) return TSaveAsResult::InvalidName;
  // Sections compare without case, so "default" and "Default" would share one section
  // while the index listed both; the existing spelling is used instead.
  for (const std::string& existing : sets_)
    if (IniNamesEqual(existing, name)) name = existing;
  if (!AddToIniFile(name)) return TSaveAsResult::WriteFailed;
  current_ = name;
  // The options now belong to the new set, so StoreAtExit will write them under it.
  owner_ = name;
  UpdateUserMenu();
  return TSaveAsResult::Saved;
}

bool TOptionSets::Delete(const std::function<bool()>& confirm) {
  // confirm is asked only when a set is selected.
  if (current_.empty() || !confirm()) return false;
  bool ok = RemoveFromIniFile();
  UpdateUserMenu();
  return ok;
}

bool TOptionSets::StoreAtExit() {
  // With AutoSave off, nothing is written.
  if (!General.AutoSave) return false;
  EnsureCurrentSetForStore();
  TIniFile ini(path_);
  // AddToIniFile's steps and WriteSelectedIniToIniFile's, in one write.
  OptionsToIniFile(ini, General);
  // Options loaded for another set, or a set loaded by name, are not written under the current
  // set; only General and Selected are stored.
  const bool ownOptions = !current_.empty() && owner_ == current_;
  if (ownOptions) {
    AddIndexEntryIfNew(ini, current_);
    WriteOptionSet(ini, current_, Options);
  }
  ini.WriteString(kIndexSection, "Selected", current_);
  // Failure is silent here (report false).
  if (!Write(ini, false)) return false;
  if (ownOptions && !Contains(sets_, current_)) {
    sets_.push_back(current_);
    SortSetNames(sets_);
  }
  return true;
}

}  // namespace folidex
