// How the process's allocator keeps memory.
#pragma once

namespace folidex {

/// Lets the allocator keep at most two arenas for the threads made from now on. Each
/// arena keeps the memory freed into it; the scan threads of every new scan would take
/// arenas of their own, and a window that scans again and again would keep the freed
/// memory of each (after seven scans of 40,000 files it held 24 MiB more than after one;
/// with two arenas it holds the same). A scan's few threads share two arenas well.
void LimitAllocatorArenas();

}  // namespace folidex
