// The library layer: one search over every saved catalogue (over catalogue, core, config).
// The library index: every entry of every catalogue file of the library in one SQLite
// database with full-text indexes (trigrams for names and paths, words for descriptions
// and tags), kept up to date file by file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/library_query.h"

struct sqlite3;

namespace folidex {

class TCodePage;

/// One entry found by a search.
struct TLibraryHit {
  int64_t Id = 0;             ///< the entry's row (stable until its catalogue changes)
  std::string CatalogueFile;  ///< the .fdx file holding it
  std::string Headline;       ///< that catalogue's headline
  std::string Path;           ///< the entry's full path in the catalogue
  std::string Name;
  int64_t Size = 0;
  uint32_t Date = 0;          ///< packed DOS date-time
  int32_t Kind = 0;           ///< TEntryKind number
  bool IsDirectory = false;
  std::vector<std::string> Description;  ///< the description lines
  std::string Tags;           ///< MP3 tag fields and picture size, one per line
};

/// What an update did with one catalogue file.
struct TLibraryChange {
  enum What { kAdded, kUpdated, kRemoved, kSkipped };
  What Change = kAdded;
  std::string File;
  int64_t Entries = 0;  ///< entries indexed (added, updated) or dropped (removed)
  std::string Reason;   ///< kSkipped: why the file could not be read (English words)
  std::string ReasonKey, FieldKey, Value;  ///< the same as message keys (TCatalogueProblem)
  int64_t Line = 0;     ///< kSkipped, a damaged file: the line of the damage
};

/// What an update did overall.
struct TLibraryReport {
  std::vector<TLibraryChange> Changes;
  size_t Unchanged = 0;  ///< files found as they were indexed
};

/// Called during an update: before a file is read (entries 0) and while its entries go
/// into the index (entries so far, of total). Returning false stops the update after the
/// files already committed; the file under way is left as it was indexed before.
using TLibraryProgress =
    std::function<bool(const std::string& file, size_t fileIndex, size_t fileCount,
                       int64_t entries, int64_t total)>;

/// The index database. Opening creates it (and its tables) when missing; a database of
/// another layout version is emptied and rebuilt by the next update. The database is in
/// write-ahead mode: searches of other processes go on while an update writes, and each
/// catalogue file is replaced in one transaction, so an update that is killed leaves
/// the index as the last committed file left it.
class TLibraryIndex {
 public:
  /// Opens (or creates) the index at path; null with the reason in error when the file
  /// is no usable database.
  static std::unique_ptr<TLibraryIndex> Open(const std::string& path, std::string& error);
  ~TLibraryIndex();
  TLibraryIndex(const TLibraryIndex&) = delete;
  TLibraryIndex& operator=(const TLibraryIndex&) = delete;

  /// Brings the index in line with the catalogue files `files` (absolute paths): a file
  /// not indexed yet is added, a file whose size, modification time or first 64 KiB
  /// changed is read again and replaces its entries, an indexed file no longer among
  /// `files` is removed. A file that cannot be read as a catalogue is skipped (and what
  /// was indexed from it removed). Texts of catalogues from the Windows program are
  /// decoded from `ansi`. False with error set only when the database itself fails.
  bool Update(const std::vector<std::string>& files, const TCodePage& ansi,
              TLibraryReport& report, std::string& error, const TLibraryProgress& progress = {});

  /// The entries matching query, best first: entries whose name holds every word, then
  /// those whose name, description and tags hold them, then those where a word is found
  /// only in the folder's path; within each group in catalogue order. A word is found
  /// anywhere in a name, path, description or tag, without regard to case. At most
  /// `limit` (0: all); `more` tells whether further entries matched. False with error
  /// set when the database fails.
  bool Search(const TLibraryQuery& query, size_t limit, std::vector<TLibraryHit>& hits,
              bool& more, std::string& error);

  /// Number of catalogue files and entries in the index.
  int64_t CatalogueCount();
  int64_t EntryCount();

 private:
  explicit TLibraryIndex(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

/// The catalogue files (*.fdx in any case) in the folders and their subfolders, each
/// once, sorted; links to folders are not followed. Folders that do not exist are
/// skipped.
std::vector<std::string> FindLibraryCatalogues(const std::vector<std::string>& folders);

/// The folders of the library: programFolder/library, then every folder listed in
/// section Library of the settings file (keys Count and Folder0, Folder1, ...).
std::vector<std::string> LibraryFolders(const std::string& programFolder,
                                        const std::string& iniPath);

/// The index file of the program folder.
std::string LibraryIndexPath(const std::string& programFolder);

/// A packed DOS date-time as "YYYY-MM-DD HH:MM" ("" for 0).
std::string LibraryDateText(uint32_t packed);

}  // namespace folidex
