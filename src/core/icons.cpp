// Icon numbers by file extension.
#include "core/icons.h"

#include "core/file_types.h"

#include <algorithm>
#include <array>
#include <string>

namespace folidex {

namespace {

// One row of the extension table: a lower-case extension without its dot and the icon number it
// gets.
struct TExtIcon {
  const char* ext;
  int32_t icon;
};

// Sorted by extension for binary search. Pictures come from the picture table.
constexpr std::array<TExtIcon, 55> kExtIcons = {{
    {"7z", kIconArchive}, {"aac", kIconAudio}, {"appimage", kIconProgram}, {"arj", kIconArchive},
    {"avi", kIconVideo}, {"bat", kIconProgram}, {"bbs", kIconText}, {"bz2", kIconArchive},
    {"com", kIconProgram}, {"css", kIconWebPage}, {"deb", kIconArchive}, {"diz", kIconText},
    {"doc", kIconDocument}, {"docx", kIconDocument}, {"exe", kIconProgram}, {"flac", kIconAudio},
    {"gz", kIconArchive}, {"htm", kIconWebPage}, {"html", kIconWebPage}, {"ini", kIconText},
    {"ion", kIconText}, {"js", kIconWebPage}, {"lha", kIconArchive}, {"log", kIconText},
    {"lzh", kIconArchive}, {"m4a", kIconAudio}, {"md", kIconText}, {"mid", kIconAudio},
    {"mkv", kIconVideo}, {"mov", kIconVideo}, {"mp2", kIconAudio}, {"mp3", kIconAudio},
    {"mp4", kIconVideo}, {"mpeg", kIconVideo}, {"mpg", kIconVideo}, {"odt", kIconDocument},
    {"ogg", kIconAudio}, {"opus", kIconAudio}, {"pdf", kIconDocument}, {"ps", kIconDocument},
    {"rar", kIconArchive}, {"rtf", kIconDocument}, {"sh", kIconProgram}, {"svg", kIconPicture},
    {"tar", kIconArchive}, {"tgz", kIconArchive}, {"txt", kIconText}, {"url", kIconWebPage},
    {"wav", kIconAudio}, {"webm", kIconVideo}, {"webp", kIconPicture}, {"wma", kIconAudio},
    {"wmv", kIconVideo}, {"xz", kIconArchive}, {"zip", kIconArchive},
}};

}  // namespace

// A directory gets kIconFolder whatever its name, so a folder named "photos.jpg" still shows as a
// folder.
int32_t IconIndexForName(std::string_view name, bool isDirectory) {
  if (isDirectory) return kIconFolder;
  size_t dot = name.rfind('.');
  // No dot, a trailing dot ("file."), or more than 9 characters after the dot gives kIconOther;
  // this keeps n at 9 or less, so buf fits. For "x.appimage": size 10, dot 1, n is 8.
  if (dot == std::string_view::npos || dot + 1 >= name.size() || name.size() - dot > 10) return kIconOther;
  char buf[12];
  size_t n = name.size() - dot - 1;
  for (size_t i = 0; i < n; ++i) {
    char c = name[dot + 1 + i];
    // ASCII-only lowering, so "Song.MP3" matches "mp3".
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  std::string_view ext(buf, n);
  // The picture table is asked first, so picture extensions need no row here.
  if (FindPictureType(ext)) return kIconPicture;
  auto it = std::lower_bound(kExtIcons.begin(), kExtIcons.end(), ext,
                             [](const TExtIcon& e, std::string_view x) { return x.compare(e.ext) > 0; });
  // Only an exact match counts: "mp" lands on "mp2" and falls through to kIconOther.
  if (it != kExtIcons.end() && ext == it->ext) return it->icon;
  return kIconOther;
}

}  // namespace folidex
