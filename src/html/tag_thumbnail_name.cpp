// The file name a thumbnail gets, as the picture tags write it into a page.
#include "html/tag_thumbnail_name.h"

#include "config/general_settings.h"
#include "core/entry.h"
#include "text/text.h"

namespace folidex {

std::string GetThumbnailFileName(const TEObj& entry, std::string_view rootCaption,
                                 const GeneralSettings& general) {
  std::string name = general.ThumbnailPath;
  for (char& ch : name)
    if (ch == '\\') ch = '/';
  if (!name.empty() && name.back() != '/') name += '/';
  name += general.ThumbnailPrefix;
  const bool picture = IsPicture(entry.Kind);
  if (!picture) {
    name += std::to_string(entry.IconIndex);
  } else {
    std::string full = entry.FullPath();
    std::string p = full.size() > rootCaption.size() + 1 ? full.substr(rootCaption.size() + 1)
                                                         : std::string();
    p = AsciiLower(Utf8Left(p, 255));
    for (char& ch : p)
      if (ch == '\\' || ch == '/' || ch == ' ') ch = '_';
    size_t dot = p.rfind('.');
    if (dot != std::string::npos) p.erase(dot);
    name += p;
  }
  int format;
  if (entry.ImageInfo && !entry.ImageInfo->Palette)
    format = general.SaveHighColorImagesAs == 1 ? 2 : 0;  // jpg or png
  else
    format = general.SavePaletteImagesAs == 1 ? 1 : 2;    // gif or png
  static const char* const kExt[] = {".jpg", ".gif", ".png"};
  name += kExt[format];
  return name;
}

}  // namespace folidex
