// The information-search threads: a bounded queue of directories, woken in batches.
#include "core/info_pipeline.h"

#include <string_view>

#include "core/info_search.h"
#include "core/ordered_error_log.h"
#include "core/progress.h"

namespace folidex {

InfoPipeline::InfoPipeline(std::vector<EntryInfoSearch*> searches, const StopToken* stop,
                           TOrderedErrorLog* logOrder)
    : stop_(stop), logOrder_(logOrder) {
  workers_.reserve(searches.size());
  for (EntryInfoSearch* info : searches) workers_.emplace_back([this, info] { Run(*info); });
}

InfoPipeline::~InfoPipeline() { Finish(); }

void InfoPipeline::Submit(Job job) {
  std::unique_lock<std::mutex> lock(mu_);
  if (Full()) {
    producerWaiting_ = true;
    cv_.wait(lock, [&] { return Roomy(); });
    producerWaiting_ = false;
  }
  const bool wasReady = BatchReady();
  queuedEntries_ += job.entries.size();
  queue_.push_back(std::move(job));
  // Search threads that found the queue empty wait for a batch: waking them for each
  // small directory would cost more than searching it.
  if (consumersWaiting_ > 0 && !wasReady && BatchReady()) cv_.notify_all();
}

void InfoPipeline::Finish() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_) return;
    finished_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void InfoPipeline::Run(EntryInfoSearch& info) {
  std::vector<std::string_view> names;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (queue_.empty() && !finished_) {
        ++consumersWaiting_;
        cv_.wait(lock, [&] { return finished_ || BatchReady(); });
        --consumersWaiting_;
      }
      if (queue_.empty()) return;
      const bool wasRoomy = Roomy();
      job = std::move(queue_.front());
      queue_.pop_front();
      queuedEntries_ -= job.entries.size();
      // A scan that found the queue full waits until a batch has room again.
      if (producerWaiting_ && !wasRoomy && Roomy()) cv_.notify_all();
    }
    if (!stop_ || !stop_->StopRequested()) {
      TOrderedErrorLog::TSlotScope scope(logOrder_, job.logSlot);
      names.clear();
      names.reserve(job.listing->items.size());
      for (const DirectoryItem& it : job.listing->items) names.push_back(it.name);
      info.BeginDirectory(job.path, names, job.listing->dirFd.fd);
      for (TEObj* e : job.entries) info.Search(*e);
      info.EndDirectory();
    }
    if (logOrder_) logOrder_->Close(job.logSlot);
  }
}

}  // namespace folidex
