// The app layer: start-up, the command-line run and main, over every library of the core.
// The start sequence the batch run and the window share: program folder, settings,
// language, option sets and the private temporary folder.
#pragma once

#include <string>
#include <vector>

#include "config/option_sets.h"
#include "core/file_error_log.h"
#include "core/session.h"
#include "localisation/language.h"
#include "localisation/messages.h"

namespace folidex {

class ErrorLog;

/// Everything a run works with after start. Built in place and never moved: the log
/// and the option sets hold references to the members before them. `box` must outlive
/// the object.
struct TProgramStart {
  TProgramStart(std::string programFolder, ErrorLog& box);
  TProgramStart(const TProgramStart&) = delete;
  TProgramStart& operator=(const TProgramStart&) = delete;

  /// Reads the program-wide settings, applies the language they choose (so every later
  /// message is in it), reads the set index and loads the current set.
  void ReadSettings();
  /// Creates the private temporary folder; a failure is reported as SNoTempFolder.
  void CreateTemp();
  /// The exit step: removes the run's temporary pictures and its temporary folder.
  void RemoveTemporaries() const;
  /// The folders searched for the language files, own folder first.
  std::vector<std::string> LanguageFolders() const;

  std::string Home;
  std::vector<std::string> Shipped;       ///< the shipped data folders
  std::vector<std::string> TemplateDirs;  ///< own templates first, then the shipped ones
  MessageTable Messages;
  Session RunSession;
  TFileErrorLog Log;
  TOptionSets Sets;
  TLanguage Language;
};

/// The program folder a run uses: the one commandLineHome (--home, may be empty) or the
/// environment asks for (see ChooseProgramFolder), made when it does not exist. False
/// with the reason in why when it cannot be used; home is the folder chosen either way.
bool OpenProgramFolder(const std::string& commandLineHome, std::string& home, std::string& why);

/// The shipped data folders of this program (ShippedDataDirsFor its own folder): data
/// beside it, the installation it lies in, the source tree's data/ while developing.
std::vector<std::string> ShippedDataDirs();

}  // namespace folidex
