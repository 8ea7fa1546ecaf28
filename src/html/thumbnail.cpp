// Thumbnails: drawing, naming and saving.
#include "html/thumbnail.h"

#include <algorithm>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/write_fault.h"
#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/error_log.h"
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
  explicit TCollectingLog(std::vector<std::string>& lines) : lines_(lines) {}
  void WriteErrorLog(const std::string& message) override { lines_.push_back(message); }

 private:
  std::vector<std::string>& lines_;
};

// x / d rounded to the nearest integer, halves to even (x, d > 0).
uint64_t DivRoundHalfEven(uint64_t x, uint64_t d) {
  uint64_t q = x / d, r = x % d;
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return q;
}

bool IsPictureKind(TEntryKind kind) { return IsPicture(kind); }

}  // namespace

TThumbnailSettings ThumbnailSettingsOf(const OptionSet& o, const GeneralSettings& g) {
  TThumbnailSettings s;
  s.borderWidth = o.PictureBorder;
  s.border = o.NoBorder;
  s.background = o.NoBackground;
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
  s.paletteAsGif = g.SavePaletteImagesAs == 1 && g.SaveAsGIFAvailable;
  s.highColourAsPng = g.SaveHighColorImagesAs == 1;
  s.convertSpaces = g.ConvertSpaces;
  return s;
}

int MulDiv(int x, int y, int z) {
  if (z == 0) return -1;
  const int64_t p = int64_t(x) * y;
  const int64_t a = std::llabs(p), b = std::llabs(int64_t(z));
  const int64_t q = (a + b / 2) / b;
  return int(((p < 0) != (z < 0)) ? -q : q);
}

TRect FitRect(TRect box, int w, int h) {
  if (w <= 0 || h <= 0) return box;
  const int bw = box.Width(), bh = box.Height();
  int left, top, width, height;
  if (MulDiv(100, w, h) < MulDiv(100, bw, bh)) {
    width = MulDiv(bh, w, h);
    height = bh;
    left = (bw - width) / 2;
    top = 0;
  } else {
    height = MulDiv(bw, h, w);
    width = bw;
    top = (bh - height) / 2;
    left = 0;
  }
  return {box.Left + left, box.Top + top, box.Left + left + width, box.Top + top + height};
}

int JpegScaleDenom(uint32_t width, uint32_t height, int a, int b) {
  if (a <= 0 || b <= 0 || width == 0 || height == 0) return 1;
  const uint64_t s = std::min(DivRoundHalfEven(100 * uint64_t(height), uint64_t(b)),
                              DivRoundHalfEven(100 * uint64_t(width), uint64_t(a)));
  if (s < 200) return 1;
  if (s < 400) return 2;
  if (s < 800) return 4;
  return 8;
}

std::string GetThumbnailName(const TEObj& entry, std::string_view pathBelowRoot,
                             const TThumbnailSettings& settings) {
  std::string name = settings.thumbnailPath;
  for (char& ch : name)
    if (ch == '\\') ch = '/';
  if (!name.empty() && name.back() != '/') name += '/';
  name += settings.thumbnailPrefix;
  if (!IsPictureKind(entry.Kind)) return name + std::to_string(entry.IconIndex);
  std::string p = AsciiLower(Utf8Left(pathBelowRoot.empty() ? pathBelowRoot : pathBelowRoot.substr(1), 255));
  for (char& ch : p)
    if (ch == '\\' || ch == '/' || ch == ' ') ch = '_';
  const size_t dot = p.rfind('.');
  if (dot != std::string::npos) p.erase(dot);
  return name + p;
}

TThumbSource TThumbSource::Of(const TEObj& entry) {
  TThumbSource s;
  s.fullPath = entry.FullPath();
  s.kind = entry.Kind;
  s.iconIndex = entry.IconIndex;
  if (entry.ImageInfo) s.info = std::make_unique<TImageRec>(*entry.ImageInfo);
  return s;
}

bool TThumbSource::SameAs(const TEObj& e) const {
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
    DrawLine(canvas, r.Right - 2, r.Top + 1, r.Left + 1, r.Top + 1, kHighlight);
    DrawLine(canvas, r.Left + 1, r.Top + 1, r.Left + 1, r.Bottom - 1, kHighlight);
    DrawLine(canvas, r.Right, r.Top, r.Right, r.Bottom, kBlack);
    DrawLine(canvas, r.Right, r.Bottom, r.Left, r.Bottom, kBlack);
    DrawLine(canvas, r.Right - 1, r.Top + 1, r.Right - 1, r.Bottom - 1, kShadow);
    DrawLine(canvas, r.Right - 1, r.Bottom - 1, r.Left + 1, r.Bottom - 1, kShadow);
    r = {r.Left + d + 1, r.Top + d + 1, r.Right - d, r.Bottom - d};
  }
  const int A = r.Width(), B = r.Height();
  // Transparent parts of pictures and the icons' surroundings show what lies beneath:
  // the background colour, or what the canvas already holds there.
  TColor beneath = colour;
  if (!background && !canvas.Empty())
    beneath = canvas.Pixel(std::clamp(r.Left, 0, canvas.Width() - 1),
                           std::clamp(r.Top, 0, canvas.Height() - 1));

  TBitmap work;
  if (IsPictureKind(src.kind)) {
    TDecodeOptions o;
    o.matte = beneath;
    if (src.kind == TEntryKind::kJpegPicture) {
      uint32_t w = src.info ? src.info->Width : 0, h = src.info ? src.info->Height : 0;
      if (w == 0 || h == 0) {  // no header information: ask the decoder
        int jw = 0, jh = 0;
        if (ReadJpegSize(src.fullPath, jw, jh)) {
          w = uint32_t(jw);
          h = uint32_t(jh);
        }
      }
      o.jpegScaleDenom = JpegScaleDenom(w, h, A, B);
      o.jpegFast = settings.jpegPerformance == 1;
      o.jpegGrey = settings.jpegGrey;
    }
    if (!DecodePicture(src.fullPath, o, work)) log.Report(messages, "SImageError", src.fullPath);
  } else {
    if (!src.info) src.info = std::make_unique<TImageRec>();
    src.info->Palette = true;
    const int size = (A > 16 || B > 16) ? 32 : 16;
    work = MakeIconImage(src.iconIndex, size, beneath);
    src.info->Width = uint32_t(size);
    src.info->Height = uint32_t(size);
    src.info->BitsPerPixel = 8;
    if (!background && !border && !keep && !settings.zoomImage) r = {0, 0, size, size};
  }
  // Nothing decoded: the box keeps its background and border.
  if (work.Empty()) return;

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
  if (r.Width() <= 0 || r.Height() <= 0) return;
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
  if (!IsPictureKind(entry.Kind)) entry.ImageInfo = std::move(src.info);
}

TThumbOutcome PrepareThumbnail(TThumbSource src, const std::string& pageFolder,
                               const std::string& rootCaption, int width, int height,
                               const TThumbnailSettings& settings, const MessageTable& messages) {
  TThumbOutcome out;
  TCollectingLog log(out.messages);
  // The path below the start directory, starting with a separator.
  std::string below = src.fullPath.size() > rootCaption.size()
                          ? src.fullPath.substr(rootCaption.size())
                          : std::string();
  if (!below.empty() && below.front() != '/' && below.front() != '\\') below.insert(0, 1, '/');
  TEObj naming;
  naming.Kind = src.kind;
  naming.IconIndex = src.iconIndex;
  const std::string name = GetThumbnailName(naming, below, settings);

  enum { kJpg, kPng, kGif } format;
  if (src.info && !src.info->Palette)
    format = settings.highColourAsPng ? kPng : kJpg;
  else
    format = settings.paletteAsGif ? kGif : kPng;
  static const char* const kExt[] = {".jpg", ".png", ".gif"};
  const std::string relative = name + kExt[format];
  out.file = pageFolder + relative;
  AppendAddress(out.address, GuardRelativeAddress(relative), settings.convertSpaces);

  TBitmap bmp;
  if (!bmp.Allocate(width, height, TPixelFormat::kRgb24)) {
    out.width = width;
    out.height = height;
    out.info = std::move(src.info);
    return out;  // a box no bitmap can hold: reported as a failed write
  }
  FillRect(bmp, {0, 0, width, height}, kUnpainted);
  TRect r{0, 0, width, height};
  DrawThumbnailOf(src, r, bmp, settings.resampling, settings.backgroundColour, false,
                  settings.background, settings.border, settings.borderWidth, settings, messages,
                  log);
  if (!settings.border && !settings.background) bmp.Crop(r.Right, r.Bottom);
  out.width = bmp.Width();
  out.height = bmp.Height();
  switch (format) {
    case kGif: {
      TGifSaveOptions g;
      g.interlaced = settings.gifInterlaced;
      g.transparent = settings.gifTransparent;
      g.transparentColor = settings.useUpperLeftCorner && !bmp.Empty() ? bmp.Pixel(0, 0)
                                                                       : settings.gifTransparentColour;
      out.encoded = EncodeGif(bmp, g, out.bytes);
      break;
    }
    case kJpg: {
      TJpegSaveOptions j;
      j.quality = settings.jpegQuality;
      j.progressive = settings.jpegProgressive;
      j.grey = settings.jpegGrey;
      out.encoded = EncodeJpeg(bmp, j, out.bytes);
      break;
    }
    case kPng:
      out.encoded = EncodePng(bmp, src.info && src.info->Palette, out.bytes);
      break;
  }
  out.info = std::move(src.info);
  return out;
}

std::string CommitThumbnail(TEObj& entry, TThumbOutcome& outcome, int& width, int& height,
                            const MessageTable& messages, ErrorLog& log) {
  for (const std::string& m : outcome.messages) log.WriteErrorLog(m);
  if (!IsPictureKind(entry.Kind)) entry.ImageInfo = std::move(outcome.info);
  if (!outcome.encoded ||
      !ReplaceFileAtomically(outcome.file, outcome.bytes, /*durable=*/false, /*followLinks=*/false))
    log.Report(messages, "SFileAccessError", outcome.file);
  width = outcome.width;
  height = outcome.height;
  return outcome.address;
}

std::string CreateThumbnail(TEObj& entry, const std::string& pageFolder,
                            const std::string& rootCaption, int& width, int& height,
                            const TThumbnailSettings& settings, const MessageTable& messages,
                            ErrorLog& log) {
  TThumbOutcome outcome = PrepareThumbnail(TThumbSource::Of(entry), pageFolder, rootCaption, width,
                                           height, settings, messages);
  return CommitThumbnail(entry, outcome, width, height, messages, log);
}

}  // namespace folidex
