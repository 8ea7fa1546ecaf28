// The information-search threads of a scan: search each listed directory's entries
// while the scan reads on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/directory_listing.h"

namespace folidex {

class EntryInfoSearch;
class StopToken;
class TEObj;
class TOrderedErrorLog;

/// Runs the information search on threads of its own, one per search object, so reading
/// description files, titles and headers overlaps with the scan. Directories are taken
/// in the order the scan hands them over (each directory after its subdirectories); with
/// one thread they are also searched in that order, with more each thread takes the next
/// one waiting. Each search object is used from its own thread only; the scan does not
/// touch what the search fills in (descriptions, kind, source, media records) until
/// Finish. A directory's messages keep their place through the ordered log's slots.
class InfoPipeline {
 public:
  struct Job {
    std::string path;
    std::unique_ptr<DirectoryListing> listing;  // keeps the names alive
    std::vector<TEObj*> entries;                // in the order they are searched
    size_t logSlot = 0;                         // the directory's slot of the ordered log
  };

  /// searches: one thread each (at least one). stop (may be null): once set, queued
  /// directories are no longer searched.
  InfoPipeline(std::vector<EntryInfoSearch*> searches, const StopToken* stop,
               TOrderedErrorLog* logOrder);
  ~InfoPipeline();
  InfoPipeline(const InfoPipeline&) = delete;
  InfoPipeline& operator=(const InfoPipeline&) = delete;

  /// Queues a directory; waits while the queue is full (see kMaxQueued).
  void Submit(Job job);

  /// Searches everything queued and ends the threads.
  void Finish();

 private:
  // The queue holds at most kMaxQueued directories or kMaxQueuedEntries entries, and
  // a search thread that found it empty waits for kBatch directories or
  // kBatchEntries entries. Few entries in waiting keep the search close behind the
  // scan: the files' directory entries and inodes that the scan's listing just
  // touched are still in the processor's caches when the search opens the files.
  // Batches spare the threads a wake-up for each small directory.
  static constexpr size_t kMaxQueued = 192;
  static constexpr size_t kBatch = 16;
  static constexpr size_t kMaxQueuedEntries = 2048;
  static constexpr size_t kBatchEntries = 256;

  bool Full() const { return queue_.size() >= kMaxQueued || queuedEntries_ >= kMaxQueuedEntries; }
  // Room for a batch again, after the queue was full.
  bool Roomy() const {
    return queue_.size() < kMaxQueued - kBatch && queuedEntries_ < kMaxQueuedEntries - kBatchEntries;
  }
  bool BatchReady() const { return queue_.size() >= kBatch || queuedEntries_ >= kBatchEntries; }

  void Run(EntryInfoSearch& info);

  const StopToken* stop_;
  TOrderedErrorLog* logOrder_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  size_t queuedEntries_ = 0;  // the entries of the queued directories
  bool finished_ = false;
  bool producerWaiting_ = false;
  size_t consumersWaiting_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace folidex
