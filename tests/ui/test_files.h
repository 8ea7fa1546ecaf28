// Files for the window tests: made with a size and any content.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace folidex::test {

/// Writes a file of `bytes` bytes at p, making its folders.
inline void WriteFile(const std::filesystem::path& p, size_t bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

}  // namespace folidex::test
