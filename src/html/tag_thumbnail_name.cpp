// The file name a thumbnail gets, as the picture tags write it into a page.
#include "html/tag_thumbnail_name.h"

#include "config/general_settings.h"
#include "core/entry.h"
#include "html/thumbnail.h"

namespace folidex {

std::string GetThumbnailFileName(const TEObj& entry, std::string_view rootCaption,
                                 const GeneralSettings& general) {
  // The name the thumbnail maker gives (a file of another name is only chosen when
  // the thumbnail is written).
  TThumbnailSettings naming;
  naming.thumbnailPath = general.ThumbnailPath;
  naming.thumbnailPrefix = general.ThumbnailPrefix;
  std::string name =
      GetThumbnailName(entry, ThumbnailPathBelowRoot(entry.FullPath(), rootCaption), naming);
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
