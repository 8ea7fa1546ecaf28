// The texts a scan derives from its start path: the window caption and the folder name
// used as headline.
#pragma once

#include <cstdint>
#include <string>

namespace folidex {

/// The caption the main window shows after a scan: "Folidex 4.4.0 [dirPath (size)]";
/// dirPath ends with a separator, the size is written in sizeFormat.
std::string ScanCaption(const std::string& dirPath, int64_t size, int sizeFormat);

/// The last component of a path (text after the last separator that is not the last
/// character), at most 255 characters; empty when there is none.
std::string GetDir(const std::string& path);

}  // namespace folidex
