// Writing a large file in pieces that replaces its old version only when complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folidex {

/// A file written through a temporary file in the target's folder and renamed over the
/// target by Commit; destroyed without Commit it removes the temporary file, so the old
/// file stays as it was after any failure. Data is gathered in a buffer and written in
/// large pieces. A symbolic link at the target is replaced itself (its target file is
/// never written); a folder or device at the target is never replaced.
class TAtomicOutput {
 public:
  explicit TAtomicOutput(std::string path);
  ~TAtomicOutput();
  TAtomicOutput(const TAtomicOutput&) = delete;
  TAtomicOutput& operator=(const TAtomicOutput&) = delete;

  /// Creates the temporary file. False (errno set) when it cannot be created or the
  /// target is not a regular file.
  bool Create();
  /// The buffer to append to; call Written() after appending.
  std::string& Buffer() { return buffer_; }
  /// Writes the buffer out when it has grown large. False (errno set) on a write error.
  bool Written() { return buffer_.size() < kBufferSize || Flush(); }
  /// Writes the rest, gives the file the old file's permissions (new: 0666 less the
  /// umask), flushes it to the disk when durable, and renames it over the target.
  bool Commit(bool durable);

  /// Test hook: the next outputs created fail after writing that many bytes (0: off).
  static void SetFailureAfter(long bytes);

 private:
  static constexpr size_t kBufferSize = size_t(1) << 20;
  bool Flush();

  std::string path_, tmp_;
  std::string buffer_;
  int fd_ = -1;
  long failAfter_ = 0;
  long written_ = 0;
  bool failed_ = false;
};

}  // namespace folidex
