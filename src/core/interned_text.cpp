// The pool of shared texts: each text counts its holders and is freed with the last.
#include "core/interned_text.h"

#include <atomic>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace folidex {

struct TInternedText::Node {
  explicit Node(std::string_view s) : text(s) {}
  // Changes from 0 to 1 and from 1 to 0 happen only under the pool's lock; any other
  // change may happen anywhere, by a thread that holds the text itself.
  std::atomic<size_t> holders{0};
  const std::string text;
};

namespace {

using Node = TInternedText::Node;

struct TPool {
  std::mutex mu;
  std::unordered_map<std::string_view, Node*> texts;  // keys view the nodes' own texts
};

// Never destroyed: entries and threads' caches may outlive static destruction.
TPool& ThePool() {
  static TPool* pool = new TPool();
  return *pool;
}

// One more holder of a text the caller already holds (or holds the pool's lock for).
void Hold(Node* node) { node->holders.fetch_add(1, std::memory_order_relaxed); }

// One holder less; the last one takes the text out of the pool and frees it.
void Drop(Node* node) {
  size_t holders = node->holders.load(std::memory_order_relaxed);
  while (holders > 1) {
    if (node->holders.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel,
                                            std::memory_order_relaxed))
      return;
  }
  // Possibly the last holder: decide under the lock, where a lookup could be about to
  // hand the text out again.
  TPool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  if (node->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pool.texts.erase(std::string_view(node->text));
    delete node;
  }
}

// The texts a thread interned last, held so the next entry with one of them is served
// without the lock (the same few texts are assigned over and over during a scan, and
// a search alternates between several: one for pictures, one for music, ...).
struct TRecentTexts {
  static constexpr size_t kSize = TInternedText::kKeptPerThread;
  Node* nodes[kSize] = {};
  size_t next = 0;  // the slot the next text takes, the oldest
  ~TRecentTexts() {
    for (Node* n : nodes)
      if (n) Drop(n);
  }
};

// The pooled text equal to s with one holder added for the caller.
Node* Intern(std::string_view s) {
  thread_local TRecentTexts recent;
  for (Node* n : recent.nodes) {
    if (n && n->text == s) {
      Hold(n);
      return n;
    }
  }
  Node* previous = recent.nodes[recent.next];
  Node* node;
  {
    TPool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mu);
    auto it = pool.texts.find(s);
    if (it != pool.texts.end()) {
      node = it->second;
    } else {
      node = new Node(s);
      pool.texts.emplace(std::string_view(node->text), node);
    }
    node->holders.fetch_add(2, std::memory_order_relaxed);  // the caller and the cache
  }
  recent.nodes[recent.next] = node;
  recent.next = (recent.next + 1) % TRecentTexts::kSize;
  if (previous) Drop(previous);
  return node;
}

}  // namespace

TInternedText::TInternedText(const TInternedText& other) noexcept : text_(other.text_) {
  if (text_) Hold(text_);
}

TInternedText& TInternedText::operator=(const TInternedText& other) noexcept {
  if (other.text_ != text_) {
    if (other.text_) Hold(other.text_);
    Node* old = text_;
    text_ = other.text_;
    if (old) Drop(old);
  }
  return *this;
}

TInternedText& TInternedText::operator=(TInternedText&& other) noexcept {
  if (&other != this) {
    Node* old = text_;
    text_ = other.text_;
    other.text_ = nullptr;
    if (old) Drop(old);
  }
  return *this;
}

TInternedText& TInternedText::operator=(std::string_view s) {
  if (s.empty()) {
    clear();
    return *this;
  }
  if (text_ && text_->text == s) return *this;
  Node* node = Intern(s);  // before the old text goes: s may view it
  Node* old = text_;
  text_ = node;
  if (old) Drop(old);
  return *this;
}

void TInternedText::clear() noexcept {
  if (text_) {
    Drop(text_);
    text_ = nullptr;
  }
}

const std::string& TInternedText::str() const {
  static const std::string kEmpty;
  return text_ ? text_->text : kEmpty;
}

size_t TInternedText::PoolSize() {
  TPool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  return pool.texts.size();
}

std::ostream& operator<<(std::ostream& os, const TInternedText& t) { return os << t.str(); }

}  // namespace folidex
