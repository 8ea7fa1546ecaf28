// Job events to status texts.
#include "core/job_status.h"

#include <algorithm>

#include "core/scanner.h"
#include "localisation/messages.h"

namespace folidex {

bool TJobStatusModel::Started(const JobStart& start) {
  kind_ = start.Kind;
  lastPercent_ = -1;
  TJobStatus& s = status_;
  s.Maximum = start.Total;
  s.Position = 0;
  s.Stopped = false;
  s.Directory = start.Path;
  // A scan reports its start directory as the first directory it enters.
  if (kind_ != JobKind::kScan) ++s.Directories;
  if (kind_ == JobKind::kScan) {
    s.Caption = std::string(kProgramName) + " " + kProgramVersion;
    s.Count = "0";
    s.Action = messages_.Get("SSearch");
    return true;
  }
  return false;
}

bool TJobStatusModel::DirectoryEntered(const std::string& path) {
  status_.Directory = path;
  ++status_.Directories;
  return false;
}

bool TJobStatusModel::Counts(const JobCounts& counts) {
  TJobStatus& s = status_;
  if (kind_ == JobKind::kScan) {
    // A scan's size is known only at its end: its bar follows the share of the tree
    // walked instead of the bytes.
    if (counts.Walked >= 0) {
      s.Maximum = JobCounts::kWalkedWhole;
      s.Position = std::max(s.Position, counts.Walked);
    }
    s.BytesFound = counts.Bytes;
    s.Files = counts.Files;
    s.Count = std::to_string(counts.Entries);
  } else {
    s.Position = counts.Entries;
    const int64_t total = s.Maximum;
    const int64_t pct = total > 0 && counts.Entries > 0 ? counts.Entries * 100 / total : 0;
    // A page run counts every entry: the text changes only with the percentage.
    if (pct != lastPercent_) {
      lastPercent_ = pct;
      s.Count = std::to_string(pct) + "%";
    }
  }
  return false;
}

bool TJobStatusModel::Item(const std::string& item) {
  status_.Item = item;
  if (kind_ == JobKind::kPublish) {
    ++status_.Files;
    const size_t slash = item.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? item : item.substr(slash + 1);
    status_.Action = messages_.Get("SSave") + " \"" + name + "\" ... ";
    return true;
  }
  return false;
}

bool TJobStatusModel::Finished(const JobTotals& totals, bool stopped) {
  TJobStatus& s = status_;
  s.Stopped = stopped;
  if (kind_ == JobKind::kScan) {
    // A whole scan is at 100 % (0 % when it found nothing to size); a stopped one
    // stays where the walk was.
    if (!stopped) {
      s.Maximum = totals.Size;
      s.Position = totals.Size;
    }
    s.BytesFound = totals.Bytes;
    s.Files = totals.Files;
    s.Caption = totals.Caption;
    s.Count = std::to_string(totals.Entries);
    s.Action = messages_.Get("SSearchingFinished");
  } else {
    s.Action = messages_.Get("SOk");
  }
  return true;
}

}  // namespace folidex
