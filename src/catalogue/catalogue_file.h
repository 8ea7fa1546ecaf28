// The catalogue layer: catalogue files, over core and config only.
// The catalogue file (.fdx): saving a catalogue and loading it again without the medium.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/catalogue.h"

namespace folidex {

class MessageTable;
class ErrorLog;
class StopToken;
class TCodePage;
class TOptionSets;
struct Session;

/// Why a catalogue file could not be read.
struct TCatalogueProblem {
  enum Kind {
    kNone,
    kAccess,        ///< the file cannot be opened or read (errno in Errno)
    kNotCatalogue,  ///< neither "FDX" in line 1 nor "9" in line 2
    kDamaged,       ///< a count or number that is wrong, an early end, a level without parent
    kStopped,       ///< the reading was asked to stop
  };
  Kind What = kNone;
  int Errno = 0;
  int64_t Line = 0;    ///< 1-based line of the damage
  std::string Reason;  ///< what was wrong there, in a few words of English
  /// The same as message keys for the user's language: the reason, the field of the
  /// file it names (empty when none) and the number it names (empty when none).
  std::string ReasonKey;
  std::string FieldKey;
  std::string Value;
};

/// Text as one line of a catalogue file: unchanged when it holds no line break, is valid
/// UTF-8 and does not begin with the escape byte ESC (0x1B); otherwise ESC followed by
/// the text with '%', CR, LF and every byte that is no part of a UTF-8 character written
/// as "%XX". Texts of catalogues made on Windows never hold such texts, so they are
/// written and read byte for byte; the reader takes a line as escaped only in a file of
/// this program.
void AppendCatalogueText(std::string& out, std::string_view text);
/// The text of a catalogue line: an escaped line (ESC first) is decoded; a line that is
/// valid UTF-8 is taken as it stands; any other line comes from a catalogue written in
/// a legacy code page and is decoded from `ansi`.
std::string CatalogueTextOf(std::string_view line, const TCodePage& ansi);

/// Writes cat (its StartPath, Headline and SetName in lines 3 to 5) to path through a
/// temporary file in the same folder that replaces path only when complete: a failure
/// leaves an existing file as it was. Nodes without an entry list (below the search
/// depth) are left out of the node count and the lists; they stay entries of their
/// parent's list. After the last list comes the program's own block, which readers of
/// the bare format never reach: the producer, and for each picture record its Palette,
/// Grey and TypeText. False (errno set) when the catalogue is empty or on any error. A stop
/// requested through `stop` (may be null) before the file is complete abandons it
/// (errno ECANCELED): the old file stays.
bool WriteCatalogueFile(const Catalogue& cat, const std::string& path,
                        const StopToken* stop = nullptr);

/// Reads the catalogue file at path into out, rebuilding what the file does not hold:
/// the references between entries and lists, the nodes of directories below the search
/// depth (from their entries), list numbers in file order, totals, EntryTotal and a
/// caption "Folidex [path/ (size)]" in sizeFormat. Texts are UTF-8 unless a line of the
/// file is not (a catalogue written by the Windows program): then every text of the file
/// is decoded from `ansi`. A file with the program's block (or, from before the block, a
/// Linux start path) is this program's: its escaped texts are decoded and its picture
/// records get what the block keeps. Any other file is the Windows program's: its texts
/// stand as they are and its icon numbers are replaced by those a scan gives. out is
/// replaced only when the whole file was read; on failure it is left as it was and
/// problem says why. A stop asked through `stop` ends the reading within a few thousand
/// entries (kStopped).
bool ReadCatalogueFile(const std::string& path, const TCodePage& ansi, int sizeFormat,
                       Catalogue& out, TCatalogueProblem& problem,
                       const StopToken* stop = nullptr);

/// SaveAll: writes cat with headline `header` and set name `setName` (kept in cat).
/// A file that cannot be written is reported as SFileAccessError with the path; a save
/// that `stop` ended is not reported (the caller says it stopped). False either way.
bool SaveAll(Catalogue& cat, const std::string& path, const std::string& header,
             const std::string& setName, const MessageTable& messages, ErrorLog& log,
             const StopToken* stop = nullptr);

/// Outcome of LoadAll.
enum class TLoadResult { Loaded, AccessError, NotCatalogue, Damaged, Stopped };

/// What LoadAll works with. References must outlive the call.
struct TLoadContext {
  Session& session;            ///< the run's session
  TOptionSets& sets;           ///< the option set named in the file is chosen here
  const MessageTable& messages;
  ErrorLog& log;               ///< the error log (a file that cannot be opened)
  ErrorLog& box;               ///< the information box (not a catalogue, damaged)
  const StopToken* stop = nullptr;  ///< ends the reading (TLoadResult::Stopped, no message)
};

/// LoadAll: reads the catalogue file and, only when it was read whole, replaces
/// `current` with it; then the set named in line 5 becomes current when the set list
/// holds it (else the current set stays), that set is loaded, and its Header becomes
/// the catalogue's headline. A file that cannot be opened is reported to the log as
/// SFileAccessError; a file that is no catalogue shows SInvalidFileFormat and a damaged
/// one SCatalogueDamaged (naming the line) in the box. Nothing changes on failure.
TLoadResult LoadAll(const std::string& path, Catalogue& current, const TLoadContext& ctx);


}  // namespace folidex
