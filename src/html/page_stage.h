// The pages of one publishing run, written into a private folder beside them and moved
// into place together once the whole run has succeeded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// The start of a staging folder's name; the process id, "-" and six random characters
/// follow. The folder lies in the folder of the pages, so moving a page is a rename.
inline constexpr std::string_view kStageFolderPrefix = ".folidex-stage-";

/// The line that marks a page as written by this program.
inline constexpr std::string_view kGeneratorMeta = "<meta name=\"generator\" content=\"folidex\">";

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
  /// The path the page finalPath is written to until Commit (a new name each call).
  std::string Add(const std::string& finalPath);
  /// Renames every page into place, the first one added (the main page) last, then
  /// removes the staging folder. On a failure the pages not yet moved are removed,
  /// failedPage names the page that could not be moved, errno says why, and false is
  /// returned.
  bool Commit(std::string& failedPage);
  /// Removes the staging folder and every page in it; nothing else changes.
  void Abort();
  /// The staging folder ("" before Begin).
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::vector<std::string> finals_;  // final path of staged page i (file folder_/i)
  int slot_ = -1;
};

/// Whether the file at path may be replaced by a page: it does not exist, is empty, or
/// is a regular file that carries kGeneratorMeta (in any case) near its start (a page
/// of an earlier run). Folders, links and other files are not ours.
bool MayReplaceWithPage(const std::string& path);

/// Whether text holds kGeneratorMeta, compared without regard to ASCII case.
bool HasGeneratorMark(std::string_view text);

/// Inserts kGeneratorMeta right after the first "<head>" (or "<head ...>") tag of line,
/// in any case. False when line holds no such tag.
bool InsertGeneratorMark(std::string& line);

}  // namespace folidex
