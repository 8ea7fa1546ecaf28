// A file descriptor that is closed when its owner goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace folidex {

/// Owns one file descriptor (-1: none) and closes it when destroyed or reset. Movable,
/// not copyable. `fd` is public so system calls can take it as it is.
struct TUniqueFd {
  int fd = -1;

  TUniqueFd() = default;
  explicit TUniqueFd(int f) : fd(f) {}
  TUniqueFd(TUniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  TUniqueFd& operator=(TUniqueFd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  ~TUniqueFd() { Reset(); }

  int Get() const { return fd; }
  bool Valid() const { return fd >= 0; }
  /// Closes the descriptor held (if any) and takes f.
  void Reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
  /// Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd, -1); }
  /// Closes the descriptor now and returns close()'s result (0 when none was held).
  int Close() {
    const int f = Release();
    return f >= 0 ? ::close(f) : 0;
  }
};

}  // namespace folidex
