// The Save and Save As commands: one catalogue written as HTML, text, files.bbs or a
// catalogue file, to a target that is remembered between Saves.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "library/library_save.h"

namespace folidex {

class MessageTable;
class ErrorLog;
class TOptionSets;
class StopToken;

/// File types of the save dialog, by their index (from 1) in its type list.
enum TSaveFileType : int {
  kSaveHtml = 1,  ///< "HTML-File" (*.html;*.htm)
  kSaveText = 2,  ///< "Text" (*.txt)
  kSaveBbs = 3,   ///< "Files-BBS" (*.bbs)
  kSaveFdx = 4,   ///< "Folidex-File" (*.fdx)
};

/// The file type a file name asks for by its extension (any case): ".fdx", ".txt" and
/// ".bbs" their types, anything else HTML.
TSaveFileType SaveFileTypeOf(std::string_view path);

/// The extension of a file type without its dot ("html", "txt", "bbs", "fdx").
const char* SaveFileExtension(int typeIndex);

/// path with ".EXT" of the file type added when its file name has no extension, so the
/// file is found again by its type ("cat1" as a catalogue file: "cat1.fdx").
std::string WithSaveExtension(const std::string& path, int typeIndex);

/// A chosen file with the dialog's type index.
struct TSaveTarget {
  std::string Path;
  int TypeIndex = kSaveHtml;
};

/// What the Save command works with. References must outlive the command.
struct TSaveContext {
  Catalogue& catalogue;
  TOptionSets& sets;  ///< working options (Header), General (SizeFormat, OEMConversion,
                      ///< HideDescript.ion, code pages) and the current set's name
  const MessageTable& messages;
  ErrorLog& log;      ///< the error log
  ErrorLog& box;      ///< the "Error" message box
  /// The save dialog: initial folder and file name in, the chosen file out; nothing
  /// when cancelled.
  std::function<std::optional<TSaveTarget>(const std::string& folder, const std::string& name)>
      AskTarget;
  /// Writes the HTML index to the path (the page writer); false when it failed.
  std::function<bool(const std::string& path)> WriteHtml;
  /// Status field 1 of the main window.
  std::function<void(const std::string& text)> SetStatus;
  /// The folder the first dialog suggests (the user's home): the scanned medium is
  /// often read-only, and files saved into it are mixed with what they describe. The
  /// dialog suggests the folder of the last save after that; with neither, the start
  /// path.
  std::string DefaultFolder;
  /// Runs the writing of a file (the function given, with the stop token it is to
  /// check) and returns what it returned; the window runs it off its own thread. Without
  /// it the writing runs here, without a token.
  std::function<bool(const std::function<bool(const StopToken* stop)>& write)> Run;
};

/// After a catalogue file was saved: when it lies in a library folder of the program
/// folder the settings are in, the library's index takes it (see library_save.h).
TLibrarySaveResult AddSavedToLibrary(const TOptionSets& sets, const std::string& savedFile);
/// The line that says what the library did with a saved catalogue ("" when nothing).
std::string LibraryNote(const TLibrarySaveResult& r, const TOptionSets& sets,
                        const MessageTable& messages);

/// The Save command with its remembered target.
class TSaveCommand {
 public:
  explicit TSaveCommand(TSaveContext ctx) : ctx_(std::move(ctx)) {}

  /// Save: an empty catalogue shows SSaveItemsError; else the remembered target, or the
  /// dialog's choice (remembered) when there is none, is written in its file type.
  /// True when the file was written; status texts as each type says.
  bool Save();
  /// Save As: forgets the target, then Save.
  bool SaveAs();
  /// A new scan forgets the target.
  void Forget() { target_.reset(); }
  const std::optional<TSaveTarget>& Target() const { return target_; }

 private:
  TSaveContext ctx_;
  std::optional<TSaveTarget> target_;
  std::string lastFolder_;
};

}  // namespace folidex
