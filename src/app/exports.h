// The text listing of a catalogue and the files.bbs export of its start directory.
#pragma once

#include <string>

#include "core/entry.h"

namespace folidex {

class MessageTable;
class ErrorLog;
class TCodePages;
class StopToken;

/// Appends the text listing of node's subtree to out, lines ended with CR LF: each
/// directory's line ("name [size]") indented by twice its level, its depth below the
/// start directory and one (none for the start directory, an empty line before every
/// other), the listings of its subdirectories,
/// then for each file an empty line, the file's line 4 blanks further in and its
/// information lines (GetInfoLines) 6 blanks further in. A node without a list
/// writes nothing. Sizes in sizeFormat.
void AppendTextListing(const DirNode& node, int sizeFormat, std::string& out);

/// Writes the text listing of the tree at root to path as it is made, replacing an old
/// file only when complete. False (reported as SFileAccessError with the path) when it
/// cannot be written; false without a report when stop was requested (the old file
/// stays).
bool SaveTextListing(const DirNode& root, int sizeFormat, const std::string& path,
                     const MessageTable& messages, ErrorLog& log,
                     const StopToken* stop = nullptr);

/// The files.bbs export: the information lines of every entry of the start directory's
/// list from position 1 on (subdirectories included, nothing of deeper directories)
/// become the descriptions of their names in the files.bbs of chosenPath's folder; the
/// chosen file name itself is not used. An existing files.bbs is read first, so its
/// other entries stay, byte for byte. False when the file cannot be read or written, or
/// is a symbolic link, and when a description holds a character the file's encoding
/// cannot hold (reported; the file is then left as it was).
bool ExportFilesBBS(const TEObjList& start, const std::string& chosenPath, bool oemConversion,
                    bool hidden, const TCodePages& codePages, const MessageTable& messages,
                    ErrorLog& log);

}  // namespace folidex
