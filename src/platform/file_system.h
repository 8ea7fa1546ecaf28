// What the file system says about files: kinds, DOS attributes, names without regard to
// case, and new empty files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folidex {

/// True when path names an existing directory / regular file (links followed).
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

/// The name of the file in dir whose name equals `name` without regard to the case of
/// ASCII letters; an exact match wins, else the lowest such name in byte order. Empty
/// when there is none (or dir cannot be read). Files from DOS media often have upper
/// case names (FILE_ID.DIZ).
std::string FindNameNoCase(const std::string& dir, std::string_view name);

/// Gives a file the archive attribute, plus hidden when `hidden` is on, where the file
/// system has such attributes (FAT); elsewhere nothing happens. Failures are ignored.
/// device (st_dev, 0 when unknown) lets a file system without such attributes be
/// recognised once instead of once per file.
void SetDosAttributes(const std::string& path, bool hidden, uint64_t device = 0);

/// Creates path as a new empty file (0666 less the umask); false (errno set) when it
/// exists already or cannot be made.
bool CreateEmptyFile(const std::string& path);
/// Removes path when it is a regular file of no bytes (not through a link).
void RemoveIfEmptyFile(const std::string& path);

/// Writes data at offset into the open file fd, in place (the file keeps its inode,
/// owner, mode, links and extended attributes), and flushes it to the disk. For small
/// changes at known places, such as a tag at the end of a file, where a whole copy
/// would cost the file's size in time and space. False (errno set) when any byte could
/// not be written or flushed; the caller then puts the old bytes back. Honours
/// InjectWriteFailure as the atomic writers do.
bool WriteInPlace(int fd, uint64_t offset, std::string_view data);
/// Cuts the open file fd to size bytes and flushes it to the disk; false (errno set)
/// when it cannot.
bool TruncateInPlace(int fd, uint64_t size);

}  // namespace folidex
