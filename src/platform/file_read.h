// Reading files: whole, a prefix, or in pieces; never a FIFO or device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace folidex {

/// Reads a whole regular file (at most maxBytes; larger files fail) into out. Returns
/// false (out empty) on any error: missing, no regular file, unreadable, too large.
bool ReadWholeFile(const std::string& path, std::string& out,
                   size_t maxBytes = size_t(64) << 20);

/// Where ReadFilePrefix reports more than the bytes.
struct TReadInfo {
  bool truncated = false;  ///< the file held more than was read
  int openError = 0;       ///< errno of a failed open (ENOENT: the file is missing)
  uint64_t device = 0;     ///< st_dev of the file read
};

/// Reads at most maxBytes of a regular file (never blocks on a FIFO or device, never
/// reads through a symbolic link). When `enough` is given, the file is read in pieces
/// and reading stops as soon as it returns true for what was read so far. False when it
/// cannot be read.
bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& out,
                    TReadInfo* info = nullptr, bool (*enough)(std::string_view) = nullptr);
/// As ReadFilePrefix, into a buffer used again and again: it grows as needed and is
/// never shrunk (nor cleared), and its first `got` bytes are what was read.
bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& buffer, size_t& got,
                    TReadInfo* info = nullptr, bool (*enough)(std::string_view) = nullptr);
/// As the one above, for the file `name` in the directory open as dirFd (AT_FDCWD: name
/// is a path, as above).
bool ReadFilePrefixAt(int dirFd, const char* name, size_t maxBytes, std::string& buffer,
                      size_t& got, TReadInfo* info = nullptr,
                      bool (*enough)(std::string_view) = nullptr);

/// Reads a regular file (never a FIFO or device, never through a symbolic link) to its
/// end in pieces of 4 KB, doubling up to 64 KB, each handed to `consume` in `buffer`
/// (kept for the next file); reading stops early when consume returns true. False when
/// the file cannot be opened or a read fails (the pieces before that were consumed).
bool ReadFilePieces(int dirFd, const char* name, std::string& buffer, TReadInfo* info,
                    const std::function<bool(std::string_view)>& consume);

/// Reads exactly n bytes of fd at offset into out (pread, whatever pieces it gives).
/// False on a read error or when the file ends first.
bool ReadExactlyAt(int fd, void* out, size_t n, uint64_t offset);

}  // namespace folidex
