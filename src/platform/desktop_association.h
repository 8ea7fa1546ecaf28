// The catalogue file type on a Linux desktop: a MIME type for "*.fdx" files, a desktop
// entry that opens them with the program, and the program made their default handler.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// The MIME type of catalogue files.
inline constexpr std::string_view kCatalogueMimeType = "application/x-folidex-catalogue";
/// The file name of the MIME package, below DATA_HOME/mime/packages/.
inline constexpr std::string_view kCatalogueMimePackage = "folidex-catalogue.xml";
/// The file name of the desktop entry, below DATA_HOME/applications/.
inline constexpr std::string_view kCatalogueDesktopFile = "folidex-catalogue.desktop";

/// Where the association's files live.
struct TAssociationPaths {
  std::string DataHome;    ///< $XDG_DATA_HOME, else $HOME/.local/share
  std::string ConfigHome;  ///< $XDG_CONFIG_HOME, else $HOME/.config
  /// The folders the process environment names (relative values count as unset, as
  /// the base directory rules say). Empty fields when neither variable nor HOME is set.
  static TAssociationPaths FromEnvironment();

  std::string MimePackage() const;  ///< DATA_HOME/mime/packages/folidex-catalogue.xml
  std::string DesktopEntry() const; ///< DATA_HOME/applications/folidex-catalogue.desktop
  std::string MimeApps() const;     ///< CONFIG_HOME/mimeapps.list
};

/// Quotes one argument for the Exec key of a desktop entry: in double quotes, with
/// '"', '`', '$' and '\' escaped by a backslash, '%' doubled (no field code), and then
/// the string value escape applied (each '\' doubled again). The result, split by the
/// desktop entry rules, is exactly arg, and no character of it can start another
/// program. Nothing when arg holds a character an Exec value cannot carry (a control
/// character such as a line break, or invalid UTF-8).
std::optional<std::string> QuoteExecArgument(std::string_view arg);

/// Splits an Exec value into its arguments by the desktop entry rules: the string
/// value escapes first (a doubled backslash, \s, \n, \t, \r), then quoting ("..." in
/// which a backslash escapes '"', '`', '$' and itself) and "%%" as a literal "%". Field codes stay as written ("%f"). Nothing when
/// the value is malformed (an unclosed quote, a reserved character outside quotes, a
/// backslash escaping anything else inside quotes).
std::optional<std::vector<std::string>> SplitExecValue(std::string_view exec);

/// The MIME package: the type with its comment, the glob "*.fdx" (any case) and the
/// magic "FDX" at offset 0.
std::string CatalogueMimeXml();

/// The desktop entry that opens catalogues with program (an absolute path): Exec is
/// the quoted program and "%f", so the file's path is its only argument; the action
/// "open" carries verb (its "&" accelerator mark dropped) as its name. Nothing when
/// the path cannot be quoted (QuoteExecArgument).
std::optional<std::string> CatalogueDesktopEntry(std::string_view program, std::string_view verb);

/// mimeapps.list text with desktopFile made the default handler of mimeType: the key in
/// [Default Applications] set, the entry added to [Added Associations] (first in its
/// list); every other line is kept as it was. Sections are made when missing.
std::string SetDefaultHandler(std::string_view text, std::string_view mimeType,
                              std::string_view desktopFile);

/// mimeapps.list text without desktopFile: taken out of every list of every section
/// (a key whose list becomes empty goes, and a section left empty by that goes with
/// it); every other line is kept as it was.
std::string RemoveHandler(std::string_view text, std::string_view desktopFile);

/// What a registration or its removal did.
struct TAssociationResult {
  bool Ok = true;
  /// The file that could not be written or removed (when Ok is false).
  std::string FailedPath;
  /// Whether update-mime-database and update-desktop-database were found and run.
  bool DatabasesUpdated = false;
};

/// Registers the file type for program: writes the MIME package, the desktop entry
/// and the default handler in mimeapps.list (each replaced atomically, folders made
/// as needed), then updates the MIME and desktop databases of DATA_HOME where the
/// tools are found on PATH (run without a shell, each within toolTimeLimit). Stops at
/// the first file that cannot be written. Registering twice gives identical files.
TAssociationResult RegisterCatalogueType(
    const TAssociationPaths& paths, const std::string& program, std::string_view verb,
    std::chrono::milliseconds toolTimeLimit = std::chrono::seconds(20));

/// Removes every trace of the registration: the MIME package, the desktop entry, the
/// desktop entry from mimeapps.list (other programs' lines stay), then updates the
/// databases as RegisterCatalogueType does. Files already gone are no error.
TAssociationResult UnregisterCatalogueType(
    const TAssociationPaths& paths,
    std::chrono::milliseconds toolTimeLimit = std::chrono::seconds(20));

}  // namespace folidex
