// Whole-file reads and atomic file replacement (one implementation, shared with the
// settings file).
#include "core/file_util.h"

#include <sys/stat.h>

#include "config/atomic_file.h"

namespace folidex {

void SetAtomicWriteFailureAfter(long bytes) { SetConfigWriteFailureAfter(bytes); }

bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
  return ReadConfigFile(path, out, maxBytes);
}

bool WriteFileAtomic(const std::string& path, std::string_view data, bool durable) {
  // Files the program rewrites for the user (descriptions and the like) may sit on a
  // medium whose links point anywhere: a link is replaced, never its target.
  return ReplaceFileAtomically(path, data, durable, /*followLinks=*/false);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace folidex
