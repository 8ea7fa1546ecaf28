// Named option sets in the settings file, the set index, the working options and the
// user menu that switches between sets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/general_settings.h"
#include "config/ini_file.h"
#include "config/option_set.h"
#include "config/settings.h"

namespace folidex {

/// Section of the set index (Count, Ini1.., Selected).
inline constexpr std::string_view kIndexSection = "Ini";
/// Name of the set made when the file holds none and options are stored.
inline constexpr std::string_view kDefaultSetName = "Default";
/// Name proposed by Save As.
inline constexpr std::string_view kNewSetProposal = "New Configuration";

/// Reads the stored fields of set `name` into options (every key with its default):
/// ReplaceANSI is cleared when DeleteANSI is on, the last page-mode flag read as true
/// wins (none true gives the one-file mode), Searchdepth that is no number reads 1, an
/// ReplaceChar keeps the first character of its value (an empty one reads "."), numbers outside the ranges the options
/// dialog allows are brought into them, lists are read up to their counts. Template
/// names are taken as stored (see ResolveTemplateNames).
void ReadOptionSet(const TIniFile& ini, std::string_view name, OptionSet& options);

/// Writes every field of options into section `name`, in the order of the keys (the
/// section is not cleared; list elements beyond a shrunken count stay and are ignored).
void WriteOptionSet(TIniFile& ini, std::string_view name, const OptionSet& options);

/// Resolves the five template choices against the template list (sorted names): all
/// become its first name; HTMLLayout, when in the list (exact comparison), becomes the
/// choice of HTMLLayout, OneFileLayout and PrevNextLayout; then each of OneFileLayout,
/// PrevNextLayout, RootLayout and OtherLayout that is in the list keeps its stored name.
/// An empty list leaves the stored names alone, so nothing is lost while the template
/// folder is unreadable.
void ResolveTemplateNames(OptionSet& options, const std::vector<std::string>& templates);

/// The entries of the set index as stored: entries 1 to Count, each with everything
/// up to and including its first "=" dropped, blanks trimmed; empty entries and exact
/// repeats left out; in stored order.
std::vector<std::string> ReadSetIndex(const TIniFile& ini);

/// Sorts set names alphabetically without regard to case (ties: exact byte order).
void SortSetNames(std::vector<std::string>& names);

/// True when name can be stored as a set: not empty, no blanks at either end, no "=",
/// "[", "]" or line break, and not the name of the index or the General section.
bool IsValidSetName(std::string_view name);

/// One item of the user menu.
struct TUserMenuItem {
  std::string Caption;   ///< the set's name
  std::string ShortCut;  ///< "Shift+Ctrl+0" .. "Shift+Ctrl+Z"; "" from the 37th item on
  bool Checked = false;  ///< the current set
};

/// The user menu for sorted set names: one item per name, shortcut by position, check
/// mark on the name that equals current exactly.
std::vector<TUserMenuItem> BuildUserMenu(const std::vector<std::string>& sortedNames,
                                         std::string_view current);

/// Where the template choices come from; supplied by the caller that knows the
/// template folder.
struct TTemplateSource {
  /// The names of the template folder, sorted alphabetically.
  std::function<std::vector<std::string>()> List;
  /// Loads the named template into the template view. Returns false when it cannot be
  /// read and then sets fullPath to the file's full path (for SFileAccessError).
  std::function<bool(const std::string& name, std::string& fullPath)> LoadLayout;
};

/// Outcome of Save As.
enum class TSaveAsResult {
  Saved,        ///< stored under the name, which is now the current set
  Cancelled,    ///< the user gave no name
  InvalidName,  ///< the name cannot be stored (IsValidSetName); nothing changed
  WriteFailed,  ///< the settings file could not be written (reported); nothing changed
};

/// The settings file's option sets together with the working options and the
/// program-wide settings. The program start calls, in this order: ReadMainOptions(),
/// GetLayoutsFromIniFile(), ReadFromIniFile(CurrentSet()) (Start() does all three), and
/// for a batch run ReadFromIniFile(<the /ini: name>), which does not make it current.
/// Every operation reads the settings file afresh and writes it back atomically once.
/// Write failures go to the error sink as kUnableToWriteKey with the file's path.
class TOptionSets {
 public:
  /// Works on the settings file at iniPath (it need not exist yet).
  explicit TOptionSets(std::string iniPath);

  /// Receives errors (message key and argument); without one they are only returned.
  void SetErrorSink(ConfigErrorSink sink) { sink_ = std::move(sink); }
  /// Supplies the template list and the loading of the HTMLLayout template.
  void SetTemplateSource(TTemplateSource source) { templates_ = std::move(source); }
  /// The program's current item order: set to 0 whenever a set is loaded. Must outlive
  /// this object; nullptr for none.
  void SetCurrentItemOrder(int32_t* currentItemOrder) { itemOrder_ = currentItemOrder; }
  /// The environment ReadMainOptions() consults (default: the process's).
  void SetEnvironment(SettingsEnvironment env) { env_ = std::move(env); }

  /// The working options.
  OptionSet Options;
  /// The program-wide settings.
  GeneralSettings General;

  /// Path of the settings file.
  const std::string& IniPath() const { return path_; }
  /// Names of the index, sorted without regard to case.
  const std::vector<std::string>& SetList() const { return sets_; }
  /// The current set; "" when none is.
  const std::string& CurrentSet() const { return current_; }
  /// The set whose stored options were last loaded into Options ("" for none).
  const std::string& OptionsOwner() const { return owner_; }
  /// The user menu as last built.
  const std::vector<TUserMenuItem>& UserMenu() const { return menu_; }

  /// Reads section General into General (ReadMainOptionsFromIniFile).
  void ReadMainOptions();
  /// Writes General alone (options dialog closed with OK while AutoSave is off).
  bool StoreMainOptions();
  /// The start sequence: ReadMainOptions, GetLayoutsFromIniFile, then the current set
  /// (or the defaults when no set is current).
  void Start();

  /// Reads the index into the set list, makes Selected (default "Default") the current
  /// set when it is in the list (exact comparison; else none is current) and rebuilds
  /// the user menu. Does not load the set.
  void GetLayoutsFromIniFile();
  /// Loads set `name` into Options (defaults when it does not exist), sets the current
  /// item order to 0 and resolves the template names, reporting a HTMLLayout template
  /// that cannot be read as SFileAccessError with its full path. The current set stays.
  void ReadFromIniFile(const std::string& name);
  /// Stores General and then Options under `name`, adding the name to the index when it
  /// is not there (exact comparison). One atomic write. False (reported) when the file
  /// cannot be written.
  bool AddToIniFile(const std::string& name);
  /// Deletes the current set: its section, its list entry; the first remaining set
  /// becomes current, the index is rewritten (Selected, Count, Ini1..) and the new
  /// current set is loaded. False when no set is current or the write fails (then
  /// nothing changed).
  bool RemoveFromIniFile();
  /// Stores the current set's name as Selected.
  bool WriteSelectedIniToIniFile();
  /// Rebuilds UserMenu() from the set list and the current set.
  void UpdateUserMenu();

  /// Makes `name` (from the user menu or the dialog's chooser) the current set, loads
  /// it and rebuilds the user menu. False when the name is not in the set list.
  bool ChooseSet(const std::string& name);
  /// The dialog's Save: stores Options under the current set. With no set at all in the
  /// file, a set "Default" is made first. False when no set is current or on a write
  /// error.
  bool Save();
  /// The dialog's Save As: askName gets the proposed name and returns the name typed
  /// (nothing on Cancel). A name equal to an existing one without regard to case is
  /// taken in that set's spelling (one section per set); the set list, the current set,
  /// the file and the user menu change only when the store succeeds.
  TSaveAsResult SaveAs(
      const std::function<std::optional<std::string>(const std::string& proposed)>& askName,
      std::string_view proposed = kNewSetProposal);
  /// The dialog's Delete: asks confirm and, on true, deletes the current set
  /// (RemoveFromIniFile) and rebuilds the user menu. False when not confirmed or failed.
  bool Delete(const std::function<bool()>& confirm);

  /// The exit step with AutoSave on: stores General, then Options under the current set
  /// (a set "Default" when the file holds none), then Selected; errors are ignored.
  /// Options are stored only when they are the current set's own (OptionsOwner() equals
  /// CurrentSet()): after a batch run loaded another set with ReadFromIniFile, that
  /// set's options are never written under the current set's name. Does nothing with
  /// AutoSave off. Returns whether the file was written.
  bool StoreAtExit();

 private:
  bool Write(TIniFile& ini, bool report);
  void LoadIndex(const TIniFile& ini);
  void LoadSet(const TIniFile& ini, const std::string& name);
  void EnsureCurrentSetForStore();

  std::string path_;
  ConfigErrorSink sink_;
  TTemplateSource templates_;
  int32_t* itemOrder_ = nullptr;
  SettingsEnvironment env_;
  std::vector<std::string> sets_;
  std::string current_;
  std::string owner_;
  std::vector<TUserMenuItem> menu_;
};

}  // namespace folidex
