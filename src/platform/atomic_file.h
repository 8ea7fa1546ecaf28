// Crash-safe file writers: a whole file at once, or streamed, through a temporary file
// renamed over the target only when complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace folidex {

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

/// ReplaceFileAtomically for files the program rewrites on the user's media
/// (descriptions and the like), whose links may point anywhere: a symbolic link at path
/// is replaced itself, its target is never written. The temporary files of earlier
/// writes of path that a kill left behind are removed first (RemoveStaleTemporariesOf).
bool WriteFileAtomic(const std::string& path, std::string_view data, bool durable = true);

/// Removes the temporary files beside path that writers of path in processes that no
/// longer run left behind (".NAME.tmp-PID-XXXXXX" of a dead PID, owned by this user);
/// returns how many went. One reading of path's folder: for files written once per
/// command, not once per file of a big folder.
int RemoveStaleTemporariesOf(const std::string& path);

/// The start of the names of the temporary files the writers here make beside
/// fileName: ".NAME.tmp-"; the process id, "-" and six random characters follow.
std::string TemporaryPrefixFor(std::string_view fileName);

/// A file written in pieces that replaces its target only when complete: data is
/// gathered in a buffer and written in large pieces to a temporary file, which Commit
/// renames over the target. Destroyed without Commit it removes the temporary file, so
/// the old file stays as it was after any failure. The new file gets the old file's
/// permission bits (a new one 0666 less the umask).
class TAtomicOutput {
 public:
  explicit TAtomicOutput(std::string target, size_t bufferSize = size_t(1) << 20);
  ~TAtomicOutput();
  TAtomicOutput(const TAtomicOutput&) = delete;
  TAtomicOutput& operator=(const TAtomicOutput&) = delete;

  /// Creates the temporary file beside the target (".NAME.tmp-PID-XXXXXX", registered
  /// for removal at a signal). A symbolic link at the target is replaced itself. False
  /// (errno set) when it cannot be created.
  bool Create();
  /// Creates the temporary file at tmpPath (which must not exist) instead; Commit then
  /// leaves it there for the caller to move into place.
  bool CreateAt(std::string tmpPath);

  /// The buffer to append to; call Written() after appending.
  std::string& Buffer() { return buffer_; }
  /// Writes the buffer out when it has grown large. False (errno set) on a write error.
  bool Written() { return buffer_.size() < bufferSize_ || Flush(); }
  /// Appends data (a large piece goes straight to the file).
  bool Append(std::string_view data);
  /// Writes the rest, sets the permission bits, flushes the file to the disk when
  /// durable, closes it and renames it over the target (and, when durable, flushes the
  /// folder so the rename lasts). False (errno set) when any step fails; the target is
  /// then untouched.
  bool Commit(bool durable);

 private:
  bool Flush();
  bool WriteOut(const char* p, size_t n);
  void Discard();

  std::string target_, tmp_;
  std::string buffer_;
  size_t bufferSize_;
  int fd_ = -1;
  int slot_ = -1;
  bool renameOnCommit_ = true;
  long failAfter_ = 0;
  long written_ = 0;
  bool failed_ = false;
};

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

}  // namespace folidex
