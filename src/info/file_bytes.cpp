// A file's bytes for the tag readers.
#include "info/file_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace folidex {

namespace {

// Reads n bytes at off into out; how many arrived (fewer at the end or on an error).
size_t PreadFull(int fd, uint8_t* out, size_t n, uint64_t off) {
  size_t got = 0;
  while (fd >= 0 && got < n) {
    ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(off + got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace

TFileBytes::TFileBytes(int fd, uint64_t size, const uint8_t* head, size_t headLen, size_t window)
    : fd_(fd),
      size_(size),
      head_(head),
      headLen_(head ? static_cast<size_t>(std::min<uint64_t>(headLen, size)) : 0),
      window_(std::max<size_t>(window, 1)) {}

void TFileBytes::Fill(uint64_t off, size_t want) {
  if (buf_.size() < want) buf_.resize(want);
  bufOff_ = off;
  bufLen_ = PreadFull(fd_, buf_.data(), want, off);
}

const uint8_t* TFileBytes::At(uint64_t off, size_t n) {
  // Written as n > size_ - off rather than off + n > size_, so a large off cannot wrap around and
  // pass the check.
  if (off > size_ || n > size_ - off) return nullptr;
  if (off + n <= headLen_) return head_ + off;
  if (off >= bufOff_ && off + n <= bufOff_ + bufLen_) return buf_.data() + (off - bufOff_);
  if (fd_ < 0) return nullptr;
  // Fetches at least the window but never past the end: with n = 10, a 4096-byte window and 100
  // bytes left, 100 bytes are read. The fetch starts at off, so the answer is the buffer's start.
  Fill(off, static_cast<size_t>(std::min<uint64_t>(std::max(n, window_), size_ - off)));
  return bufLen_ >= n ? buf_.data() : nullptr;
}

const uint8_t* TFileBytes::Span(uint64_t off, size_t n, size_t* got) {
  *got = 0;
  if (off >= size_) return nullptr;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - off));
  if (off + n <= headLen_) {
    *got = n;
    return head_ + off;
  }
  // The window is refilled only when it does not hold the whole range, so a request larger than
  // the window gets at most one window.
  if (!(off >= bufOff_ && off + n <= bufOff_ + bufLen_))
    Fill(off, static_cast<size_t>(std::min<uint64_t>(window_, size_ - off)));
  // After a failed or short read, off may still lie outside what arrived.
  if (off < bufOff_ || off >= bufOff_ + bufLen_) return nullptr;
  *got = static_cast<size_t>(std::min<uint64_t>(n, bufOff_ + bufLen_ - off));
  return buf_.data() + (off - bufOff_);
}

size_t TFileBytes::Copy(uint64_t off, size_t n, uint8_t* out) {
  if (n == 0 || off >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - off));
  // Reading past the window straight into out keeps buf_ from growing to the size of one large
  // copy.
  if (n > window_) {
    // More than a window: the head's part, then straight into out.
    size_t got = 0;
    if (off < headLen_) {
      got = std::min(n, headLen_ - static_cast<size_t>(off));
      std::memcpy(out, head_ + off, got);
    }
    // With fd_ at -1 this adds nothing, so only the head's part counts.
    return got + PreadFull(fd_, out + got, n - got, off + got);
  }
  size_t got = 0;
  const uint8_t* p = Span(off, n, &got);
  if (p) std::memcpy(out, p, got);
  return got;
}

}  // namespace folidex
