// Removing the ID3v1 tag from the end of an MP3 file.
#pragma once

#include <string>

namespace folidex {

class ErrorLog;
class MessageTable;

/// Removes the 128-byte ID3v1 tag at the end of the file, when it holds one, by cutting
/// the file short in place (flushed to the disk; inode, owner, mode, links and extended
/// attributes stay). A failure leaves it as it was (reported as SFileAccessError; false
/// then). True also when there was no tag.
bool RemoveID3Tag(const std::string& path, ErrorLog& log, const MessageTable& messages);

}  // namespace folidex
