// Short texts kept once and shared by every entry that holds them.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace folidex {

/// A short text kept once and shared by every entry that holds it (information
/// sources repeat across a whole catalogue). Reads like a std::string.
///
/// The texts live in one pool for the program; each text counts its holders and leaves
/// the pool with its last holder, so the pool holds only what live entries hold: a
/// program that scans and loads catalogues for days does not grow with every scan.
/// Any thread may intern, copy and drop texts at any time.
class TInternedText {
 public:
  TInternedText() = default;
  TInternedText(std::string_view s) { *this = s; }
  TInternedText(const char* s) { *this = std::string_view(s); }
  TInternedText(const std::string& s) { *this = std::string_view(s); }
  TInternedText(const TInternedText& other) noexcept;
  TInternedText(TInternedText&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  ~TInternedText() { clear(); }
  TInternedText& operator=(const TInternedText& other) noexcept;
  TInternedText& operator=(TInternedText&& other) noexcept;
  TInternedText& operator=(std::string_view s);
  TInternedText& operator=(const char* s) { return *this = std::string_view(s); }
  TInternedText& operator=(const std::string& s) { return *this = std::string_view(s); }
  const std::string& str() const;
  operator const std::string&() const { return str(); }
  std::string_view view() const { return str(); }
  bool empty() const { return text_ == nullptr; }
  size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  void clear() noexcept;
  friend bool operator==(const TInternedText& a, const TInternedText& b) { return a.text_ == b.text_; }
  friend bool operator==(const TInternedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TInternedText& a, const char* b) { return a.view() == b; }
  friend bool operator==(const TInternedText& a, const std::string& b) { return a.view() == b; }

  /// How many distinct texts the pool holds now.
  static size_t PoolSize();
  /// How many texts each thread keeps at hand (held by the pool for it) after
  /// interning them, so that texts used over and over skip the pool's lock.
  static constexpr size_t kKeptPerThread = 8;

  struct Node;  // a pooled text and the count of its holders

 private:
  Node* text_ = nullptr;  // null when empty
};

std::ostream& operator<<(std::ostream& os, const TInternedText& t);

}  // namespace folidex
