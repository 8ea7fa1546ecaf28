// Forwarding header: the atomic writers and whole-file reads now live in the platform
// layer; the names the settings code and its tests used stay for one step.
#pragma once

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/write_fault.h"

namespace folidex {

/// Reads a whole regular file (at most maxBytes, 16 MB unless told) into out.
inline bool ReadConfigFile(const std::string& path, std::string& out,
                           size_t maxBytes = size_t(16) << 20) {
  return ReadWholeFile(path, out, maxBytes);
}

/// Test hook: the next file written fails after that many bytes (0: off).
inline void SetConfigWriteFailureAfter(long bytes) { InjectWriteFailure(bytes); }

}  // namespace folidex
