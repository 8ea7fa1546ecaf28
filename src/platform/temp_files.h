// Temporary files and folders of this run: a fixed table a signal handler can empty,
// and the removal of temporaries that killed runs left behind.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

/// The start of the private temporary folder's name; the process id and "-XXXXXX"
/// follow.
inline constexpr std::string_view kTempFolderPrefix = "folidex~.tmp-";

/// Creates a private temporary folder "folidex~.tmp-PID-XXXXXX" (mode 0700) under
/// $TMPDIR (default /tmp) and registers it for removal at a signal; returns its path
/// without trailing separator, or "" with a reason in error when it cannot be made.
/// Temporary folders of this user's runs that no longer exist are removed first.
std::string CreateTempFolder(std::string* error = nullptr);

/// Records a temporary file (tree = false) or folder (tree = true, removed with all it
/// holds) that RemoveRegisteredTemporaries must remove. The table has a fixed number
/// of slots; returns the slot, or -1 when the table is full or the path too long (the
/// temporary is then only removed by the code that made it, or by a later run).
int RegisterTemporary(std::string_view path, bool tree);

/// Forgets a slot returned by RegisterTemporary (call once the temporary is renamed
/// into place or removed). -1 is ignored.
void UnregisterTemporary(int slot);
/// Forgets every slot holding path.
void UnregisterTemporaryPath(std::string_view path);

/// Removes every registered temporary. Async-signal-safe: only system calls, no
/// allocation, no locks; meant for a signal handler that ends the program.
void RemoveRegisteredTemporaries();

/// Whether a process with this id exists (EPERM counts as existing).
bool ProcessAlive(long pid);

/// The decimal process id written into the names of our temporaries. When name is
/// prefix + digits + "-" + rest, returns the digits' value, else -1.
long PidInName(std::string_view name, std::string_view prefix);

/// Removes, in folder dir, the files and folders whose names start with prefix followed
/// by the id of a process that no longer exists and a "-" (prefix + PID + "-..."),
/// owned by the current user. Folders are removed with everything in them; symbolic
/// links are removed, never followed. Entries of running processes are left alone.
/// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& dir, std::string_view prefix);

}  // namespace folidex
