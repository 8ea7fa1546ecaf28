// A file's bytes for the tag readers: from the head the caller read already, otherwise
// read with pread into one window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace folidex {

class TFileBytes {
 public:
  /// The file open as fd (-1 when head holds all there is to read) is size bytes long;
  /// head holds its first headLen bytes. A read beyond the head fetches at least
  /// `window` bytes, so that a run of small pieces costs one read.
  TFileBytes(int fd, uint64_t size, const uint8_t* head, size_t headLen, size_t window);

  uint64_t Size() const { return size_; }
  /// How many bytes from off on the head holds (0 past it).
  size_t InHead(uint64_t off) const { return off < headLen_ ? headLen_ - static_cast<size_t>(off) : 0; }

  /// All n bytes at off; null when they lie past the end or cannot be read. Valid
  /// until the next call.
  const uint8_t* At(uint64_t off, size_t n);
  /// Up to n bytes at off (at most the window beyond the head), valid until the next
  /// call; *got says how many (fewer at the end of the file or after a failed read).
  const uint8_t* Span(uint64_t off, size_t n, size_t* got);
  /// Copies up to n bytes at off into out; returns how many.
  size_t Copy(uint64_t off, size_t n, uint8_t* out);

 private:
  // Reads want bytes at off into the window (fewer at a failed read).
  void Fill(uint64_t off, size_t want);

  int fd_;
  uint64_t size_;
  const uint8_t* head_;
  size_t headLen_;
  size_t window_;
  std::vector<uint8_t> buf_;
  uint64_t bufOff_ = 0;
  size_t bufLen_ = 0;
};

}  // namespace folidex
