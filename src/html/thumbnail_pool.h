// Making the thumbnails of a page ahead of the page writer on worker threads, with the
// same page text, files and reports as making them one by one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "html/thumbnail.h"

namespace folidex {

class TEObj;
class TEObjList;
struct TTemplate;
class MessageTable;
class ErrorLog;

/// The thumbnail maker of one publishing run. Workers only draw and encode copies of
/// the entries planned for a page; everything the page can see (the file written, the
/// reports, an icon entry's new picture record) happens on the page writer's thread
/// when the tag asks for the thumbnail, in the order it asks. A request that does not
/// match the plan, or whose entry changed since it was planned, is made on the spot.
class TThumbnailPool {
 public:
  /// threads 0 makes every thumbnail on the caller's thread. With the catalogue's root
  /// and its caption, thumbnails are named by TThumbnailNames of that catalogue (each
  /// picture a file of its own); without, every thumbnail gets its plain file.
  TThumbnailPool(TThumbnailSettings settings, const MessageTable& messages, ErrorLog& log,
                 unsigned threads, const DirNode* root = nullptr, std::string rootCaption = {});
  ~TThumbnailPool();
  TThumbnailPool(const TThumbnailPool&) = delete;
  TThumbnailPool& operator=(const TThumbnailPool&) = delete;

  /// Plans the thumbnails of entries first..last of list for the page pageFile written
  /// with tpl: for each picture entry, one per thumbnail tag of the template's entry
  /// lines, with that tag's box (defaultWidth x defaultHeight unless the tag names
  /// another). Earlier plans that were not asked for are dropped.
  void PlanPage(const TEObjList& list, size_t first, size_t last, const TTemplate& tpl,
                const std::string& pageFile, const std::string& rootCaption, int defaultWidth,
                int defaultHeight);

  /// The thumbnail tags' maker (see ThumbnailMaker).
  std::string Make(TEObj& entry, const std::string& pageFolder, const std::string& rootCaption,
                   int& width, int& height);

  /// Requests served from the plan (for tests and benchmarks).
  size_t PlannedHits() const { return hits_; }
  /// Whether a thumbnail of this run could not be written.
  bool Failed() const { return run_.failed; }

 private:
  struct Item {
    const TEObj* entry = nullptr;
    int width = 0, height = 0;
    std::string pageFolder, rootCaption;
    TThumbSource source;
    enum State { kWaiting, kRunning, kDone, kDropped } state = kWaiting;
    TThumbOutcome outcome;
  };
  void Work();

  const TThumbnailSettings settings_;
  const MessageTable& messages_;
  ErrorLog& log_;
  TThumbnailNames names_;  // the page writer's thread only
  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::deque<std::shared_ptr<Item>> queue_;  // planned, in the order they will be asked for
  size_t nextToStart_ = 0;                   // index into queue_
  bool stopping_ = false;
  size_t hits_ = 0;
  TThumbRunState run_;  // the page writer's thread only
  std::vector<std::thread> workers_;
};

/// The box of a thumbnail tag's parameter text: "WxH" where each side that is a valid
/// integer from 1 to 100000 replaces the default.
void ThumbnailBoxOf(std::string_view parameters, int& width, int& height);

}  // namespace folidex
