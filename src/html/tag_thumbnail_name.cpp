// The file name a thumbnail gets, as the picture tags write it into a page.
#include "html/tag_thumbnail_name.h"

#include "config/general_settings.h"
#include "core/entry.h"
#include "html/thumbnail.h"

namespace folidex {

std::string GetThumbnailFileName(const TEObj& entry, std::string_view rootCaption,
                                 const GeneralSettings& general) {
  // The name the thumbnail maker gives (a file of another name is only chosen when
  // the thumbnail is written), in the format it chooses.
  TThumbnailSettings naming;
  naming.thumbnailPath = general.ThumbnailPath;
  naming.thumbnailPrefix = general.ThumbnailPrefix;
  naming.paletteAsGif = general.SavePaletteImagesAs == 1 && general.SaveAsGIFAvailable;
  naming.highColourAsPng = general.SaveHighColorImagesAs == 1;
  return PlainThumbnailFile(entry.Kind, entry.IconIndex, entry.ImageInfo.get(), entry.FullPath(),
                            rootCaption, naming);
}

}  // namespace folidex
