// The size of a directory's subtree, summed by a walk of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folidex {

class ErrorLog;
class MessageTable;
class StopToken;

/// The size of a directory's subtree: files matching each pattern (a file matching two
/// counts twice), names beginning with "." included, no exclusions, no depth limit.
/// Errors go to the log as SFileAccessError and the partial sum is returned; so it is
/// when stop (may be null) is set.
int64_t GetDirectorySize(const std::string& path, const std::vector<std::string>& patterns,
                         ErrorLog& log, const MessageTable& messages,
                         const StopToken* stop = nullptr);

}  // namespace folidex
