// The platform layer: every call into the operating system (files, descriptors, processes) in one place.
// Include the piece you need; this header names them all.
#pragma once

#include "platform/atomic_file.h"     // crash-safe writers, whole file and streamed
#include "platform/file_read.h"       // whole files, prefixes, pieces
#include "platform/file_system.h"     // file kinds, DOS attributes, names without case
#include "platform/memory.h"          // how many arenas the allocator keeps
#include "platform/process_runner.h"  // external programs: argument vector, time limit
#include "platform/temp_files.h"      // temporaries removed at a signal or by a later run
#include "platform/unique_fd.h"       // the one owning file descriptor
#include "platform/version.h"         // program name and version (generated)
#include "platform/write_fault.h"     // the one seam tests use to make writes fail
