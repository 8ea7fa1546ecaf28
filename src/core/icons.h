// File-type categories that stand in for the desktop's icon numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace folidex {

/// Stable icon numbers stored with each entry and used by the windows' icon lists.
enum IconIndex : int32_t {
  kIconOther = 0,
  kIconFolder = 1,
  kIconText = 2,
  kIconPicture = 3,
  kIconAudio = 4,
  kIconVideo = 5,
  kIconArchive = 6,
  kIconWebPage = 7,
  kIconProgram = 8,
  kIconDocument = 9,
};

/// The icon number of a file or directory by its name's extension.
int32_t IconIndexForName(std::string_view name, bool isDirectory);

}  // namespace folidex
