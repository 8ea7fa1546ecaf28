// Caption and folder name of a scan.
#include "core/scan_caption.h"

#include <string_view>

#include "core/entry.h"
#include "core/scanner.h"
#include "text/text.h"

namespace folidex {

std::string ScanCaption(const std::string& dirPath, int64_t size, int sizeFormat) {
  return std::string(kProgramName) + " " + kProgramVersion + " [" + dirPath + " (" +
         SizeText(size, sizeFormat) + ")]";
}

// The separator is taken from the path itself, and one trailing separator is ignored: "/a/b/"
// gives "b". A path with no separator before its last name, or only "/", gives "". The name is cut
// to 255 by Utf8Left.
std::string GetDir(const std::string& path) {
  if (path.empty()) return std::string();
  char sep = PathSeparatorOf(path);
  size_t end = path.size();
  if (path.back() == sep) --end;
  if (end == 0) return std::string();
  size_t p = path.rfind(sep, end - 1);
  if (p == std::string::npos) return std::string();
  return Utf8Left(std::string_view(path).substr(p + 1, end - p - 1), 255);
}

}  // namespace folidex
