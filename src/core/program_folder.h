// Where the program keeps its files: the program folder, the data folders, the private
// temporary folder, and the picture extensions the readers know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_files.h"  // CreateTempFolder, kTempFolderPrefix

namespace folidex {

/// What decides the program folder. Empty fields count as not given.
struct ProgramFolderRequest {
  std::string HomeOption;     ///< --home DIR
  std::string HomeEnv;        ///< $FOLIDEX_HOME
  std::string ExecutableDir;  ///< folder of the running program
  std::string XdgConfigHome;  ///< $XDG_CONFIG_HOME
  std::string UserHome;       ///< $HOME (or the password database's home)
};

/// The program folder (absolute, without trailing separator): --home, else
/// FOLIDEX_HOME, else the executable's folder when it holds a folidex.ini (portable
/// use), else XdgConfigHome/folidex, else UserHome/.config/folidex. Empty when none of
/// them can be worked out.
std::string ChooseProgramFolder(const ProgramFolderRequest& request);

/// The request from the environment of this process, with homeOption from the command
/// line.
ProgramFolderRequest ProgramFolderRequestFromEnvironment(const std::string& homeOption);

/// The folder of the running executable ("" when it cannot be found).
std::string ExecutableDir();

/// Creates the program folder (and its parents) when it does not exist. False with a
/// reason in error when it cannot be created or is no folder (in English: no language
/// is chosen before the program folder is known).
bool EnsureProgramFolder(const std::string& folder, std::string* error = nullptr);

/// The existing folders named sub ("templates", "lang", "help") of the program folder
/// and then of each shipped data folder, in that order, without duplicates.
std::vector<std::string> DataFolders(const std::string& programFolder,
                                     const std::vector<std::string>& shippedDirs,
                                     std::string_view sub);

/// The thumbnail folder tempFolder/thumbnailPath when it lies inside tempFolder (not
/// tempFolder itself): "" when thumbnailPath is absolute, steps out with "..", or
/// resolves (through symbolic links) to a place outside tempFolder.
std::string ThumbnailFolderInside(const std::string& tempFolder, const std::string& thumbnailPath);

/// Removes the temporary pictures: every file not beginning with "." in the thumbnail
/// folder (only when it lies inside tempFolder) and that folder, then every such file
/// in tempFolder. With removeTempFolder, tempFolder itself goes too, with everything
/// left in it (the end of the program). Symbolic links are removed, never followed.
/// Failures are ignored; an empty tempFolder does nothing.
void RemoveTemporaryPictures(const std::string& tempFolder, const std::string& thumbnailPath,
                             bool removeTempFolder);

/// The extensions of pictures the program can read, lower case with a leading "."
/// (".jpg"), sorted.
const std::vector<std::string>& PictureExtensions();
/// Whether ext (".JPG", any case) is one of PictureExtensions().
bool IsPictureExtension(std::string_view ext);

}  // namespace folidex
