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

/// The shipped data folders (the source tree's data/ while developing, the installed
/// one), each once.
std::vector<std::string> ShippedDataDirs();

}  // namespace folidex
