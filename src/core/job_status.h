// What a job's events amount to on a status line and a progress display: the texts and
// figures both the terminal progress bar and the window show.
#pragma once

#include <cstdint>
#include <string>

#include "core/progress.h"

namespace folidex {

class MessageTable;

/// The status of a job as its events left it, as one consistent copy.
struct TJobStatus {
  std::string Action;        ///< status field 1: "Searching ...", "Saving "page" ... "
  std::string Count;         ///< status field 0: entries found, or the percentage written
  std::string Directory;     ///< current-directory line
  std::string Item;          ///< current-item line
  std::string Caption;       ///< main window caption
  int64_t Directories = 0;   ///< scan: directories listed; page run: directory reports
  int64_t Files = 0;         ///< scan: files listed; page run: pages begun
  int64_t BytesFound = 0;    ///< scan: bytes of the files listed
  int64_t Maximum = 0;       ///< the bar's 100 %
  int64_t Position = 0;      ///< the bar's value
  bool Stopped = false;      ///< the job has ended on a stop: its figures are partial
};

/// Turns job events into a TJobStatus. Not synchronised: an observer that is called
/// from several threads holds its own lock around it. Each method returns whether the
/// action text changed (a display redraws at once then, else when it is due).
class TJobStatusModel {
 public:
  explicit TJobStatusModel(const MessageTable& messages) : messages_(messages) {}

  bool Started(const JobStart& start);
  bool DirectoryEntered(const std::string& path);
  bool Counts(const JobCounts& counts);
  bool Item(const std::string& item);
  bool Finished(const JobTotals& totals, bool stopped);

  const TJobStatus& Status() const { return status_; }

 private:
  const MessageTable& messages_;
  JobKind kind_ = JobKind::kScan;
  int64_t lastPercent_ = -1;  // page run: the percentage Count shows
  TJobStatus status_;
};

}  // namespace folidex
