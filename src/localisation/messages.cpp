// English message texts and the formatting of messages.
#include "localisation/messages.h"

namespace folidex {

// The complete set of message keys with their English texts: MessageTable starts as a copy of it
// and TLanguage::Apply walks it to look each key up in a language file, so a key that is not
// listed here is never translated. Texts use %s and %d as placeholders, filled in order by
// FormatMessage, and %% for a percent sign. The English SExeTimeOutError already holds a real line
// break; a language file's text gets one through ConvertLineBreaks.
const std::map<std::string, std::string, std::less<>>& MessageTable::EnglishDefaults() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe. The std::less<> comparator lets find take a string_view without building a
  // std::string. The map is sorted by key, so walking it yields the keys in alphabetical order,
  // not in the order written here.
  static const std::map<std::string, std::string, std::less<>> kTexts = {
      {"SCreateDescription", "Create a new file (file_id.diz)?"},
      {"SDecompressing", "Decompressing"},
      {"SDeleteIni", "Do you really want to delete this configuration?"},
      {"SDeleteLayout", "Do you really want to delete this layout?"},
      {"SExecutionError", "Error while executing %s!"},
      {"SExeTimeOutError", "Error while executing \"%s\"\n(process timed out). Process will be terminated."},
      {"SFileAccessError", "File access error (%s)!"},
      {"SGetSize", "Getting directory-size..."},
      {"SInvalidFileFormat", "Fileformat (*.fdx) is not compatible!"},
      {"SInvalidPath", "Path for %s not specified or invalid!"},
      {"SItemDel", "Item(s) deleted."},
      {"SItemIns", "Item inserted."},
      {"SLoad", "Loading ..."},
      {"SLoadFDX", "Loaded folidex-file (internal format)."},
      {"SLoadFile", "Loading file ..."},
      {"SNewConfig", "New Config"},
      {"SNewConfigName", "New Configuration"},
      {"SNewConfigText", "Type the name of the new configuration."},
      {"SOk", "Ok"},
      {"SReadDescrError", "File access error (could not read description)!"},
      {"SSave", "Saving ..."},
      {"SSaveBBS", "Saved as bbs-file."},
      {"SSaveFDX", "Saved as folidex-file (internal format)."},
      {"SSaveChanges", "Do you want to save your changes?"},
      {"SSaveHTML", "Saved as html-file."},
      {"SSaveItemsError", "Error while saving. No items in list!"},
      {"SSaveModifiedLayout", "Save modified layout?"},
      {"SSaveText", "Saved as text-file."},
      {"SSearch", "Searching ..."},
      {"SSort", "Sorting ..."},
      {"SSearchingFinished", "Searching finished"},
      {"SUpdateFile", "Update the existing file?"},
      {"SCleaningUp", "Cleaning up ..."},
      {"SImageError", "Corrupt image data in file %s!"},
      {"SFileDamaged", "The file %s is damaged!"},
      {"SUpdateList", "Updating Listview ..."},
      {"SInetCheckUpdate", "Checking for program update..."},
      {"SInetNoUpdate", "No update available."},
      {"SInetNewUpdate", "New update available!"},
      {"SInetNotConnected", "Couldn't test for program update (needs Internet connection)."},
      {"SInetUpdateFailed", "Couldn't test for program update: %s"},
      // Messages of the settings file and the command-line run.
      {"SUnableToWrite", "Unable to write to %s"},
      {"SCreatingFile", "Creating File '%s'"},
      {"SFailedToSetData", "Failed to set data for '%s'"},
      {"SFolderNotFound", "The folder %s does not exist!"},
      {"SSetNotUsable", "The option set %s cannot be used!"},
      {"SSetDefaults", "The option set %s is not in the settings file; its defaults are used."},
      {"SCatalogueNotAvailable", "Loading the catalogue file %s is not available yet."},
      {"SCatalogueDamaged", "The catalogue file is damaged and was not loaded (%s)!"},
      {"SIndexNotWritten", "The index %s was not written!"},
      {"SIndexWritten", "Index written: %s"},
      {"SCoverWritten", "Cover written: %s"},
      {"SCoverFileType", "A cover is written as PDF (*.pdf) or SVG (*.svg), not as %s!"},
      {"SCoverUnavailable", "This program cannot draw a cover (its window module is missing): %s was not written!"},
      {"SStopped", "Stopped; %s was not written."},
      {"SStoppedWhileWriting", "Stopped; %s holds only what was written before the stop."},
      {"SStoppedUnchanged", "Stopped; %s and the other pages were left as they were."},
      {"SIndexNotWrittenUnchanged",
       "The index %s was not written; the pages already there were left as they were."},
      {"SPageRenamed",
       "%s was not written by this program and is kept; its page gets another name."},
      {"SPageNotReplaced", "%s was not written by this program and is not replaced."},
      {"SThumbnailRenamed",
       "%s was not written by this program and is kept; the thumbnail gets another name."},
      {"SThumbnailFolderLink",
       "The thumbnail folder %s is a symbolic link and is not followed; no thumbnail is written "
       "into it."},
      {"SThumbnailOutside",
       "%s lies outside the catalogue's start folder; no thumbnail is made of it."},
      {"SSettingsUnreadable",
       "The settings file %s cannot be read; the defaults are used and the file is not changed."},
      {"SDescriptionCut", "The description of %s is too long; only its beginning is used."},
      {"SNoTempFolder", "The temporary folder cannot be created (%s)!"},
      // Problems of templates, shown on stderr, in the error log and in the pages.
      {"STemplateUnusable", "The template %s cannot be used: %s."},
      {"SRepeatUnresolved", "Error resolving <%repeat=%s%>."},
      {"STagsNestedTooDeeply", "Tags nested too deeply (an include or navigation text repeats itself)"},
      {"SIncludeMissing", "File does not exists:"},
      {"SDateTagError", "Error while executing DATE tag:"},
      {"SOddEvenParamError", "Wrong param in oddeven tag:"},
      // Messages of the command-line run.
      {"SHomeNeedsFolder", "option --home needs a folder"},
      {"SIgnoringParameter", "ignoring parameter '%s'"},
      {"SBatchNeedsScanAndSave", "a batch run needs both /scan:DIR and /save:FILE"},
      {"SNoWindowHere", "no window can be shown here; start a batch run"},
      {"SNoWindowInBuild", "no window is available in this build; publish the catalogue %s with /save:FILE"},
      {"SProgramFolderUnusable", "cannot use the program folder %s"},
      {"SWindowModuleUnusable", "cannot open the window: %s"},
      {"STryHelp", "Try 'folidex --help' for more information."},
      // The catalogue library: its index and the search over it.
      {"SFindNeedsQuery", "option --find needs a search text"},
      {"SLibraryIndexUnusable", "The library index %s cannot be used: %s"},
      {"SLibraryAdded", "added %s (%d entries)"},
      {"SLibraryUpdated", "updated %s (%d entries)"},
      {"SLibraryRemoved", "removed %s (%d entries)"},
      {"SLibrarySkipped", "skipped %s: %s"},
      {"SLibraryLineReason", "line %d: %s"},
      {"SLibrarySummary", "%d catalogues with %d entries in the index, %d unchanged"},
      {"SLibraryStopped", "The update of the library index was stopped; the catalogues done so far are in it."},
      {"SLibraryNothingFound", "nothing found for %s"},
      {"SLibraryMoreFound", "only the first %d entries are shown; --all shows every entry found"},
      {"SQueryRefused", "bad search: %s"},
      {"SQueryEmpty", "the search text is empty"},
      {"SQueryOpenQuote", "a quote is not closed in %s"},
      {"SQueryBadSize", "%s: a size such as size>10M or size<=700K is expected"},
      {"SQueryBadDate", "%s: a date from 1980 to 2107 such as date<2020-01-01 is expected"},
      {"SQueryNoValue", "%s: the filter has no value"},
      {"SScanSummary", "%d directories, %d files, %s in the files listed; folder size %s"},
      {"SNameWithLineBreak", "A name with a line break cannot be described in a description file (%s)!"},
      {"SNotInFileEncoding", "The description holds characters the encoding of %s cannot hold; nothing was written!"},
      {"SCharactersNotHeld", "Characters it cannot hold: %s"},
      // Texts of the command line; shown before a language is chosen, so in English.
      {"SUsageLine", "Usage: folidex [--home DIR] /scan:DIR /save:FILE [/ini:SET]"},
      {"SVersionLine", "folidex %s"},
      {"SCommandLineHelp",
       "Usage: folidex [--home DIR] /scan:DIR /save:FILE [/ini:SET]\n"
       "       folidex [--home DIR] --scan=DIR --save=FILE [--ini=SET]\n"
       "       folidex [--home DIR] --scan=DIR --list[=FILE] | --summary [--ini=SET]\n"
       "       folidex [--home DIR] CATALOGUE.fdx /save:FILE [/ini:SET]\n"
       "       folidex [--home DIR] --load=CATALOGUE.fdx --save=FILE [--ini=SET]\n"
       "       folidex [--home DIR] --scan=DIR | CATALOGUE.fdx --cover=FILE.pdf|FILE.svg\n"
       "       folidex [--home DIR] --index | --find=QUERY [--json] [--all]\n"
       "       folidex --help | --version\n"
       "\n"
       "Scans the folder DIR (or loads a saved catalogue) and writes it to FILE, then\n"
       "exits: FILE.fdx a catalogue file, FILE.txt a text listing, FILE.bbs the\n"
       "descriptions into files.bbs beside it, any other name the HTML index.\n"
       "\n"
       "  /scan:DIR, --scan=DIR    folder to scan\n"
       "  /save:FILE, --save=FILE  file to write (HTML: further pages beside it)\n"
       "  --load=CATALOGUE.fdx     publish a saved catalogue instead of scanning\n"
       "  --list[=FILE]            print the scanned tree with sizes (to FILE or stdout)\n"
       "  --summary                print only the scan's totals (folders, files, bytes)\n"
       "  /cover:FILE, --cover=FILE  write the CD cover as PDF or SVG (A4 landscape;\n"
       "                           with --save, after the save)\n"
       "  /ini:SET, --ini=SET      option set to use for this run (the current set\n"
       "                           stays current and its stored options unchanged)\n"
       "  --home DIR               program folder: folidex.ini, errors.txt, templates/,\n"
       "                           lang/ (default: $FOLIDEX_HOME, else the program's\n"
       "                           folder when it holds folidex.ini, else\n"
       "                           $XDG_CONFIG_HOME/folidex or ~/.config/folidex)\n"
       "  --index, --find=QUERY    update, search the catalogue library (--json, --all)\n"
       "  --help                   show this help and exit\n"
       "  --version                show the version and exit\n"
       "\n"
       "Option words are matched without regard to case; values keep their case.\n"
       "Exit status: 0 when the index was written, 1 on an error, 2 on a usage error.\n"},
      // Why the program folder cannot be used.
      {"SNoProgramFolder", "no program folder (HOME is not set)"},
      {"SNotAFolder", "not a folder"},
      // The place and reason of damage in a catalogue file; a field name of the file
      // fills the %s of a reason.
      {"SCatalogueDamageAt", "%s, line %d: %s"},
      {"SCatalogueUnreadable", "the file cannot be read"},
      {"SCatalogueLineTooLong", "the line is too long"},
      {"SCatalogueEndsEarly", "the file ends where %s should be"},
      {"SCatalogueOutOfRange", "the %s is out of range"},
      {"SCatalogueNoNumber", "the %s is no number"},
      {"SCatalogueValueOutOfRange", "the %s %d is out of range"},
      {"SCatalogueLevelWithoutParent", "a directory of level %d fits below no directory before it"},
      {"SCatalogueNestedTooDeeply", "the directories nest deeper than %d levels"},
      {"SCatalogueTooBig", "the catalogue does not fit into memory"},
      {"SCatalogueWrongLevel", "a directory's level does not match its place in the tree (level %d)"},
      {"SCataloguePathHasNul", "a path holds a NUL character"},
      // The fields of a catalogue file, as damage reasons name them.
      // The text a template line shows in place of a tag that cannot be parsed.
      {"SFieldAttributes", "attributes"},
      {"SFieldBitsPerPixel", "bits per pixel"},
      {"SFieldDate", "date"},
      {"SFieldDescriptionLine", "description line"},
      {"SFieldDirectoryFlag", "directory flag"},
      {"SFieldFormatVersion", "the format version"},
      {"SFieldHeadline", "headline"},
      {"SFieldIconIndex", "icon index"},
      {"SFieldInformationSource", "information source"},
      {"SFieldKind", "kind"},
      {"SFieldLevel", "level"},
      {"SFieldLink", "link"},
      {"SFieldMP3Album", "MP3 album"},
      {"SFieldMP3Artist", "MP3 artist"},
      {"SFieldMP3BitRate", "MP3 bit rate"},
      {"SFieldMP3Comment", "MP3 comment"},
      {"SFieldMP3CopyrightFlag", "MP3 copyright flag"},
      {"SFieldMP3Duration", "MP3 duration"},
      {"SFieldMP3Flag", "MP3 flag"},
      {"SFieldMP3Genre", "MP3 genre"},
      {"SFieldMP3Layer", "MP3 layer"},
      {"SFieldMP3Mode", "MP3 mode"},
      {"SFieldMP3OriginalFlag", "MP3 original flag"},
      {"SFieldMP3SampleRate", "MP3 sample rate"},
      {"SFieldMP3Title", "MP3 title"},
      {"SFieldMP3Version", "MP3 version"},
      {"SFieldMP3Year", "MP3 year"},
      {"SFieldNumberOfDescriptionLines", "number of description lines"},
      {"SFieldNumberOfDirectoryLists", "number of directory lists"},
      {"SFieldNumberOfEntries", "number of entries"},
      {"SFieldNumberOfLinks", "number of links"},
      {"SFieldOptionSetName", "option set name"},
      {"SFieldPath", "path"},
      {"SFieldPictureFlag", "picture flag"},
      {"SFieldPictureHeight", "picture height"},
      {"SFieldPictureType", "picture type"},
      {"SFieldPictureWidth", "picture width"},
      {"SFieldSize", "size"},
      {"SFieldStartPath", "start path"},
      {"STemplateParseError", "Error parsing Template"},
      {"SEncryptedDescription", "The description file %s in %s is encrypted and was not read!"},
      // Fields of the block this program writes after the last list of a catalogue file.
      {"SFieldProducer", "name of the program that wrote the file"},
      {"SFieldBlockSection", "section name of the program's own block"},
      {"SFieldBlockLineCount", "number of lines of a section"},
      {"SFieldBlockLine", "line of a section"},
      {"STemplateModeUsed",
       "The template %s is made for the %s page mode only; the pages are written in that mode."},
  };
  // The table has static lifetime, so the returned reference stays valid for the rest of the
  // program and callers may keep it.
  return kTexts;
}

// Each table starts with a full copy of the English texts, so Get finds every listed key before
// any language is applied; Set later replaces the entries one by one.
MessageTable::MessageTable() : texts_(EnglishDefaults()) {}

// Returns a reference into texts_; the referenced text changes when Set assigns that key, so a
// caller that needs the old text must copy it first.
const std::string& MessageTable::Get(std::string_view key) const {
  // Heterogeneous lookup through std::less<> searches with the view directly, without building a
  // temporary key.
  auto it = texts_.find(key);
  if (it != texts_.end()) return it->second;
  // An unknown key yields the key itself as its text, so a misspelt key shows up in the output
  // instead of an empty message. The buffer is thread_local, so each thread has its own, but the
  // reference returned is overwritten by that thread's next unknown lookup: copy it before asking
  // again.
  static thread_local std::string unknown;
  // assign reuses the buffer's storage from earlier calls.
  unknown.assign(key);
  return unknown;
}

// The text is looked up first, so an unknown key is returned as it stands, with any placeholders
// it happens to contain filled.
std::string MessageTable::Format(std::string_view key, std::string_view arg) const {
  return FormatMessage(Get(key), arg);
}

// Arguments fill the placeholders left to right: Format("SLibrarySummary", {"3", "120", "2"})
// gives "3 catalogues with 120 entries in the index, 2 unchanged". Numbers must already be text,
// since %d takes a string exactly as %s does.
std::string MessageTable::Format(std::string_view key,
                                 std::initializer_list<std::string_view> args) const {
  return FormatMessage(Get(key), args);
}

// insert_or_assign adds an unknown key or replaces the text of an existing one; the key is copied
// into a std::string because the map owns its keys.
void MessageTable::Set(std::string_view key, std::string text) {
  texts_.insert_or_assign(std::string(key), std::move(text));
}

// Wraps the single argument in a one-element list so both forms follow the same substitution
// rules.
std::string FormatMessage(std::string_view format, std::string_view arg) {
  return FormatMessage(format, {arg});
}

// Substitution walk: %% gives one percent sign, %s and %d each take the next argument as text, and
// every other character is copied unchanged, including a % followed by another letter or standing
// at the very end.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  size_t argBytes = 0;
  for (std::string_view a : args) argBytes += a.size();
  // Format plus all argument bytes is an upper bound on the result, since each placeholder's two
  // characters are replaced and %% shrinks to one, so the output never reallocates.
  out.reserve(format.size() + argBytes);
  // next walks the arguments in order and advances only when a placeholder consumes one.
  const std::string_view* next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // The i + 1 check keeps a lone % at the end from reading past format; such a % is copied as it
    // is.
    if (c == '%' && i + 1 < format.size()) {
      char n = format[i + 1];
      // %% is handled before %s, so "100%%s" becomes "100%s" without consuming an argument.
      if (n == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Once the arguments run out, further %s or %d stay in the text: FormatMessage("%s and %s",
      // {"a"}) gives "a and %s". Arguments beyond the last placeholder are ignored.
      if ((n == 's' || n == 'd') && next != args.end()) {
        // The argument is inserted verbatim and the scan continues in format only, so a % inside
        // an argument is never treated as a placeholder.
        out.append(*next++);
        // Steps onto the placeholder letter; the loop's own increment then moves past it.
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace folidex
