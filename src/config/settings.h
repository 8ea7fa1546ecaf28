// The config layer: the settings file, the program-wide settings and the named option sets.
// Reading and writing the program-wide settings (section General of the settings file).
#pragma once

#include <string>
#include <vector>

#include "config/general_settings.h"
#include "config/ini_file.h"

namespace folidex {

/// Section of the program-wide settings.
inline constexpr std::string_view kGeneralSection = "General";

/// What the settings consult in the process environment; FromProcess() takes the real
/// values, tests build their own.
struct SettingsEnvironment {
  std::string Home;    ///< $HOME ("/" when unset)
  std::string Visual;  ///< $VISUAL
  std::string Editor;  ///< $EDITOR
  std::string Path;    ///< $PATH
  /// The current process's values.
  static SettingsEnvironment FromProcess();
};

/// Desktop text editors tried, in this order, when neither $VISUAL nor $EDITOR names a
/// program; the terminal editors come last.
const std::vector<std::string>& FallbackEditors();

/// The full path of an executable: a name with "/" is taken as it stands, a bare name is
/// looked up in the folders of searchPath (no shell involved). "" when there is no
/// executable regular file there.
std::string FindExecutable(const std::string& name, const std::string& searchPath);

/// The template editor used when the stored one does not exist: $VISUAL, then $EDITOR
/// (each only when it names one executable, without arguments), then the first of
/// FallbackEditors() found on $PATH; the full path, or "" when none is found.
std::string DefaultHTMLEditor(const SettingsEnvironment& env);

/// The thumbnail formats offered for palette pictures: "PNG", plus "GIF" when
/// gifAvailable. SavePaletteImagesAs indexes this list.
std::vector<std::string> PaletteFormatList(bool gifAvailable);

/// Reads section General into settings, every key with its default and reading rule:
/// LastPath falls back to the home folder when the folder does not exist, HTMLEditor
/// to DefaultHTMLEditor(), Path keeps only existing folders, SavePaletteImagesAs outside
/// the palette format list reads 0, values outside the ranges the options dialog allows
/// are brought into them. The window keys (X-Pos, Y-Pos, Width, Height, Maximized) are
/// read as well. The language is not applied: the caller does that with AutoLanguage
/// and Language.
void ReadMainOptionsFromIniFile(const TIniFile& ini, GeneralSettings& settings,
                                const SettingsEnvironment& env = SettingsEnvironment::FromProcess());

/// Writes settings into section General in the order of its keys (the file is not
/// written; call UpdateFile()). When Maximized is set, only Maximized=1 is written and
/// the stored position and size stay as they were; otherwise X-Pos, Y-Pos, Width, Height
/// and then Maximized=0. SaveAsGIFAvailable is never written.
void OptionsToIniFile(TIniFile& ini, const GeneralSettings& settings);

}  // namespace folidex
