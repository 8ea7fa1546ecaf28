// Forwarding header: whole-file reads, atomic writes and file kinds now live in the
// platform layer; the test hook's old name stays for one step.
#pragma once

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"

namespace folidex {

/// Test hook: the next file written fails after that many bytes (0: off).
inline void SetAtomicWriteFailureAfter(long bytes) { InjectWriteFailure(bytes); }

}  // namespace folidex
