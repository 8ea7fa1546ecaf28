// How the process's allocator keeps memory.
#pragma once

namespace folidex {

/// Lets the allocator keep no more arenas than the machine has cores (at least two).
/// Each thread that allocates may get an arena of its own, and an arena keeps what is
/// freed into it: a window whose every scan brings new threads (and drops the old
/// catalogue on a thread of its own) held 8 MiB more after each scan of 40,000 files,
/// scan after scan. Must run before the process has threads: the allocator fixes its
/// arena limit once it has made a few arenas, and ignores the setting from then on.
void LimitAllocatorArenas();

/// The resident memory of this process in MiB (VmRSS of /proc/self/status); 0 when it
/// cannot be read. For the window's memory figures in its benchmark and tests.
double ResidentMemoryMiB();

}  // namespace folidex
