// The file name a thumbnail gets, as the picture tags write it into a page.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

class TEObj;
struct GeneralSettings;

/// The thumbnail's plain file name relative to the page folder ("/" separators, with
/// extension): the name the thumbnail maker gives unless another picture of the
/// catalogue has the same one (a publishing run's maker then names it apart).
std::string GetThumbnailFileName(const TEObj& entry, std::string_view rootCaption,
                                 const GeneralSettings& general);

}  // namespace folidex
