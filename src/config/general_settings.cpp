// Reading and writing the program-wide settings of section General.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "config/settings.h"

namespace folidex {

namespace {

// Short name for the section every key below lives in.
constexpr std::string_view G = kGeneralSection;

// Cover fonts in the order they are stored.
constexpr const char* kFontNames[6] = {"Headlines", "Text", "Title", "Info", "Label1", "Label2"};

// stat follows links, so a link to a folder counts as a folder; an empty path is never one.
bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// access checks execute permission for the real user ID, so a file only others may run is
// rejected.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A variable that is set but empty yields "", not the fallback. For example, PATH="" gives an
// empty search path, so FindExecutable then finds only names containing '/'.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

// Example: FontKey(1, "FontSize") gives "PrintTextFontSize". font must be 0 to 5, the index into
// kFontNames.
std::string FontKey(int font, const char* what) {
  std::string key = "Print";
  key += kFontNames[font];
  key += what;
  return key;
}

}  // namespace

SettingsEnvironment SettingsEnvironment::FromProcess() {
  SettingsEnvironment env;
  env.Home = EnvOr("HOME", "");
  // An empty or unset HOME becomes "/", so LastPath always falls back to some path.
  if (env.Home.empty()) env.Home = "/";
  env.Visual = EnvOr("VISUAL", "");
  env.Editor = EnvOr("EDITOR", "");
  env.Path = EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
  return env;
}

// The list is in order of preference; DefaultHTMLEditor takes the first one found on PATH.
const std::vector<std::string>& FallbackEditors() {
  static const std::vector<std::string> kEditors = {
      "gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "xed", "pluma",
      "featherpad", "geany", "leafpad", "nano", "vim", "vi"};
  return kEditors;
}

std::string FindExecutable(const std::string& name, const std::string& searchPath) {
  if (name.empty()) return {};
  // A name containing '/' is checked as it stands, relative to the working folder if it does not
  // start with '/'; PATH is not searched.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  size_t start = 0;
  // Using <= lets the last element, after the final colon, be tried as well. Example:
  // "/usr/bin::/bin" with "nano" tries "/usr/bin/nano", skips the empty element, then tries
  // "/bin/nano".
  while (start <= searchPath.size()) {
    size_t colon = searchPath.find(':', start);
    if (colon == std::string::npos) colon = searchPath.size();
    // An empty element would mean the current folder; it is skipped on purpose so a
    // program lying in whatever folder we happen to be in is never picked up.
    if (colon > start) {
      std::string candidate = searchPath.substr(start, colon - start);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = colon + 1;
  }
  return {};
}

std::string DefaultHTMLEditor(const SettingsEnvironment& env) {
  // VISUAL is tried before EDITOR. Each value is taken whole as a program name, so a value that
  // carries arguments is not found and the fallback list is used.
  for (const std::string* var : {&env.Visual, &env.Editor}) {
    std::string found = FindExecutable(*var, env.Path);
    if (!found.empty()) return found;
  }
  for (const std::string& editor : FallbackEditors()) {
    std::string found = FindExecutable(editor, env.Path);
    if (!found.empty()) return found;
  }
  return {};
}

// The index of a format in this list is the value stored as SavePaletteImagesAs: 0 is PNG, and 1
// is GIF only while GIF saving is available.
std::vector<std::string> PaletteFormatList(bool gifAvailable) {
  if (gifAvailable) return {"PNG", "GIF"};
  return {"PNG"};
}

void ReadMainOptionsFromIniFile(const TIniFile& ini, GeneralSettings& s,
                                const SettingsEnvironment& env) {
  // A default-constructed GeneralSettings supplies the fallback for every key that is missing.
  const GeneralSettings d;
  // Read first, because the valid range of SavePaletteImagesAs below depends on it.
  s.SaveAsGIFAvailable = ini.ReadBool(G, "SaveAsGIFAvailable", d.SaveAsGIFAvailable);
  const size_t paletteFormats = PaletteFormatList(s.SaveAsGIFAvailable).size();

  s.LastPath = ini.ReadString(G, "LastPath", "");
  // A stored folder that no longer exists falls back to the home folder.
  if (!IsDirectoryPath(s.LastPath)) s.LastPath = env.Home;

  s.AutoCloseStatus = ini.ReadBool(G, "AutoCloseStatus", d.AutoCloseStatus);
  s.Logging = ini.ReadBool(G, "Logging", d.Logging);
  s.AutoLanguage = ini.ReadBool(G, "AutoLanguage", d.AutoLanguage);
  s.Language = ini.ReadInteger(G, "Language", d.Language);

  s.AutoSave = ini.ReadBool(G, "AutoSave", d.AutoSave);
  s.StandardBrowser = ini.ReadBool(G, "Standard-Browser", d.StandardBrowser);
  s.ThumbnailPath = ini.ReadString(G, "ThumbnailPath", d.ThumbnailPath);
  s.ThumbnailPrefix = ini.ReadString(G, "ThumbnailPrefix", d.ThumbnailPrefix);
  s.ZoomImage = ini.ReadBool(G, "ZoomImage", d.ZoomImage);
  s.SearchDescriptions = ini.ReadBool(G, "SearchDescriptions", d.SearchDescriptions);

  s.HTMLEditor = ini.ReadString(G, "HTMLEditor", "");
  // The stored editor is kept as stored, not as the resolved path, as long as it can still be
  // found and run. Otherwise the resolved default replaces it, which may be empty.
  if (FindExecutable(s.HTMLEditor, env.Path).empty()) s.HTMLEditor = DefaultHTMLEditor(env);

  // Out-of-range values are pulled to the nearest bound: a stored 5 becomes 1 and -3 becomes 0.
  // SizeFormat, PrintColumns and PrintSpace below work the same way.
  s.ActivePage = std::clamp(ini.ReadInteger(G, "ActivePage", d.ActivePage), 0, 1);
  s.Dir2Head = ini.ReadBool(G, "Dir2Head", d.Dir2Head);
  s.CheckForUpdates = ini.ReadBool(G, "CheckForUpdates", d.CheckForUpdates);
  s.ConvertSpaces = ini.ReadBool(G, "ConvertSpaces", d.ConvertSpaces);

  s.SavePaletteImagesAs = ini.ReadInteger(G, "SavePaletteImagesAs", d.SavePaletteImagesAs);
  // Out-of-range values are reset rather than clamped: a stored 1 (GIF) while GIF saving is
  // unavailable becomes 0 (PNG).
  if (s.SavePaletteImagesAs < 0 || static_cast<size_t>(s.SavePaletteImagesAs) >= paletteFormats)
    s.SavePaletteImagesAs = 0;
  s.SaveHighColorImagesAs = ini.ReadInteger(G, "SaveHighColorImagesAs", d.SaveHighColorImagesAs);

  s.ExcludeFiles = ini.ReadList(G, "ExcludeFiles");
  s.ExcludeDirs = ini.ReadList(G, "ExcludeDirs");
  std::vector<std::string> paths = ini.ReadList(G, "Path");
  // Folders that no longer exist are dropped from the list; the rest keep their order.
  s.Path.clear();
  for (std::string& p : paths)
    if (IsDirectoryPath(p)) s.Path.push_back(std::move(p));

  s.SizeFormat = std::clamp(ini.ReadInteger(G, "SizeFormat", d.SizeFormat), 0, 3);
  s.OEMConversion = ini.ReadBool(G, "OEMConversion", d.OEMConversion);
  s.HideDescriptIon = ini.ReadBool(G, "HideDescript.ion", d.HideDescriptIon);
  s.ARJ = ini.ReadString(G, "ARJ", d.ARJ);
  s.UserArchiver = ini.ReadString(G, "UserArchiver", d.UserArchiver);
  s.UserArchiverExtension = ini.ReadString(G, "UserArchiverExtension", d.UserArchiverExtension);
  s.UserArchiverParams = ini.ReadString(G, "UserArchiverParams", d.UserArchiverParams);
  s.ReadModernTags = ini.ReadBool(G, "ReadModernTags", d.ReadModernTags);
  s.Browser = ini.ReadString(G, "Browser", d.Browser);
  s.PrintColumns = std::clamp(ini.ReadInteger(G, "PrintColumns", d.PrintColumns), 1, 8);
  s.PrintSpace = std::clamp(ini.ReadInteger(G, "PrintSpace", d.PrintSpace), 0, 100);
  s.PrintViewSize = ini.ReadBool(G, "PrintViewSize", d.PrintViewSize);
  s.PrintViewDate = ini.ReadBool(G, "PrintViewDate", d.PrintViewDate);
  s.PrintViewTime = ini.ReadBool(G, "PrintViewTime", d.PrintViewTime);

  // One group of seven keys per cover font, in kFontNames order. A key that is missing takes the
  // value of a default CoverFont.
  for (int f = 0; f < 6; ++f) {
    CoverFont& font = s.PrintFonts[f];
    const CoverFont df;
    font.Name = ini.ReadString(G, FontKey(f, "FontName"), df.Name);
    font.Size = ini.ReadInteger(G, FontKey(f, "FontSize"), df.Size);
    font.Bold = ini.ReadBool(G, FontKey(f, "FontStyleB"), df.Bold);
    font.Italic = ini.ReadBool(G, FontKey(f, "FontStyleI"), df.Italic);
    font.Underline = ini.ReadBool(G, FontKey(f, "FontStyleU"), df.Underline);
    font.StrikeOut = ini.ReadBool(G, FontKey(f, "FontStyleS"), df.StrikeOut);
    // Colours are limited to 24 bits: a negative stored value becomes 0, and anything above
    // 0xFFFFFF becomes 0xFFFFFF.
    font.Color = static_cast<uint32_t>(
        std::clamp(ini.ReadInteger(G, FontKey(f, "FontColor"), static_cast<int32_t>(df.Color)),
                   0, 0xFFFFFF));
  }

  s.XPos = ini.ReadInteger(G, "X-Pos", d.XPos);
  s.YPos = ini.ReadInteger(G, "Y-Pos", d.YPos);
  s.Width = ini.ReadInteger(G, "Width", d.Width);
  s.Height = ini.ReadInteger(G, "Height", d.Height);
  s.Maximized = ini.ReadBool(G, "Maximized", d.Maximized);

  s.OEMCodePage = ini.ReadString(G, "OEMCodePage", d.OEMCodePage);
  // An empty stored code page counts as missing and takes the default.
  if (s.OEMCodePage.empty()) s.OEMCodePage = d.OEMCodePage;
  s.ANSICodePage = ini.ReadString(G, "ANSICodePage", d.ANSICodePage);
  if (s.ANSICodePage.empty()) s.ANSICodePage = d.ANSICodePage;
  s.Homepage = ini.ReadString(G, "Homepage", d.Homepage);
}

// Writes the same keys ReadMainOptionsFromIniFile reads, except SaveAsGIFAvailable, which is read
// but not written here. Order does not matter to the reader, which looks keys up by name.
void OptionsToIniFile(TIniFile& ini, const GeneralSettings& s) {
  ini.WriteBool(G, "AutoCloseStatus", s.AutoCloseStatus);
  ini.WriteBool(G, "Logging", s.Logging);
  ini.WriteString(G, "LastPath", s.LastPath);
  ini.WriteInteger(G, "Language", s.Language);
  ini.WriteBool(G, "AutoLanguage", s.AutoLanguage);
  ini.WriteBool(G, "AutoSave", s.AutoSave);
  ini.WriteBool(G, "Standard-Browser", s.StandardBrowser);
  ini.WriteBool(G, "OEMConversion", s.OEMConversion);
  ini.WriteBool(G, "HideDescript.ion", s.HideDescriptIon);
  ini.WriteString(G, "ThumbnailPath", s.ThumbnailPath);
  ini.WriteString(G, "ThumbnailPrefix", s.ThumbnailPrefix);
  ini.WriteString(G, "HTMLEditor", s.HTMLEditor);
  ini.WriteInteger(G, "ActivePage", s.ActivePage);
  ini.WriteBool(G, "Dir2Head", s.Dir2Head);
  ini.WriteBool(G, "CheckForUpdates", s.CheckForUpdates);
  ini.WriteBool(G, "ConvertSpaces", s.ConvertSpaces);
  ini.WriteInteger(G, "SavePaletteImagesAs", s.SavePaletteImagesAs);
  ini.WriteInteger(G, "SaveHighColorImagesAs", s.SaveHighColorImagesAs);
  ini.WriteBool(G, "ZoomImage", s.ZoomImage);
  ini.WriteBool(G, "SearchDescriptions", s.SearchDescriptions);
  ini.WriteList(G, "Path", s.Path);
  ini.WriteInteger(G, "SizeFormat", s.SizeFormat);
  ini.WriteList(G, "ExcludeFiles", s.ExcludeFiles);
  ini.WriteList(G, "ExcludeDirs", s.ExcludeDirs);
  // Position and size are written only for a window that is not maximized; for a maximized window
  // these four keys are left untouched.
  if (!s.Maximized) {
    ini.WriteInteger(G, "X-Pos", s.XPos);
    ini.WriteInteger(G, "Y-Pos", s.YPos);
    ini.WriteInteger(G, "Width", s.Width);
    ini.WriteInteger(G, "Height", s.Height);
  }
  ini.WriteBool(G, "Maximized", s.Maximized);
  ini.WriteString(G, "ARJ", s.ARJ);
  ini.WriteString(G, "UserArchiver", s.UserArchiver);
  ini.WriteString(G, "UserArchiverExtension", s.UserArchiverExtension);
  ini.WriteString(G, "UserArchiverParams", s.UserArchiverParams);
  ini.WriteBool(G, "ReadModernTags", s.ReadModernTags);
  ini.WriteString(G, "Browser", s.Browser);
  ini.WriteInteger(G, "PrintColumns", s.PrintColumns);
  ini.WriteInteger(G, "PrintSpace", s.PrintSpace);
  ini.WriteBool(G, "PrintViewSize", s.PrintViewSize);
  ini.WriteBool(G, "PrintViewDate", s.PrintViewDate);
  ini.WriteBool(G, "PrintViewTime", s.PrintViewTime);
  for (int f = 0; f < 6; ++f) {
    const CoverFont& font = s.PrintFonts[f];
    ini.WriteString(G, FontKey(f, "FontName"), font.Name);
    ini.WriteInteger(G, FontKey(f, "FontSize"), font.Size);
    ini.WriteBool(G, FontKey(f, "FontStyleB"), font.Bold);
    ini.WriteBool(G, FontKey(f, "FontStyleI"), font.Italic);
    ini.WriteBool(G, FontKey(f, "FontStyleU"), font.Underline);
    ini.WriteBool(G, FontKey(f, "FontStyleS"), font.StrikeOut);
    // Masked to 24 bits, matching the range the reader clamps to.
    ini.WriteInteger(G, FontKey(f, "FontColor"), static_cast<int32_t>(font.Color & 0xFFFFFF));
  }
  ini.WriteString(G, "OEMCodePage", s.OEMCodePage);
  ini.WriteString(G, "ANSICodePage", s.ANSICodePage);
  ini.WriteString(G, "Homepage", s.Homepage);
}

}  // namespace folidex
