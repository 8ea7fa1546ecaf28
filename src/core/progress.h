// How a long job (a scan, a page run) is asked to stop and how it tells what it does:
// a stop token its caller owns, and an observer of the job's events. The terminal
// progress bar and the window are observers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace folidex {

/// A request to stop a job. It belongs to whoever starts the job and hands it in; the
/// job only reads it and never clears it, so a stop asked before the job starts, or
/// while it starts, ends the job at its first check. Any thread may ask, and so may a
/// signal handler (a lock-free atomic store).
class StopToken {
 public:
  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  /// The flag itself, for code below the core that checks it in a loop of its own.
  const std::atomic<bool>* Flag() const { return &stop_; }

 private:
  std::atomic<bool> stop_{false};
};

/// The kinds of job that report events.
enum class JobKind { kScan, kPublish };

/// What a job reports when it starts.
struct JobStart {
  JobKind Kind = JobKind::kScan;
  /// scan: the start directory; page run: the folder the pages go to.
  std::string Path;
  /// page run: the entries it will write (its 100 %); scan: 0, not known ahead.
  int64_t Total = 0;
};

/// Running counts. scan: entries listed and bytes of the files listed so far;
/// page run: entries written so far (Bytes stays 0).
struct JobCounts {
  int64_t Entries = 0;
  int64_t Bytes = 0;
  /// scan: files listed so far (Entries counts the directories as well).
  int64_t Files = 0;
  /// scan: how much of the tree is walked, in parts of kWalkedWhole. The size of the
  /// tree is known only at its end, so this is an estimate from the walk's position:
  /// every subdirectory of a directory counts as an equal share of it. It never goes
  /// back, and reaches kWalkedWhole when the last directory is done. -1: not known.
  int64_t Walked = -1;
  static constexpr int64_t kWalkedWhole = 1000000;
};

/// What a job reports when it ends, stopped or not.
struct JobTotals {
  int64_t Entries = 0;      ///< scan: entries listed; page run: entries written
  int64_t Bytes = 0;        ///< scan: bytes of the files listed
  int64_t Size = 0;         ///< scan: size of the whole start directory
  int64_t Directories = 0;  ///< scan: directories listed
  int64_t Files = 0;        ///< scan: files listed
  std::string Caption;      ///< scan: the caption of the catalogue it made
  bool Written = false;     ///< page run: the pages are in place
};

/// Receives a job's events. A job calls these from whichever thread it runs on (a
/// window runs jobs on a worker thread), so an implementation must be safe to call
/// from any thread and must not call back into the job. Events of one job come one at
/// a time and in order: Started first, Finished last. Every method does nothing by
/// default.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void Started(const JobStart& /*start*/) {}
  /// scan: a directory that gets a list, in scan order (parents before their
  /// subdirectories).
  virtual void DirectoryEntered(const std::string& /*path*/) {}
  virtual void Counts(const JobCounts& /*counts*/) {}
  /// scan: the directory whose files were just listed; page run: the page file now
  /// being written.
  virtual void Item(const std::string& /*item*/) {}
  virtual void Finished(const JobTotals& /*totals*/, bool /*stopped*/) {}
};

}  // namespace folidex
