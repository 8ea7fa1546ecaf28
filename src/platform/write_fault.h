// The one seam through which tests make the platform's file writers fail.
#pragma once

namespace folidex {

/// How many files InjectWriteFailure affects when told to affect every one.
inline constexpr int kEveryFileWritten = -1;

/// Makes the next `files` files written through the platform's writers (the whole-file
/// and the streaming atomic writers) fail as on a full disk: at most `bytes` bytes reach
/// the temporary file and the file is never completed (its target stays as it was).
/// kEveryFileWritten keeps it on until it is cleared; bytes 0 clears it. A test seam:
/// the program itself never calls it.
void InjectWriteFailure(long bytes, int files = 1);

/// For the writers: the byte count after which the file being started must fail, or 0
/// when it is written normally. Counts the file against InjectWriteFailure's `files`.
long TakeWriteFailure();

}  // namespace folidex
