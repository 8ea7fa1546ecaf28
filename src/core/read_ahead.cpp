// The read-ahead pool: a stack of directories to read, shared by the readers, and a
// slot per directory where the scan collects its listing.
#include "core/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace folidex {

ReadAhead::ReadAhead(unsigned readers, bool keepDescriptors) : keepDescriptors_(keepDescriptors) {
  for (unsigned i = 0; i < readers; ++i) workers_.emplace_back([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_) w.join();
}

void ReadAhead::Push(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
      slots_[*it].state = kQueued;
      stack_.push_back(*it);
    }
    if (readersWaiting_ == 0) return;
  }
  cv_.notify_all();
}

bool ReadAhead::Take(const std::string& path, DirectoryListing& out) {
  std::unique_lock<std::mutex> lock(mu_);
  auto it = slots_.find(path);
  if (it == slots_.end()) return false;
  if (it->second.state == kQueued) {
    slots_.erase(it);  // the reader will skip it
    return false;
  }
  // Other threads insert while this one waits: only a pointer to the slot stays
  // valid across a rehash, not the iterator.
  Slot* slot = &it->second;
  ++scanWaiting_;
  cv_.wait(lock, [&] { return slot->state != kReading; });
  --scanWaiting_;
  bool ok = slot->state == kDone;
  if (ok) out = std::move(slot->listing);
  slots_.erase(path);
  --ready_;
  // A reader held back by the read-ahead limit may go on now.
  bool wake = readersWaiting_ > 0;
  lock.unlock();
  if (wake) cv_.notify_all();
  return ok;
}

void ReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++readersWaiting_;
    cv_.wait(lock, [&] { return stop_ || (!stack_.empty() && ready_ < kMaxAhead); });
    --readersWaiting_;
    if (stop_) return;
    std::string path = std::move(stack_.back());
    stack_.pop_back();
    auto it = slots_.find(path);
    if (it == slots_.end() || it->second.state != kQueued) continue;
    Slot* slot = &it->second;  // stays valid while others insert, unlike it
    slot->state = kReading;
    ++ready_;
    lock.unlock();
    DirectoryListing listing;
    int fd = ::open(path.c_str(), DirectoryOpenFlags());
    bool opened = fd >= 0;
    std::vector<std::string> subdirs;
    if (opened) {
      ReadListing(fd, path, listing);
      if (keepDescriptors_)
        listing.dirFd = DirectoryFd(fd);
      else
        ::close(fd);
      for (const DirectoryItem& item : listing.items) {
        // Names are still offsets into the name buffer here.
        const char* n = UnresolvedName(listing, item);
        if (item.isDir && n[0] != '.' && path.size() + std::strlen(n) < kLongPath)
          subdirs.push_back(path + n + "/");
      }
    }
    lock.lock();
    slot->listing = std::move(listing);
    slot->state = opened ? kDone : kFailed;  // a failure is met again by the scan
    // Continue depth-first below this directory, first subdirectory first.
    for (auto sub = subdirs.rbegin(); sub != subdirs.rend(); ++sub) {
      auto [slot, inserted] = slots_.try_emplace(*sub);
      if (inserted) stack_.push_back(std::move(*sub));
    }
    // Wake only who waits: the scan for a directory being read, or an idle reader
    // for the subdirectories just queued.
    if (scanWaiting_ > 0 || (readersWaiting_ > 0 && !subdirs.empty())) cv_.notify_all();
  }
}

}  // namespace folidex
