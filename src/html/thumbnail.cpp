// Thumbnails: drawing, naming and saving.
#include "html/thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/write_fault.h"
#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/error_log.h"
#include "core/entry_list.h"
#include "text/case_map.h"
#include "text/text.h"
#include "html/html_text.h"
#include "html/icon_images.h"
#include "html/picture_decode.h"
#include "html/picture_save.h"
#include "html/resample.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

// The frame's light and dark edges (the desktop's button highlight and shadow).
constexpr TColor kHighlight = RgbColor(255, 255, 255);
constexpr TColor kShadow = RgbColor(128, 128, 128);
constexpr TColor kBlack = RgbColor(0, 0, 0);
// Parts of a new thumbnail that nothing fills or draws.
constexpr TColor kUnpainted = RgbColor(255, 255, 255);

// Keeps the formatted reports of one thumbnail until it is committed.
class TCollectingLog : public ErrorLog {
 public:
  // Holds a reference, so the vector must outlive this log; PrepareThumbnail binds it to the
  // outcome's messages, which CommitThumbnail later hands to the real log in order.
  explicit TCollectingLog(std::vector<std::string>& lines) : lines_(lines) {}
  // Each formatted message is kept instead of written, so reports made while a thumbnail is
  // prepared appear only when it is committed.
  void WriteErrorLog(const std::string& message) override { lines_.push_back(message); }

 private:
  std::vector<std::string>& lines_;
};

// x / d rounded to the nearest integer, halves to even (x, d > 0).
uint64_t DivRoundHalfEven(uint64_t x, uint64_t d) {
  // Example: 250 / 100 gives q 2 and r 50, a half with q even, so 2; 350 / 100 gives q 3 and r 50,
  // so it rounds up to 4.
  uint64_t q = x / d, r = x % d;
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return q;
}

bool IsPictureKind(TEntryKind kind) { return IsPicture(kind); }

// FNV-1a, 64 bits: the same hash long page names end in.
uint64_t Fnv1a(std::string_view s) {
  // The standard 64-bit FNV-1a offset basis and prime; each byte is XORed in before the multiply,
  // and the product wraps modulo 2^64 as unsigned arithmetic does.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : s) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

}  // namespace

TThumbnailSettings ThumbnailSettingsOf(const OptionSet& o, const GeneralSettings& g) {
  TThumbnailSettings s;
  s.borderWidth = o.PictureBorder;
  s.border = o.NoBorder;
  s.background = o.NoBackground;
  // Only the low 24 bits are kept, so whatever the stored value held in its top byte is dropped.
  s.backgroundColour = TColor(o.ThumbnailBackground) & 0xffffff;
  s.resampling = o.Resampling;
  s.jpegPerformance = o.JPEGPerformance;
  s.jpegQuality = o.JPEGCompressionQuality;
  s.jpegProgressive = o.JPEGProgressiveEncoding;
  s.jpegGrey = o.JPEGGrayscale;
  s.gifInterlaced = o.GIFInterlaced;
  s.gifTransparent = o.GIFTransparent;
  s.useUpperLeftCorner = o.UseUpperLeftCorner;
  s.gifTransparentColour = TColor(o.GIFTransparentColor) & 0xffffff;
  s.thumbnailPath = g.ThumbnailPath;
  s.thumbnailPrefix = g.ThumbnailPrefix;
  s.zoomImage = g.ZoomImage;
  // Both conditions must hold; otherwise palette thumbnails fall to PNG in ThumbnailExtension.
  s.paletteAsGif = g.SavePaletteImagesAs == 1 && g.SaveAsGIFAvailable;
  s.highColourAsPng = g.SaveHighColorImagesAs == 1;
  s.convertSpaces = g.ConvertSpaces;
  return s;
}

int MulDiv(int x, int y, int z) {
  if (z == 0) return -1;
  // The product is formed in 64 bits, so two large ints do not overflow before the division.
  const int64_t p = int64_t(x) * y;
  const int64_t a = std::llabs(p), b = std::llabs(int64_t(z));
  // Rounding works on magnitudes and the sign is put back after, so halves go away from zero:
  // MulDiv(-5, 1, 2) gives a 5 and b 2, q (5 + 1) / 2 = 3, result -3.
  const int64_t q = (a + b / 2) / b;
  return int(((p < 0) != (z < 0)) ? -q : q);
}

TRect FitRect(TRect box, int w, int h) {
  if (w <= 0 || h <= 0) return box;
  const int bw = box.Width(), bh = box.Height();
  int left, top, width, height;
  // Compares the shapes as width-to-height ratios in percent, so shapes that differ by less than a
  // percent take the full-width branch.
  if (MulDiv(100, w, h) < MulDiv(100, bw, bh)) {
    // The picture is relatively taller than the box: it takes the full height and is centred
    // across.
    width = MulDiv(bh, w, h);
    height = bh;
    left = (bw - width) / 2;
    top = 0;
  } else {
    // Otherwise it takes the full width and is centred down. Example: box 100x100, picture
    // 200x100: ratios 200 and 100, so height MulDiv(100, 100, 200) = 50, top 25.
    height = MulDiv(bw, h, w);
    width = bw;
    top = (bh - height) / 2;
    left = 0;
  }
  return {box.Left + left, box.Top + top, box.Left + left + width, box.Top + top + height};
}

int JpegScaleDenom(uint32_t width, uint32_t height, int a, int b) {
  if (a <= 0 || b <= 0 || width == 0 || height == 0) return 1;
  // s is the smaller of the two picture-to-space ratios in percent, the dimension that limits the
  // scale. Example: 1000x1000 into 300x300 gives 333, so 2: decoded at 500 it still covers 300, at
  // a quarter (250) it would not.
  const uint64_t s = std::min(DivRoundHalfEven(100 * uint64_t(height), uint64_t(b)),
                              DivRoundHalfEven(100 * uint64_t(width), uint64_t(a)));
  // A denominator d is taken only when s reaches 100 * d, so the picture divided by d still covers
  // the space within rounding.
  if (s < 200) return 1;
  if (s < 400) return 2;
  if (s < 800) return 4;
  return 8;
}

std::string GetThumbnailName(const TEObj& entry, std::string_view pathBelowRoot,
                             const TThumbnailSettings& settings) {
  // The folder part: backslashes become "/" and NULs "_", and one "/" is added unless the path is
  // empty, when the file goes into the page folder itself.
  std::string name = settings.thumbnailPath;
  for (char& ch : name) {
    if (ch == '\\') ch = '/';
    if (ch == '\0') ch = '_';
  }
  if (!name.empty() && name.back() != '/') name += '/';
  // The file's own name: a separator in the prefix or the picture's name would put it
  // into another folder.
  std::string own = settings.thumbnailPrefix;
  if (!IsPictureKind(entry.Kind)) {
    // An icon entry's name is the prefix and the icon number in decimal, e.g. "tn_" and 12 give
    // "tn_12", so all entries with one icon share a file.
    own += std::to_string(entry.IconIndex);
  } else {
    // substr(1) drops the separator ThumbnailPathBelowRoot puts first. Example:
    // "/Holiday/Beach.JPG" becomes "holiday/beach.jpg", then "holiday/beach", then
    // "tn_holiday_beach" after the loop below.
    std::string p = Utf8Lower(pathBelowRoot.empty() ? pathBelowRoot : pathBelowRoot.substr(1));
    // The extension of the file name only: a dot in a folder's name stays.
    const size_t dot = p.rfind('.');
    // Both separators are searched because the path below the root may still hold backslashes.
    const size_t sep = p.find_last_of("/\\");
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.erase(dot);
    own += p;
  }
  for (char& ch : own)
    if (ch == '\\' || ch == '/' || ch == ' ' || ch == '\0') ch = '_';
  // A long part is cut to 179 bytes at most, then "~" and 16 hex digits, so it ends at exactly 196
  // or fewer when a character had to be kept whole.
  if (own.size() > kMaxThumbnailOwnBytes) {
    char digits[17];
    // The hash is of the whole part before cutting, so two long names that share their first 179
    // bytes still get different files.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(Fnv1a(own)));
    size_t keep = kMaxThumbnailOwnBytes - 17;
    while (keep > 0 && (static_cast<unsigned char>(own[keep]) & 0xC0) == 0x80) --keep;
    own.resize(keep);
    own += '~';
    own += digits;
  }
  return name + own;
}

std::string_view ThumbnailExtension(TEntryKind kind, const TImageRec* info,
                                    const TThumbnailSettings& settings) {
  // An icon is drawn with a palette whatever its record said before: every tag of the
  // entry, the first one too, names the one file it gets.
  if (IsPictureKind(kind) && info && !info->Palette)
    return settings.highColourAsPng ? ".png" : ".jpg";
  // Reached for icons, for pictures whose record has a palette, and for pictures with no record at
  // all.
  return settings.paletteAsGif ? ".gif" : ".png";
}

std::string PlainThumbnailFile(TEntryKind kind, int32_t iconIndex, const TImageRec* info,
                               std::string_view fullPath, std::string_view rootCaption,
                               const TThumbnailSettings& settings) {
  // GetThumbnailName reads only Kind and IconIndex of the entry, so a bare object with those two
  // set names the file as the real entry would.
  TEObj naming;
  naming.Kind = kind;
  naming.IconIndex = iconIndex;
  std::string file =
      GetThumbnailName(naming, ThumbnailPathBelowRoot(fullPath, rootCaption), settings);
  file += ThumbnailExtension(kind, info, settings);
  return file;
}

std::string TThumbnailNames::FileOf(TEntryKind kind, int32_t iconIndex, const TImageRec* info,
                                    const std::string& fullPath) {
  // Only pictures can be renamed and only when there is a catalogue; icons and catalogue-less
  // names always take the plain file.
  if (IsPictureKind(kind) && root_) {
    // The renaming map is built lazily, once, on the first picture request.
    if (!built_) Build();
    // The map is keyed by full path, the same string Build stores; a path it does not hold keeps
    // its plain file.
    if (auto it = renamed_.find(fullPath); it != renamed_.end()) return it->second;
  }
  return PlainThumbnailFile(kind, iconIndex, info, fullPath, rootCaption_, settings_);
}

std::string TThumbnailNames::FileOf(const TEObj& entry) {
  return FileOf(entry.Kind, entry.IconIndex, entry.ImageInfo.get(), entry.FullPath());
}

void TThumbnailNames::Build() {
  // Set before the work so the map is built once per object; later changes to the catalogue are
  // not seen.
  built_ = true;
  // Every plain file with the picture it belongs to. Of pictures that share a file, the
  // one the name stands for most plainly comes first (its path in lower case already,
  // the thumbnail's extension its own: photo.jpg, then photo.bmp, then Photo.JPG), then
  // by path. An icon's file has no picture (no full path is empty): it comes first of
  // all and keeps its name, as every entry with that icon shares it.
  struct TClaim {
    std::string file;
    // 0 to 2: one point for a path below the root that is not already lower case, one for a full
    // path not ending byte for byte in the thumbnail's extension.
    int rank;
    std::string path;
    bool operator<(const TClaim& o) const {
      return std::tie(file, rank, path) < std::tie(o.file, o.rank, o.path);
    }
    bool operator==(const TClaim& o) const {
      return file == o.file && rank == o.rank && path == o.path;
    }
  };
  // One claim per picture entry met in the tree walk; icons are gathered in a set so each icon
  // number claims its file once.
  std::vector<TClaim> claims;
  std::set<int32_t> icons;
  // The lambda takes itself as a parameter because a lambda cannot name itself to recurse.
  auto walk = [&](const DirNode& node, auto& self) -> void {
    // A node may have no entry list; its children are still walked.
    if (node.Entries) {
      for (size_t i = 0; i < node.Entries->Count(); ++i) {
        const TEObj& e = *node.Entries->At(i);
        if (!IsPictureKind(e.Kind)) {
          icons.insert(e.IconIndex);
          continue;
        }
        const std::string path = e.FullPath();
        std::string file = PlainThumbnailFile(e.Kind, e.IconIndex, e.ImageInfo.get(), path,
                                              rootCaption_, settings_);
        const std::string_view ext = ThumbnailExtension(e.Kind, e.ImageInfo.get(), settings_);
        const std::string below = ThumbnailPathBelowRoot(path, rootCaption_);
        const bool lower = Utf8Lower(below) == below;
        const bool sameExt = path.size() >= ext.size() &&
                             path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
        // Example from the rule above: photo.jpg ranks 0, photo.bmp 1 (extension differs),
        // Photo.JPG 2 (upper case, and ".JPG" differs from ".jpg").
        claims.push_back({std::move(file), int(!lower) + int(!sameExt), path});
      }
    }
    for (const auto& child : node.Children) self(*child, self);
  };
  walk(*root_, walk);
  // Icon claims rank 0 with an empty path, which sorts before every picture claim on the same
  // file, so the icon keeps it: a palette picture "/12.bmp" and icon 12 both want "tn_12.gif", and
  // the picture is renamed.
  for (int32_t icon : icons)
    claims.push_back({PlainThumbnailFile(TEntryKind::kNone, icon, nullptr, {}, rootCaption_,
                                         settings_),
                      0, std::string()});
  std::sort(claims.begin(), claims.end());
  // Identical claims (the same path listed twice) are merged so a picture is never renamed against
  // itself.
  claims.erase(std::unique(claims.begin(), claims.end()), claims.end());
  std::set<std::string> taken;
  // Every plain file is taken before any new name is made, so a hashed name never lands on another
  // entry's plain file.
  for (const TClaim& c : claims) taken.insert(c.file);
  for (size_t i = 1; i < claims.size(); ++i) {
    // In each run of equal files the first, best-ranked claim keeps the plain name and each later
    // one gets a hashed name.
    if (claims[i].file != claims[i - 1].file) continue;
    const std::string& file = claims[i].file;
    // Every plain file ends in an extension from ThumbnailExtension, so the last dot is always
    // found.
    const std::string_view ext = std::string_view(file).substr(file.rfind('.'));
    const std::string stem = file.substr(0, file.size() - ext.size());
    // The hash is of the path below the root as written, not lower-cased, so "/Photo.JPG" and
    // "/photo.jpg" get different suffixes.
    const std::string below = ThumbnailPathBelowRoot(claims[i].path, rootCaption_);
    for (unsigned salt = 0;; ++salt) {
      // Salt 0 hashes the bare path; when that name is already taken, a NUL and the salt are
      // appended and the hash is tried again until a free name is found.
      const uint64_t hash = Fnv1a(salt == 0 ? below : below + '\0' + std::to_string(salt));
      char digits[9];
      // Only the low 32 bits are used, as 8 hex digits: "tn_photo.gif" becomes
      // "tn_photo~XXXXXXXX.gif".
      std::snprintf(digits, sizeof digits, "%08llx",
                    static_cast<unsigned long long>(hash & 0xffffffffu));
      std::string candidate = stem + "~" + digits + std::string(ext);
      if (taken.insert(candidate).second) {
        renamed_[claims[i].path] = std::move(candidate);
        break;
      }
    }
  }
}

std::string ThumbnailPathBelowRoot(std::string_view fullPath, std::string_view rootCaption) {
  // The root's length is cut off without comparing text. Example: root "/data/pics", path
  // "/data/pics/a/b.jpg" gives "/a/b.jpg"; a root with a trailing "/" gives "a/b.jpg", then
  // "/a/b.jpg" below.
  std::string below = fullPath.size() > rootCaption.size()
                          ? std::string(fullPath.substr(rootCaption.size()))
                          : std::string();
  if (!below.empty() && below.front() != '/' && below.front() != '\\') below.insert(0, 1, '/');
  return below;
}

bool MayReplaceWithThumbnail(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, not its target; only a missing file counts as free, and any
  // other error refuses.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;  // nothing in it can be lost
  // O_NOFOLLOW makes the open fail if the path became a link after lstat, and O_NONBLOCK keeps a
  // FIFO put there from blocking the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  // The mark follows the JPEG's JFIF segment, the PNG's header and palette or the GIF's
  // colour table: well inside the first 4 KiB.
  std::string head(4096, '\0');
  size_t got = 0;
  while (got < head.size()) {
    // Reads until 4096 bytes or end of file; an interrupted read is retried and any other error
    // ends reading with what was got.
    const ssize_t r = ::read(fd, head.data() + got, head.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  head.resize(got);
  // The mark may lie anywhere in the bytes read.
  return head.find(kThumbnailMark) != std::string::npos;
}

std::string ChooseThumbnailFile(const std::string& wanted,
                                const std::function<bool(const std::string&)>& mayReplace,
                                const std::function<bool(const std::string&)>& isSource) {
  const size_t slash = wanted.rfind('/');
  const size_t dot = wanted.rfind('.');
  // The extension is cut only at a dot after the last "/", so a dot in a folder name stays in the
  // stem.
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                         ? dot
                         : wanted.size();
  const std::string stem = wanted.substr(0, cut), ext = wanted.substr(cut);
  for (int n = 1; n <= 1000; ++n) {
    // n 1 is the wanted name itself, so numbered names start at _2: "pics/tn_a.gif", then
    // "pics/tn_a_2.gif", up to "pics/tn_a_1000.gif".
    const std::string file = n == 1 ? wanted : stem + "_" + std::to_string(n) + ext;
    if (!isSource(file) && mayReplace(file)) return file;
  }
  return std::string();
}

bool PictureLiesBelow(const std::string& path, const std::string& start, std::string& real,
                      bool& outside) {
  // Defaults for every early return: a no means the picture lies elsewhere, with no resolved path.
  outside = true;
  real.clear();
  std::string_view root = start;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.remove_suffix(1);
  if (root.empty() || path.find('\0') != std::string::npos ||
      root.find('\0') != std::string_view::npos)
    return false;
  // The picture's path must start with the root and be strictly longer, so the start directory
  // itself never counts.
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  std::string_view rest = std::string_view(path).substr(root.size());
  const bool rootEndsWithSeparator = root.back() == '/' || root.back() == '\\';
  // Without this, root "/data" would accept "/database/x"; a root ending in a separator (such as
  // "/") needs no check.
  if (!rootEndsWithSeparator && rest.front() != '/' && rest.front() != '\\') return false;
  bool named = false;
  // Walks every component, the empty ones too, up to and including the last; "." or ".." anywhere
  // refuses, and at least one real name must appear, so "/data/" alone is refused.
  for (size_t i = 0; i <= rest.size();) {
    size_t j = rest.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = rest.size();
    const std::string_view part = rest.substr(i, j - i);
    if (part == "." || part == "..") return false;
    if (!part.empty()) named = true;
    i = j + 1;
  }
  if (!named) return false;
  // The same by the real paths: a link inside the start directory may lead out of it.
  char buf[PATH_MAX];
  // A root or picture that cannot be resolved gives a no with outside false, which
  // PrepareThumbnail treats as a missing picture.
  if (!::realpath(std::string(root).c_str(), buf)) {
    outside = false;
    return false;
  }
  std::string realRoot = buf;
  if (!::realpath(path.c_str(), buf)) {
    outside = false;
    return false;
  }
  std::string realPath = buf;
  // The trailing "/" keeps "/data" from matching "/database"; "/" already ends in one.
  if (realRoot != "/") realRoot += '/';
  // As with the text test, the resolved picture must be strictly longer than the resolved root, so
  // a link to the root itself is refused.
  if (realPath.size() <= realRoot.size() || realPath.compare(0, realRoot.size(), realRoot) != 0)
    return false;
  real = std::move(realPath);
  outside = false;
  return true;
}

bool MakeThumbnailFolder(const std::string& pageFolder, std::string_view thumbnailPath) {
  std::string dir = pageFolder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  size_t i = 0;
  while (i < thumbnailPath.size()) {
    size_t j = thumbnailPath.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = thumbnailPath.size();
    const std::string_view part = thumbnailPath.substr(i, j - i);
    i = j + 1;
    // Empty and "." levels are skipped, so "pics//sub/" and "pics/./sub" make the same folders.
    if (part.empty() || part == ".") continue;
    dir.append(part);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) {
      // EEXIST is accepted because the folder may appear between lstat and mkdir; the second lstat
      // then checks what is there.
      if (errno != ENOENT || (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)) return false;
      if (::lstat(dir.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;  // a link, even to a folder, is not followed
    dir += '/';
  }
  return true;
}

TThumbSource TThumbSource::Of(const TEObj& entry) {
  TThumbSource s;
  s.fullPath = entry.FullPath();
  s.kind = entry.Kind;
  s.iconIndex = entry.IconIndex;
  // The record is copied, so drawing on the copy never touches the entry's own record.
  if (entry.ImageInfo) s.info = std::make_unique<TImageRec>(*entry.ImageInfo);
  return s;
}

bool TThumbSource::SameAs(const TEObj& e) const {
  // readPath, unreadable and file are not compared: only what was copied from the entry.
  if (e.Kind != kind || e.IconIndex != iconIndex || bool(e.ImageInfo) != bool(info)) return false;
  if (info) {
    const TImageRec &a = *info, &b = *e.ImageInfo;
    if (a.ImageType != b.ImageType || a.Width != b.Width || a.Height != b.Height ||
        a.Palette != b.Palette || a.BitsPerPixel != b.BitsPerPixel || a.Grey != b.Grey ||
        a.TypeText != b.TypeText)
      return false;
  }
  return e.FullPath() == fullPath;
}

void DrawThumbnailOf(TThumbSource& src, TRect& r, TBitmap& canvas, int mode, TColor colour,
                     bool keep, bool background, bool border, int d,
                     const TThumbnailSettings& settings, const MessageTable& messages,
                     ErrorLog& log) {
  if (background) FillRect(canvas, r, colour);
  if (border) {
    // Highlight along the top and left one pixel in, black along the right and bottom edges,
    // shadow one pixel inside those.
    DrawLine(canvas, r.Right - 2, r.Top + 1, r.Left + 1, r.Top + 1, kHighlight);
    DrawLine(canvas, r.Left + 1, r.Top + 1, r.Left + 1, r.Bottom - 1, kHighlight);
    DrawLine(canvas, r.Right, r.Top, r.Right, r.Bottom, kBlack);
    DrawLine(canvas, r.Right, r.Bottom, r.Left, r.Bottom, kBlack);
    DrawLine(canvas, r.Right - 1, r.Top + 1, r.Right - 1, r.Bottom - 1, kShadow);
    DrawLine(canvas, r.Right - 1, r.Bottom - 1, r.Left + 1, r.Bottom - 1, kShadow);
    // The inner box starts d + 1 in from left and top and d in from right and bottom: a box 0..100
    // with d 4 becomes 5..96.
    r = {r.Left + d + 1, r.Top + d + 1, r.Right - d, r.Bottom - d};
  }
  // The room the picture has, measured after any border.
  const int A = r.Width(), B = r.Height();
  // Transparent parts of pictures and the icons' surroundings show what lies beneath:
  // the background colour, or what the canvas already holds there.
  TColor beneath = colour;
  // Sampled at the inner box's top-left corner, clamped into the canvas.
  if (!background && !canvas.Empty())
    beneath = canvas.Pixel(std::clamp(r.Left, 0, canvas.Width() - 1),
                           std::clamp(r.Top, 0, canvas.Height() - 1));

  TBitmap work;
  if (IsPictureKind(src.kind)) {
    TDecodeOptions o;
    o.matte = beneath;
    o.fitWidth = A;
    o.fitHeight = B;
    if (src.kind == TEntryKind::kJpegPicture) {
      uint32_t w = src.info ? src.info->Width : 0, h = src.info ? src.info->Height : 0;
      // The record's size is used when known, else the file header is read; when neither gives
      // one, w or h stays 0 and JpegScaleDenom gives 1.
      if ((w == 0 || h == 0) && !src.unreadable) {  // no header information: ask the decoder
        int jw = 0, jh = 0;
        if (ReadJpegSize(src.readPath.empty() ? src.fullPath : src.readPath, jw, jh)) {
          w = uint32_t(jw);
          h = uint32_t(jh);
        }
      }
      o.jpegScaleDenom = JpegScaleDenom(w, h, A, B);
      o.jpegFast = settings.jpegPerformance == 1;
      o.jpegGrey = settings.jpegGrey;
    }
    // The report carries the entry's path, not the resolved one decoded.
    if (src.unreadable || !DecodePicture(src.readPath.empty() ? src.fullPath : src.readPath, o, work))
      log.Report(messages, "SImageError", src.fullPath);
  } else {
    if (!src.info) src.info = std::make_unique<TImageRec>();
    src.info->Palette = true;
    // A 32-pixel icon when the box exceeds 16 pixels either way, else 16.
    const int size = (A > 16 || B > 16) ? 32 : 16;
    work = MakeIconImage(src.iconIndex, size, beneath);
    src.info->Width = uint32_t(size);
    src.info->Height = uint32_t(size);
    src.info->BitsPerPixel = 8;
    // With nothing around it, r shrinks to the icon's size at the origin, which PrepareThumbnail
    // then crops to.
    if (!background && !border && !keep && !settings.zoomImage) r = {0, 0, size, size};
  }
  // Nothing decoded: the box keeps its background and border.
  if (work.Empty()) return;

  // A picture that fits is drawn at its own size unless ZoomImage is on; r is not changed on this
  // path.
  if (!settings.zoomImage && work.Width() <= A && work.Height() <= B) {
    if (background)
      DrawBitmap(canvas, (r.Right - work.Width()) / 2, (r.Bottom - work.Height()) / 2, work);
    else
      DrawBitmap(canvas, 0, 0, work);
    return;
  }
  r = FitRect(r, work.Width(), work.Height());
  // A very thin picture keeps at least one pixel across (its thumbnail is never empty).
  if (r.Width() == 0 && A > 0) r.Right = r.Left + 1;
  if (r.Height() == 0 && B > 0) r.Bottom = r.Top + 1;
  if (!background && !border && !keep) r = {0, 0, r.Width(), r.Height()};
  // Still empty only when the inner box had no width or height at all.
  if (r.Width() <= 0 || r.Height() <= 0) return;
  // Any mode other than 0 stretches; a failed resample draws nothing.
  if (mode == 0) {
    TBitmap scaled;
    if (ResampleLanczos3(work, r.Width(), r.Height(), scaled)) DrawBitmap(canvas, r.Left, r.Top, scaled);
  } else {
    StretchDraw(canvas, r, work);
  }
}

void DrawThumbnail(TEObj& entry, TRect& r, TBitmap& canvas, int mode, TColor colour, bool keep,
                   bool background, bool border, int width, const TThumbnailSettings& settings,
                   const MessageTable& messages, ErrorLog& log) {
  TThumbSource src = TThumbSource::Of(entry);
  DrawThumbnailOf(src, r, canvas, mode, colour, keep, background, border, width, settings,
                  messages, log);
  // Only an icon's record is handed back; a picture entry keeps its own record, and the copy is
  // discarded.
  if (!IsPictureKind(entry.Kind)) entry.ImageInfo = std::move(src.info);
}

TThumbOutcome PrepareThumbnail(TThumbSource src, const std::string& pageFolder,
                               const std::string& rootCaption, int width, int height,
                               const TThumbnailSettings& settings, const MessageTable& messages) {
  TThumbOutcome out;
  TCollectingLog log(out.messages);
  const std::string relative =
      !src.file.empty() ? src.file
                        : PlainThumbnailFile(src.kind, src.iconIndex, src.info.get(), src.fullPath,
                                             rootCaption, settings);
  enum { kJpg, kPng, kGif } format;
  const std::string_view ext = ThumbnailExtension(src.kind, src.info.get(), settings);
  // The format comes from the same function that named the file, so contents and extension agree.
  format = ext == ".jpg" ? kJpg : ext == ".gif" ? kGif : kPng;
  out.file = pageFolder + relative;
  out.pageFolder = pageFolder;
  out.relative = relative;
  // Only pictures have an owner; icons share files, so their empty owner lets one icon thumbnail
  // overwrite another.
  if (IsPictureKind(src.kind)) out.owner = src.fullPath;
  out.convertSpaces = settings.convertSpaces;
  AppendAddress(out.address, GuardRelativeAddress(relative), settings.convertSpaces);

  // A picture is read only when it lies inside the start directory: a catalogue file
  // may name any path, and its thumbnail would publish that file.
  if (IsPictureKind(src.kind)) {
    bool outside = false;
    // PictureLiesBelow fills readPath with the resolved path when it says yes.
    if (!PictureLiesBelow(src.fullPath, rootCaption, src.readPath, outside)) {
      if (outside) {
        log.Report(messages, "SThumbnailOutside", src.fullPath);
        // Refused: nothing is drawn or encoded, and the box size is returned unchanged.
        out.refused = true;
        out.width = width;
        out.height = height;
        out.info = std::move(src.info);
        return out;
      }
      // Missing: still drawn (background and border) and reported by DrawThumbnailOf as an image
      // error.
      src.unreadable = true;  // missing: drawn as a picture that cannot be read
    }
    // Empty for a missing picture, since PictureLiesBelow clears it, so CommitThumbnail finds no
    // source to compare.
    out.source = src.readPath;
  }

  TBitmap bmp;
  // On failure encoded stays false, which CommitThumbnail reports as a failed write.
  if (!bmp.Allocate(width, height, TPixelFormat::kRgb24)) {
    out.width = width;
    out.height = height;
    out.info = std::move(src.info);
    return out;  // a box no bitmap can hold: reported as a failed write
  }
  // Filled first so every pixel the drawing leaves alone has a defined colour.
  FillRect(bmp, {0, 0, width, height}, kUnpainted);
  TRect r{0, 0, width, height};
  DrawThumbnailOf(src, r, bmp, settings.resampling, settings.backgroundColour, false,
                  settings.background, settings.border, settings.borderWidth, settings, messages,
                  log);
  // Without frame or fill r was moved to the origin, so its right and bottom are the picture's
  // size.
  if (!settings.border && !settings.background) bmp.Crop(r.Right, r.Bottom);
  out.width = bmp.Width();
  out.height = bmp.Height();
  switch (format) {
    case kGif: {
      TGifSaveOptions g;
      g.interlaced = settings.gifInterlaced;
      g.transparent = settings.gifTransparent;
      // The transparent colour is the finished bitmap's top-left pixel when the option is on.
      g.transparentColor = settings.useUpperLeftCorner && !bmp.Empty() ? bmp.Pixel(0, 0)
                                                                       : settings.gifTransparentColour;
      // Every format carries the mark, which MayReplaceWithThumbnail finds in later runs.
      g.comment = kThumbnailMark;
      out.encoded = EncodeGif(bmp, g, out.bytes);
      break;
    }
    case kJpg: {
      TJpegSaveOptions j;
      j.quality = settings.jpegQuality;
      j.progressive = settings.jpegProgressive;
      j.grey = settings.jpegGrey;
      j.comment = kThumbnailMark;
      out.encoded = EncodeJpeg(bmp, j, out.bytes);
      break;
    }
    case kPng:
      // Drawing has already marked an icon's record as palette, so icon PNGs are written with a
      // palette.
      out.encoded = EncodePng(bmp, src.info && src.info->Palette, out.bytes, kThumbnailMark);
      break;
  }
  // Handed on so CommitThumbnail can give an icon entry its record.
  out.info = std::move(src.info);
  return out;
}

std::string CommitThumbnail(TEObj& entry, TThumbOutcome& outcome, int& width, int& height,
                            const MessageTable& messages, ErrorLog& log, TThumbRunState* state) {
  // Reports from preparation appear first, in the order they were made.
  for (const std::string& m : outcome.messages) log.WriteErrorLog(m);
  if (!IsPictureKind(entry.Kind)) entry.ImageInfo = std::move(outcome.info);
  // Set even when the thumbnail is refused or cannot be written.
  width = outcome.width;
  height = outcome.height;
  // A refused picture still yields the planned address, though no file is written.
  if (outcome.refused) return outcome.address;
  TThumbRunState own;
  // Without shared state a local one is used, so once-only reports and owners cover this call
  // alone.
  TThumbRunState& run = state ? *state : own;
  auto once = [&](std::string_view key, const std::string& arg) {
    // Keyed by message name and argument joined by a newline, so each pair is reported once a run.
    if (run.reported.insert(std::string(key) + '\n' + arg).second) log.Report(messages, key, arg);
  };
  auto fail = [&](const std::string& file) {
    // Unlike the once-only reports, every failure is reported.
    log.Report(messages, "SFileAccessError", file);
    run.failed = true;
    return outcome.address;
  };
  // The folders between the page folder and the file are never links: writing through
  // one would put the thumbnail anywhere.
  for (size_t at = outcome.relative.find('/'); at != std::string::npos;
       at = outcome.relative.find('/', at + 1)) {
    // Each folder up to a "/" of the relative path: "pics/sub/tn_a.gif" checks pageFolder + "pics"
    // and pageFolder + "pics/sub". A folder that does not exist passes.
    const std::string folder = outcome.pageFolder + outcome.relative.substr(0, at);
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      once("SThumbnailFolderLink", folder);
      run.failed = true;
      return outcome.address;
    }
  }
  if (!outcome.encoded) return fail(outcome.file);
  // Never the picture itself, and never a file the program did not write.
  struct stat source;
  // stat follows links, so device and inode identify the file the picture really is.
  const bool haveSource = !outcome.source.empty() && ::stat(outcome.source.c_str(), &source) == 0;
  auto isSource = [&](const std::string& file) {
    struct stat st;
    return haveSource && ::stat(file.c_str(), &st) == 0 && st.st_dev == source.st_dev &&
           st.st_ino == source.st_ino;
  };
  // A picture that is itself a thumbnail of ours (thumbnails kept beside the pictures
  // without a prefix, scanned again) is its own thumbnail: another copy of it would
  // only be scanned in turn at the next run.
  if (isSource(outcome.file) && MayReplaceWithThumbnail(outcome.file)) return outcome.address;
  // A file this run wrote holds another picture's thumbnail when its owner differs.
  auto mayReplace = [&](const std::string& file) {
    const auto it = run.owners.find(file);
    // A file this run wrote may be overwritten only for the same owner; a file unknown to the run
    // is judged by its mark.
    if (it != run.owners.end() && it->second != outcome.owner) return false;
    return MayReplaceWithThumbnail(file);
  };
  const std::string file = ChooseThumbnailFile(outcome.file, mayReplace, isSource);
  if (file.empty()) return fail(outcome.file);
  // The wanted file was in the way and a numbered name was taken instead.
  if (file != outcome.file) {
    // A file of others in the way is reported; another picture's thumbnail is not.
    if (isSource(outcome.file) || !MayReplaceWithThumbnail(outcome.file))
      once("SThumbnailRenamed", outcome.file);
    // Every candidate extends the wanted path, which starts with the page folder, so cutting its
    // length leaves the new relative name.
    outcome.relative = file.substr(outcome.pageFolder.size());
    outcome.file = file;
    std::string address;
    AppendAddress(address, GuardRelativeAddress(outcome.relative), outcome.convertSpaces);
    outcome.address = std::move(address);
  }
  // Written whole under another name and moved into place, without following links and without
  // syncing to disk.
  if (!ReplaceFileAtomically(outcome.file, outcome.bytes, /*durable=*/false, /*followLinks=*/false))
    return fail(outcome.file);
  // emplace keeps an existing owner; mayReplace has only let through a file of the same owner or
  // one not yet in the map.
  run.owners.emplace(outcome.file, outcome.owner);
  return outcome.address;
}

std::string CreateThumbnail(TEObj& entry, const std::string& pageFolder,
                            const std::string& rootCaption, int& width, int& height,
                            const TThumbnailSettings& settings, const MessageTable& messages,
                            ErrorLog& log, TThumbRunState* state) {
  // The entry is copied first; drawing and committing both run on the calling thread.
  TThumbOutcome outcome = PrepareThumbnail(TThumbSource::Of(entry), pageFolder, rootCaption, width,
                                           height, settings, messages);
  return CommitThumbnail(entry, outcome, width, height, messages, log, state);
}

}  // namespace folidex
