// The window's error box.
#include "ui/error_box.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "ui/message_window.h"

namespace folidex {

TWindowErrorBox::TWindowErrorBox() : context_(std::make_unique<QObject>()) {}

TWindowErrorBox::~TWindowErrorBox() = default;

void TWindowErrorBox::WriteErrorLog(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Outside a job, a message after the window was closed begins a new list.
    if (!inJob_ && dismissed_) {
      kept_.clear();
      count_ = 0;
      ++generation_;
    }
    dismissed_ = false;
    if (kept_.size() < kMaxKept) kept_.push_back(message);
    ++count_;
    last_ = message;
  }
  Notify();
}

void TWindowErrorBox::NoteLastError(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    last_ = message;
  }
  Notify();
}

void TWindowErrorBox::BeginJob() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    kept_.clear();
    count_ = 0;
    last_.clear();
    ++generation_;
    inJob_ = true;
    dismissed_ = false;
  }
  if (window_) window_->Reset();
}

void TWindowErrorBox::EndJob() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    inJob_ = false;
  }
  // The job's last messages reach the window now, not an interval later.
  if (dirty_.exchange(false)) Show();
}

void TWindowErrorBox::SetWindow(TfmMessages* window) {
  window_ = window;
  if (window)
    QObject::connect(window, &QDialog::finished, context_.get(), [this] {
      std::lock_guard<std::mutex> lock(mu_);
      dismissed_ = true;
    });
}

std::vector<std::string> TWindowErrorBox::Messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return kept_;
}

size_t TWindowErrorBox::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

std::string TWindowErrorBox::Last() const {
  std::lock_guard<std::mutex> lock(mu_);
  return last_;
}

uint64_t TWindowErrorBox::Generation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return generation_;
}

std::vector<std::string> TWindowErrorBox::MessagesFrom(size_t from, uint64_t& generation) const {
  std::lock_guard<std::mutex> lock(mu_);
  generation = generation_;
  if (from >= kept_.size()) return {};
  return std::vector<std::string>(kept_.begin() + static_cast<std::ptrdiff_t>(from), kept_.end());
}

void TWindowErrorBox::Notify() {
  // As the job observer does: one queued delivery at a time, then a pause, so a flood
  // of messages costs the worker a lock and a flag each, and the window a few updates
  // a second.
  dirty_ = true;
  if (!pending_.exchange(true))
    QMetaObject::invokeMethod(context_.get(), [this] { Deliver(); }, Qt::QueuedConnection);
}

void TWindowErrorBox::Show() {
  if (window_) window_->Update(*this, ShowBoxes);
  if (Listener) {
    const std::string last = Last();
    if (!last.empty()) Listener(last);
  }
}

void TWindowErrorBox::Deliver() {
  dirty_ = false;
  Show();
  QTimer::singleShot(kNotifyIntervalMs, context_.get(), [this] {
    pending_ = false;
    if (dirty_ && !pending_.exchange(true)) Deliver();
  });
}

}  // namespace folidex
