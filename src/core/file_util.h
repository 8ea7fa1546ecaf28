// File helpers: whole-file reads and atomic replacement.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

/// Reads a whole regular file (at most maxBytes; larger files fail). Returns false on
/// any error (missing, directory, unreadable, too large).
bool ReadWholeFile(const std::string& path, std::string& out,
                   size_t maxBytes = size_t(64) << 20);

/// Writes data to a temporary file in the same folder, flushes it and renames it over
/// path, so a crash never leaves a half-written file. Keeps the old file's permission
/// bits when it exists; a symbolic link at path is replaced itself, its target is
/// never written. Returns
/// false (old file intact) on any error. With durable
/// off the data is not flushed to the disk before the rename (pages, thumbnails).
bool WriteFileAtomic(const std::string& path, std::string_view data, bool durable = true);

/// Test hook: when set > 0, the next WriteFileAtomic calls fail after writing that many
/// bytes (simulates a full disk). 0 disables it.
void SetAtomicWriteFailureAfter(long bytes);

/// True when path names an existing directory / regular file.
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

}  // namespace folidex
