// The program's own 16 x 16 and 32 x 32 icon images, one per icon number, drawn for
// entries that are not pictures.
#pragma once

#include <cstdint>

#include "html/raster.h"

namespace folidex {

/// The icon image of iconIndex (the numbers of core/icons.h; unknown numbers get the
/// generic file icon) at size 16 or 32 (other sizes give 32), as an 8-bit palette bitmap
/// whose palette entry 0 is background, so the icon stands on the thumbnail's colour.
TBitmap MakeIconImage(int32_t iconIndex, int size, TColor background);

}  // namespace folidex
