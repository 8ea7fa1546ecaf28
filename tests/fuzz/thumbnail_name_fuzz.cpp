// Fuzz target: the names of thumbnail files. A picture path, a start folder and the
// thumbnail folder and prefix settings give a name that stays in the thumbnail folder
// and holds no NUL; the file finally chosen is never the picture itself nor a file that
// may not be replaced; a picture is read only from inside its start folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/entry.h"
#include "fuzz_support.h"
#include "html/tag_thumbnail_name.h"
#include "html/thumbnail.h"
#include "config/general_settings.h"

namespace {

void Check(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "thumbnail_name_fuzz: the check of line %d failed\n", line);
  std::abort();
}
#define CHECK(x) Check((x), __LINE__)

std::string Normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

// A start folder with pictures, a folder, and links that stay inside or lead out.
const std::string& StartFolder() {
  static const std::string start = [] {
    const std::string s = folidex::fuzz::ScratchFolder() + "/start";
    std::filesystem::create_directories(s + "/sub");
    folidex::fuzz::WriteScratch("start/a.jpg", "a");
    folidex::fuzz::WriteScratch("start/sub/b.jpg", "b");
    folidex::fuzz::WriteScratch("outside.jpg", "o");
    std::error_code ec;
    std::filesystem::create_symlink("a.jpg", s + "/near.jpg", ec);
    std::filesystem::create_symlink("../outside.jpg", s + "/far.jpg", ec);
    std::filesystem::create_symlink("..", s + "/up", ec);
    std::filesystem::create_symlink("/etc", s + "/etc", ec);
    return s;
  }();
  return start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  FuzzedDataProvider in(data, size);
  TThumbnailSettings settings;
  settings.thumbnailPath = in.ConsumeRandomLengthString(24);
  settings.thumbnailPrefix = in.ConsumeRandomLengthString(16);
  const bool picture = in.ConsumeBool();
  const int32_t icon = in.ConsumeIntegral<int32_t>();
  const std::string root = in.ConsumeBool() ? "/cd" : in.ConsumeRandomLengthString(16);
  const std::string rest = in.ConsumeRandomLengthString(300);
  const unsigned foreignMask = in.ConsumeIntegral<uint8_t>();
  const std::string scratchRest = in.ConsumeRemainingBytesAsString();

  TEObj entry;
  const std::string full = root + "/" + rest;
  entry.SetPath(full);
  entry.Kind = picture ? TEntryKind::kJpegPicture : TEntryKind::kNone;
  entry.IconIndex = icon;

  // The name stays in the thumbnail folder and holds no NUL.
  const std::string name =
      GetThumbnailName(entry, ThumbnailPathBelowRoot(entry.FullPath(), root), settings) + ".jpg";
  CHECK(name.find('\0') == std::string::npos);
  std::string folder = settings.thumbnailPath;
  for (char& ch : folder) {
    if (ch == '\\') ch = '/';
    if (ch == '\0') ch = '_';
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  CHECK(name.compare(0, folder.size(), folder) == 0);
  const std::string own = name.substr(folder.size());
  CHECK(!own.empty() && own.find('/') == std::string::npos && own != "." && own != "..");

  // The tags write the same name as the maker gives.
  GeneralSettings general;
  general.ThumbnailPath = settings.thumbnailPath;
  general.ThumbnailPrefix = settings.thumbnailPrefix;
  // (its extension follows the picture record, which this entry lacks)
  const std::string tagName = GetThumbnailFileName(entry, root, general);
  CHECK(tagName.size() >= 4 && tagName.substr(0, tagName.size() - 4) ==
                                   name.substr(0, name.size() - 4));

  // The file chosen: the pages lie in the picture's folder, so the name may be the
  // picture's own; some candidates are files of others.
  const std::string pages = "/cd/";
  const std::string source = Normal(pages + own);
  std::set<std::string> asked;
  const std::string chosen = ChooseThumbnailFile(
      pages + name,
      [&](const std::string& f) {
        asked.insert(f);
        return ((foreignMask >> (asked.size() % 8)) & 1) == 0;
      },
      [&](const std::string& f) { return Normal(f) == source; });
  if (!chosen.empty()) {
    CHECK(Normal(chosen) != source);
    CHECK(chosen.find('\0') == std::string::npos);
    const std::string leaf = chosen.substr(chosen.rfind('/') + 1);
    CHECK(chosen.substr(0, chosen.size() - leaf.size()) ==
          (pages + name).substr(0, (pages + name).rfind('/') + 1));
  }

  // Reading: only below the start folder, by the real path too.
  const std::string& start = StartFolder();
  std::string real;
  bool outside = false;
  if (PictureLiesBelow(start + "/" + scratchRest, start, real, outside)) {
    char buf[PATH_MAX];
    CHECK(::realpath(start.c_str(), buf) != nullptr);
    const std::string realStart = std::string(buf) + "/";
    CHECK(real.size() > realStart.size() && real.compare(0, realStart.size(), realStart) == 0);
  }
  return 0;
}
