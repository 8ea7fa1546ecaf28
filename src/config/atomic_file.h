// Whole-file reads and crash-safe replacement of the settings file.
#pragma once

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

/// Test hook: when bytes > 0, the next ReplaceFileAtomically call writes only that
/// many bytes of its temporary file and then fails as on a full disk. 0 disables it.
void SetConfigWriteFailureAfter(long bytes);

}  // namespace folidex
