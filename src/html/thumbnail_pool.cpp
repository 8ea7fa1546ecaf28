// Thumbnails made ahead of the page writer.
#include "html/thumbnail_pool.h"

#include <charconv>

#include "core/entry.h"
#include "text/text.h"
#include "html/page_writer.h"
#include "html/tag_language.h"

namespace folidex {

namespace {

// How far workers run ahead of the page writer, in thumbnails: enough to keep them
// busy, few enough that finished thumbnails waiting to be written stay small.
constexpr size_t kAhead = 16;
// How far a request looks into the plan for its thumbnail.
constexpr size_t kLookAhead = 64;

// A field-by-field copy, because info is a unique_ptr: the image record is duplicated so each
// PrepareThumbnail call gets a source of its own, and the item's source stays as it was planned.
TThumbSource Copy(const TThumbSource& s) {
  TThumbSource c;
  c.fullPath = s.fullPath;
  c.kind = s.kind;
  c.iconIndex = s.iconIndex;
  if (s.info) c.info = std::make_unique<TImageRec>(*s.info);
  c.file = s.file;
  return c;
}

// Accepts only text that is wholly a decimal integer from 1 to 100000. For example, "120" gives
// 120, while "12a" (not parsed to the end), "0" and "-5" leave v unchanged.
bool ParseSide(std::string_view s, int& v) {
  long long n = 0;
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || n <= 0 || n > 100000) return false;
  v = int(n);
  return true;
}

}  // namespace

// Splits at the first 'x'. "200x150" gives 200 by 150; "x90" keeps the default width and sets
// height 90. With no 'x', both defaults stay.
void ThumbnailBoxOf(std::string_view parameters, int& width, int& height) {
  const size_t x = parameters.find('x');
  if (x == std::string_view::npos) return;
  ParseSide(parameters.substr(0, x), width);
  ParseSide(Utf8Left(parameters.substr(x + 1), 255), height);
}

TThumbnailPool::TThumbnailPool(TThumbnailSettings settings, const MessageTable& messages,
                               ErrorLog& log, unsigned threads, const DirNode* root,
                               std::string rootCaption)
    : settings_(std::move(settings)),
      messages_(messages),
      log_(log),
      names_(root ? TThumbnailNames(root, std::move(rootCaption), settings_) : TThumbnailNames()) {
  // Workers run Work until the destructor. With threads 0 there are none, and PlanPage and Make
  // bypass the queue entirely.
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

TThumbnailPool::~TThumbnailPool() {
  {
    // stopping_ is set under mu_ so a worker cannot check the predicate and then sleep past the
    // notification. join waits for any thumbnail still being drawn.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// Starts only items within the first kAhead of the queue. Make erases asked-for items from the
// front, so the window slides forward. For example, with 40 planned and nextToStart_ at 16,
// workers sleep until Make removes some.
void TThumbnailPool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stopping_ || (nextToStart_ < queue_.size() && nextToStart_ < kAhead);
    });
    if (stopping_) return;
    std::shared_ptr<Item> item = queue_[nextToStart_++];
    // Items Make already took (kRunning) or dropped are skipped, but the index still advances past
    // them.
    if (item->state != Item::kWaiting) continue;
    item->state = Item::kRunning;
    // The shared_ptr keeps the item alive while unlocked, even if PlanPage replaces the queue
    // meanwhile.
    lock.unlock();
    TThumbOutcome outcome = PrepareThumbnail(Copy(item->source), item->pageFolder,
                                             item->rootCaption, item->width, item->height,
                                             settings_, messages_);
    lock.lock();
    item->outcome = std::move(outcome);
    item->state = Item::kDone;
    // Wakes Make callers waiting for this item to finish.
    done_.notify_all();
  }
}

void TThumbnailPool::PlanPage(const TEObjList& list, size_t first, size_t last,
                              const TTemplate& tpl, const std::string& pageFile,
                              const std::string& rootCaption, int defaultWidth,
                              int defaultHeight) {
  if (workers_.empty()) return;
  // The boxes of the thumbnail tags of the entry lines, in template order.
  std::vector<std::pair<int, int>> boxes;
  for (size_t j = tpl.Values.begin; j < tpl.Values.end && j < tpl.Lines.size(); ++j) {
    std::string line = tpl.Lines[j];
    for (;;) {
      TTag tag = NextTag(line, {});  // the line is only searched for tags, then dropped
      if (!tag.found) break;
      if (tag.name == "picture" || tag.name == "picturepath" || tag.name == "picturelink") {
        int w = defaultWidth, h = defaultHeight;
        ThumbnailBoxOf(tag.parameters, w, h);
        boxes.emplace_back(w, h);
      }
    }
  }
  // The folder keeps its trailing separator: "out/p1.html" gives "out/". A bare file name gives an
  // empty folder.
  const size_t slash = pageFile.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : pageFile.substr(0, slash + 1);
  std::deque<std::shared_ptr<Item>> planned;
  if (!boxes.empty() && list.Count() > 0) {
    // Clamps last to the final index. If first exceeds last, no items are planned.
    if (last >= list.Count()) last = list.Count() - 1;
    for (size_t i = first; i <= last; ++i) {
      const TEObj* e = list.At(i);
      if (!IsPicture(e->Kind)) continue;  // icons are quick: made on request
      // Entry-major order, each entry's boxes in template order, matching the order the page
      // writer asks. For example, 3 pictures and 2 tags give 6 items.
      for (const auto& [w, h] : boxes) {
        auto item = std::make_shared<Item>();
        item->entry = e;
        item->width = w;
        item->height = h;
        item->pageFolder = folder;
        item->rootCaption = rootCaption;
        item->source = TThumbSource::Of(*e);
        if (names_.NamesCatalogue(rootCaption)) item->source.file = names_.FileOf(*e);
        planned.push_back(std::move(item));
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Waiting items of the old plan are marked dropped. Running ones finish, and their outcome
    // goes with the last reference.
    for (auto& item : queue_)
      if (item->state == Item::kWaiting) item->state = Item::kDropped;
    queue_ = std::move(planned);
    nextToStart_ = 0;
  }
  wake_.notify_all();
}

std::string TThumbnailPool::Make(TEObj& entry, const std::string& pageFolder,
                                 const std::string& rootCaption, int& width, int& height) {
  std::shared_ptr<Item> item;
  bool mine = false;
  if (!workers_.empty() && IsPicture(entry.Kind)) {
    std::unique_lock<std::mutex> lock(mu_);
    size_t i = 0;
    // Only the first kLookAhead items are searched, and every field of the request must match.
    for (; i < queue_.size() && i < kLookAhead; ++i) {
      const Item& q = *queue_[i];
      if (q.entry == &entry && q.width == width && q.height == height &&
          q.pageFolder == pageFolder && q.rootCaption == rootCaption)
        break;
    }
    if (i < queue_.size() && i < kLookAhead) {
      // Plans before the match were not asked for: drop them.
      for (size_t k = 0; k < i; ++k)
        if (queue_[k]->state == Item::kWaiting) queue_[k]->state = Item::kDropped;
      item = queue_[i];
      // Erases the match and everything before it. nextToStart_ shifts with it: a match at 2 with
      // nextToStart_ 5 gives 3 − 3 = 2; with nextToStart_ 1 it becomes 0.
      queue_.erase(queue_.begin(), queue_.begin() + long(i) + 1);
      nextToStart_ = nextToStart_ > i + 1 ? nextToStart_ - (i + 1) : 0;
      if (item->state == Item::kWaiting) {
        item->state = Item::kRunning;  // not started yet: make it here
        mine = true;
      }
      // Erasing frees room in the kAhead window for workers.
      wake_.notify_all();
      // If the item is already done, the predicate holds at once and there is no wait.
      if (!mine) done_.wait(lock, [&] { return item->state == Item::kDone; });
    }
  }
  // If the entry changed since planning, the planned outcome is discarded and the thumbnail is
  // made below. Commit always happens on this thread, in request order.
  if (item && item->source.SameAs(entry)) {
    if (mine)
      item->outcome = PrepareThumbnail(Copy(item->source), item->pageFolder, item->rootCaption,
                                       item->width, item->height, settings_, messages_);
    ++hits_;
    return CommitThumbnail(entry, item->outcome, width, height, messages_, log_, &run_);
  }
  // Made here when there are no workers, the entry is not a picture, there is no match, or the
  // entry changed.
  TThumbSource source = TThumbSource::Of(entry);
  if (names_.NamesCatalogue(rootCaption)) source.file = names_.FileOf(entry);
  TThumbOutcome outcome =
      PrepareThumbnail(std::move(source), pageFolder, rootCaption, width, height, settings_, messages_);
  return CommitThumbnail(entry, outcome, width, height, messages_, log_, &run_);
}

}  // namespace folidex
