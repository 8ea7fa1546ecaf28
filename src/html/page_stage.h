// The pages of one publishing run, written into a private folder beside them and moved
// into place together once the whole run has succeeded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folidex {

/// The start of a staging folder's name; the process id, "-" and six random characters
/// follow. The folder lies in the folder of the pages, so moving a page is a rename.
inline constexpr std::string_view kStageFolderPrefix = ".folidex-stage-";

/// The mark that pages of earlier versions carry and the shipped templates still
/// write: a file holding it is taken as a page of this program. Pages are never given
/// it; they hold exactly what their template gives.
inline constexpr std::string_view kGeneratorMeta = "<meta name=\"generator\" content=\"folidex\">";

/// The record of the pages written into a folder, kept in that folder: one line per
/// page with its size, the hash of its bytes and its name. A later run replaces a file
/// named there only while it still holds those bytes.
inline constexpr std::string_view kPageRecordName = ".folidex-pages";

/// A 64-bit hash of a byte stream given in pieces (the same for any split).
class TContentHash {
 public:
  void Update(std::string_view data);
  /// The hash of everything given; the stream may go on afterwards.
  uint64_t Value() const;
  uint64_t Size() const { return size_; }

 private:
  void Mix(uint64_t word);
  uint64_t state_ = 0x243f6a8885a308d3ull;
  uint64_t size_ = 0;
  unsigned char tail_[8] = {};
  size_t tailLength_ = 0;
};

/// One page of the record: its size and the hash of its bytes.
struct TPageStamp {
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const TPageStamp&) const = default;
};

/// The pages a folder's record names: file name -> the stamps recorded for it (more
/// than one only while a run is moving its pages into place).
using TPageRecord = std::unordered_multimap<std::string, TPageStamp>;

/// Reads the record of folder; empty when there is none or it cannot be read.
TPageRecord ReadPageRecord(const std::string& folder);
/// Replaces the record of folder with record (atomically; a link at its name is
/// replaced itself). False (errno set) when it cannot be written.
bool WritePageRecord(const std::string& folder, const TPageRecord& record);

/// Collects the pages of a run. Until Commit nothing outside the staging folder is
/// changed; destroyed without Commit, the staging folder and every page in it go. The
/// staging folder is registered for removal when a signal ends the program.
class TPageStage {
 public:
  TPageStage() = default;
  ~TPageStage();
  TPageStage(const TPageStage&) = delete;
  TPageStage& operator=(const TPageStage&) = delete;

  /// Makes the staging folder in folder, after removing the staging folders of runs
  /// that no longer exist. False (errno set) when it cannot be made.
  bool Begin(const std::string& folder);
  /// Adds the page finalPath (a file of the folder given to Begin); returns its slot.
  size_t Add(const std::string& finalPath);
  /// The path the page of slot is written to until Commit.
  std::string StagedPath(size_t slot) const;
  /// Tells the stage that the page of slot is complete with these bytes.
  void Completed(size_t slot, const TPageStamp& stamp);
  /// Records the complete pages in the folder's page record (beside the pages named
  /// there before, which stay recognised), renames every page into place, the first
  /// one added (the main page) last, then keeps in the record only the pages as they
  /// now are and removes the staging folder. On a failure the pages not yet moved are
  /// removed, failedPage names the file that could not be written or moved, errno says
  /// why, and false is returned.
  bool Commit(std::string& failedPage);
  /// Removes the staging folder and every page in it; nothing else changes.
  void Abort();
  /// The staging folder ("" before Begin).
  const std::string& Folder() const { return folder_; }

 private:
  struct Staged {
    std::string finalPath;
    TPageStamp stamp;
    bool complete = false;
  };
  std::string folder_;       // the staging folder
  std::string pagesFolder_;  // the folder of the pages
  std::vector<Staged> pages_;  // page i is the file folder_/i
  int slot_ = -1;
};

/// Tells the files this program may replace with a page in one folder: files that do
/// not exist or are empty, files that still hold the bytes the folder's page record
/// names for them, and files that carry kGeneratorMeta (in any case) near their start
/// (pages of earlier versions). Folders, links and every other file are not ours.
class TOwnPages {
 public:
  /// Reads the page record of folder.
  explicit TOwnPages(const std::string& folder);
  /// Whether the file name (in the folder) may be replaced by a page.
  bool MayReplace(const std::string& name) const;

 private:
  std::string folder_;
  TPageRecord record_;
};

/// TOwnPages for the one file at path.
bool MayReplaceWithPage(const std::string& path);

/// Whether text holds kGeneratorMeta, compared without regard to ASCII case.
bool HasGeneratorMark(std::string_view text);

}  // namespace folidex
