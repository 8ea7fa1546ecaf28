// Job events to status texts.
#include "core/job_status.h"

#include "core/scanner.h"
#include "localisation/messages.h"

namespace folidex {

bool TJobStatusModel::Started(const JobStart& start) {
  kind_ = start.Kind;
  lastPercent_ = -1;
  TJobStatus& s = status_;
  s.Maximum = start.Total;
  s.Position = 0;
  s.Directory = start.Path;
  ++s.Directories;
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
  s.Position = kind_ == JobKind::kScan ? counts.Bytes : counts.Entries;
  if (kind_ == JobKind::kScan) {
    s.BytesFound = counts.Bytes;
    s.Count = std::to_string(counts.Entries);
  } else {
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
  ++status_.Files;
  if (kind_ == JobKind::kPublish) {
    const size_t slash = item.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? item : item.substr(slash + 1);
    status_.Action = messages_.Get("SSave") + " \"" + name + "\" ... ";
    return true;
  }
  return false;
}

bool TJobStatusModel::Finished(const JobTotals& totals, bool /*stopped*/) {
  TJobStatus& s = status_;
  if (kind_ == JobKind::kScan) {
    s.Maximum = totals.Size;
    s.Position = totals.Size;
    s.BytesFound = totals.Size;
    s.Caption = totals.Caption;
    s.Count = std::to_string(totals.Entries);
    s.Action = messages_.Get("SSearchingFinished");
  } else {
    s.Action = messages_.Get("SOk");
  }
  return true;
}

}  // namespace folidex
