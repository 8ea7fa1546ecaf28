// Names and relative addresses of page files.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

/// File name of page k: "_" and k with at least two digits before the extension of the
/// file-name part; k <= 0 returns name unchanged.
std::string GetCountedFileName(int k, std::string_view name);
/// Relative address from the folder of pageFile to folder, with "/" separators and
/// blanks as "%20". Windows-style paths compare and come out in lower case; "/" paths
/// keep their case (Linux file names are case-sensitive).
std::string GetRelativePath(std::string_view folder, std::string_view pageFile);
/// The same path with its blanks as they are, for callers that encode the address.
std::string RelativeFolderPath(std::string_view folder, std::string_view pageFile);
/// Every blank replaced by "%20".
std::string Space2HTML(std::string_view text);

}  // namespace folidex
