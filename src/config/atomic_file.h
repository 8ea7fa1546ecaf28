// Whole-file reads and crash-safe replacement of the settings file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace folidex {

/// Reads a whole regular file into out. Returns false (out empty) when the file is
/// missing, is no regular file, cannot be read or is larger than maxBytes.
bool ReadConfigFile(const std::string& path, std::string& out,
                    size_t maxBytes = size_t(16) << 20);

/// Replaces path with data: writes a temporary file in the same folder, flushes it to
/// the disk and renames it over the old file, so a full disk, a crash or a kill never
/// leaves a half-written file; the old file stays byte-identical on any failure. A
/// symbolic link is followed: its target is replaced and the link stays. Keeps the
/// old file's permission bits (new files get 0666 less the umask). Returns false on
/// any error and sets errno. With durable off nothing is flushed to the disk (files
/// that can be made again, such as pages); the replacement is still all or nothing.
/// With followLinks off a symbolic link at path is itself replaced by the new file
/// (the file it pointed to stays untouched).
bool ReplaceFileAtomically(const std::string& path, std::string_view data, bool durable = true,
                           bool followLinks = true);

/// The start of the names of the temporary files ReplaceFileAtomically and
/// TAtomicStream make beside fileName: ".NAME.tmp-"; the process id, "-" and six
/// random characters follow.
std::string TemporaryPrefixFor(std::string_view fileName);

/// A file replaced atomically like ReplaceFileAtomically (without the flush to disk),
/// written through a stdio stream: Open makes the temporary file, Commit renames it
/// over the target. Destroyed or discarded without Commit, the temporary file goes and
/// the target stays as it was. The temporary file is registered for removal at a signal.
class TAtomicStream {
 public:
  TAtomicStream() = default;
  ~TAtomicStream();
  TAtomicStream(const TAtomicStream&) = delete;
  TAtomicStream& operator=(const TAtomicStream&) = delete;

  /// Creates the temporary file for path; with followLinks off a symbolic link at path
  /// is itself replaced. False (errno set) when it cannot be made.
  bool Open(const std::string& path, bool followLinks);
  /// The stream to write to; null before Open.
  std::FILE* Stream() const { return stream_; }
  /// Flushes, closes and renames the file into place. False (errno set, target
  /// untouched) when any step fails.
  bool Commit();
  /// Removes the temporary file.
  void Discard();

 private:
  std::FILE* stream_ = nullptr;
  std::string tmp_, target_;
  int slot_ = -1;
};

/// Test hook: when bytes > 0, the next ReplaceFileAtomically call writes only that
/// many bytes of its temporary file and then fails as on a full disk. 0 disables it.
void SetConfigWriteFailureAfter(long bytes);

}  // namespace folidex
