// The file name a thumbnail gets, as the picture tags write it into a page.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

class TEObj;
struct GeneralSettings;

/// The thumbnail's file name relative to the page folder ("/" separators, with
/// extension) as the thumbnail maker will write it.
std::string GetThumbnailFileName(const TEObj& entry, std::string_view rootCaption,
                                 const GeneralSettings& general);

}  // namespace folidex
