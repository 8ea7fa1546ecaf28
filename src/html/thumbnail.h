// Thumbnails: fitting a picture into a box, drawing a picture or an icon with border
// and background, naming the thumbnail file and saving it as JPEG, PNG or GIF.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/entry.h"
#include "html/raster.h"

namespace folidex {

struct OptionSet;
struct GeneralSettings;
class MessageTable;
class ErrorLog;

/// Everything thumbnails read from the option set and the general settings.
struct TThumbnailSettings {
  int borderWidth = 4;           ///< Picture-Border
  bool border = false;           ///< NoBorder (true: the border is drawn)
  bool background = false;       ///< NoBackground (true: the box is filled)
  TColor backgroundColour = 0;   ///< ThumbnailBackground
  int resampling = 0;            ///< 0 Lanczos-3, 1 fast stretching
  int jpegPerformance = 0;       ///< 0 best quality, 1 best speed
  int jpegQuality = 80;
  bool jpegProgressive = false;
  bool jpegGrey = false;
  bool gifInterlaced = false;
  bool gifTransparent = true;
  bool useUpperLeftCorner = true;
  TColor gifTransparentColour = 0;
  std::string thumbnailPath = "pics";
  std::string thumbnailPrefix = "tn_";
  bool zoomImage = false;
  bool paletteAsGif = false;     ///< SavePaletteImagesAs 1 where GIF is available
  bool highColourAsPng = false;  ///< SaveHighColorImagesAs 1
  bool convertSpaces = true;
};

/// The thumbnail settings of an option set and the general settings. Palette
/// thumbnails are GIF only when SavePaletteImagesAs is 1 and SaveAsGIFAvailable is on;
/// values outside the listed ones fall back to PNG (palette) and JPEG (other pictures).
TThumbnailSettings ThumbnailSettingsOf(const OptionSet& options, const GeneralSettings& general);

/// MulDiv(x, y, z): x * y / z rounded to the nearest integer, halves away from zero;
/// -1 when z is 0.
int MulDiv(int x, int y, int z);

/// The largest rectangle of the shape w x h centred in box; the box itself when w or h
/// is not positive.
TRect FitRect(TRect box, int w, int h);

/// The JPEG decoding scale (1, 2, 4 or 8, the denominator) for a picture of
/// width x height drawn into a space of a x b pixels: the coarsest scale at which the
/// decoded picture is still at least as large as the space.
int JpegScaleDenom(uint32_t width, uint32_t height, int a, int b);

/// The thumbnail's file name relative to the page folder, without extension, with "/"
/// separators: ThumbnailPath / ThumbnailPrefix + the icon number for an entry that is
/// no picture (Kind not 1, 2 or 3), else + the path below the start directory
/// (pathBelowRoot, starting with a separator) without its first character and without
/// the extension of its file name, separators and blanks made "_", every letter in
/// lower case. The part after ThumbnailPath never holds a separator or a NUL (those of
/// the prefix become "_" as well), so the file stays in the thumbnail folder. A part
/// longer than kMaxThumbnailOwnBytes keeps its first bytes (never cutting a character)
/// and ends in "~" and 16 hexadecimal digits of a hash of the whole part, as long page
/// names do: with its extension the file name is at most 200 bytes, so that it fits a
/// file system's 255 with the suffixes that make it unique ("~" and a hash, "_N") and
/// as the temporary file it is written under.
std::string GetThumbnailName(const TEObj& entry, std::string_view pathBelowRoot,
                             const TThumbnailSettings& settings);

/// Most bytes of a thumbnail's own name (prefix and picture part) before the extension.
inline constexpr size_t kMaxThumbnailOwnBytes = 196;

/// The extension of a thumbnail (".jpg", ".png" or ".gif"): an entry drawn as an icon is
/// always a palette picture (drawing it makes it one), a picture whose record says it
/// has no palette is a high-colour picture, any other picture a palette one.
std::string_view ThumbnailExtension(TEntryKind kind, const TImageRec* info,
                                    const TThumbnailSettings& settings);

/// The plain thumbnail file of an entry relative to the page folder: GetThumbnailName
/// of its path below rootCaption, and its extension.
std::string PlainThumbnailFile(TEntryKind kind, int32_t iconIndex, const TImageRec* info,
                               std::string_view fullPath, std::string_view rootCaption,
                               const TThumbnailSettings& settings);

/// The thumbnail files of one publishing run: each picture of the catalogue gets a file
/// of its own, while all entries drawn with the same icon share one. A picture keeps its
/// plain file (PlainThumbnailFile) when no other picture of the catalogue and no icon
/// has that file. Of pictures that share one, the picture the name stands for most
/// plainly keeps it (a path in lower case, ending in the thumbnail's extension; among
/// equals the path that sorts first byte by byte), and every other one gets "~" and 8
/// hexadecimal digits of a hash of its path below the start directory before the
/// extension. This is decided
/// from the whole catalogue at the first request, not from the order in which pages
/// ask, so the same catalogue gives the same names in every run and page mode.
/// Used on one thread only.
class TThumbnailNames {
 public:
  /// Without a catalogue every entry gets its plain file.
  TThumbnailNames() = default;
  TThumbnailNames(const DirNode* root, std::string rootCaption, TThumbnailSettings settings)
      : root_(root), rootCaption_(std::move(rootCaption)), settings_(std::move(settings)) {}

  /// The thumbnail file of an entry relative to the page folder, with its extension.
  std::string FileOf(TEntryKind kind, int32_t iconIndex, const TImageRec* info,
                     const std::string& fullPath);
  std::string FileOf(const TEObj& entry);
  /// Whether these are the names of the catalogue with this root caption.
  bool NamesCatalogue(std::string_view rootCaption) const {
    return root_ && rootCaption == rootCaption_;
  }

 private:
  void Build();

  const DirNode* root_ = nullptr;
  std::string rootCaption_;
  TThumbnailSettings settings_;
  bool built_ = false;
  std::unordered_map<std::string, std::string> renamed_;  ///< full path -> file
};

/// The path of fullPath below the start directory rootCaption, starting with a
/// separator, as GetThumbnailName takes it ("" when fullPath is not longer).
std::string ThumbnailPathBelowRoot(std::string_view fullPath, std::string_view rootCaption);

/// The text every thumbnail file carries in a comment (JPEG, GIF) or text chunk (PNG)
/// near its start: it tells the program's own thumbnails from the user's files.
inline constexpr std::string_view kThumbnailMark = "folidex thumbnail";

/// Whether the file at path may be replaced by a thumbnail: it does not exist, is
/// empty, or is a regular file that carries kThumbnailMark in its first bytes (a
/// thumbnail of an earlier run). Folders, links and every other file are not ours.
bool MayReplaceWithThumbnail(const std::string& path);

/// The file a thumbnail is written to: wanted (".../NAME.EXT") when mayReplace allows
/// it and it is not the source picture (isSource), else the first of NAME_2.EXT,
/// NAME_3.EXT ... that is neither. "" when none of the first thousand is free.
std::string ChooseThumbnailFile(const std::string& wanted,
                                const std::function<bool(const std::string&)>& mayReplace,
                                const std::function<bool(const std::string&)>& isSource);

/// Whether the picture at path lies inside the start directory start: by its text
/// (start, a separator, then names none of which is "." or "..", no NUL) and by its
/// real path, with every link resolved. real receives the resolved path of the picture
/// (the one to read) when the answer is yes. outside tells why a no is given: true when
/// the picture lies elsewhere, false when it cannot be resolved (it is missing).
bool PictureLiesBelow(const std::string& path, const std::string& start, std::string& real,
                      bool& outside);

/// Makes the thumbnail folder thumbnailPath below pageFolder (ends with a separator),
/// one level at a time, never through a symbolic link. False when a level is a link or
/// no folder, or cannot be made.
bool MakeThumbnailFolder(const std::string& pageFolder, std::string_view thumbnailPath);

/// What drawing a thumbnail reads of an entry, copied so that it can be drawn away
/// from the catalogue (on another thread).
struct TThumbSource {
  std::string fullPath;
  TEntryKind kind = TEntryKind::kNone;
  int32_t iconIndex = 0;
  std::unique_ptr<TImageRec> info;
  std::string readPath;  ///< the file to decode when not fullPath (its resolved path)
  bool unreadable = false;  ///< the picture is not read at all (reported as corrupt)
  /// The thumbnail file relative to the page folder, with its extension, as the run's
  /// TThumbnailNames give it; empty: the plain file.
  std::string file;

  static TThumbSource Of(const TEObj& entry);
  /// Whether entry still reads the same as this copy.
  bool SameAs(const TEObj& entry) const;
};

/// Draws the entry's picture (Kind 1 JPEG, 2 BMP, 3 other) or its icon into r of
/// canvas (a 24-bit bitmap of any size, e.g. a dialog's preview): fills r with colour
/// when background, draws the frame and shrinks r by width + 1 when border, fits the
/// picture into what is left (enlarging small ones only with ZoomImage), resamples it
/// with Lanczos-3 (mode 0) or stretches it (mode 1). r leaves as the rectangle the
/// picture took (moved to the origin when none of background, border and keep is on).
/// An icon entry gets a picture record (palette, icon size, 8 bits). A picture that
/// cannot be decoded is reported as SImageError with the entry's path and the drawing
/// goes on without it.
void DrawThumbnail(TEObj& entry, TRect& r, TBitmap& canvas, int mode, TColor colour, bool keep,
                   bool background, bool border, int width, const TThumbnailSettings& settings,
                   const MessageTable& messages, ErrorLog& log);
/// DrawThumbnail on a copy of an entry (the icon's picture record goes into source).
void DrawThumbnailOf(TThumbSource& source, TRect& r, TBitmap& canvas, int mode, TColor colour,
                     bool keep, bool background, bool border, int width,
                     const TThumbnailSettings& settings, const MessageTable& messages,
                     ErrorLog& log);

/// A thumbnail drawn and encoded but not yet written.
struct TThumbOutcome {
  std::string file;      ///< full path of the thumbnail file
  std::string pageFolder;
  std::string relative;  ///< file relative to pageFolder
  std::string address;   ///< relative to the page folder, encoded for an attribute
  std::string source;    ///< the picture's resolved path ("" for an icon)
  std::string owner;     ///< the picture's full path ("" for an icon: icons share files)
  bool refused = false;  ///< the picture lies outside the start directory: no file
  bool convertSpaces = true;
  int width = 0, height = 0;
  bool encoded = false;  ///< false: writing it must be reported as failed
  std::string bytes;
  std::vector<std::string> messages;  ///< reports made while drawing, in order
  std::unique_ptr<TImageRec> info;    ///< the source's picture record after drawing
};

/// Draws and encodes the thumbnail of source for a page in pageFolder (ends with a
/// separator) with the box width x height; nothing is written and nothing reported
/// yet. Safe to run on any thread.
TThumbOutcome PrepareThumbnail(TThumbSource source, const std::string& pageFolder,
                               const std::string& rootCaption, int width, int height,
                               const TThumbnailSettings& settings, const MessageTable& messages);

/// What the thumbnails of one run share: the reports made once a run, and whether a
/// thumbnail could not be written.
struct TThumbRunState {
  std::set<std::string> reported;  ///< renamed files and refused folders
  /// The files written so far and whose thumbnails they hold (TThumbOutcome::owner):
  /// a file of this run is never given to the thumbnail of another picture.
  std::unordered_map<std::string, std::string> owners;
  bool failed = false;
};

/// Finishes a prepared thumbnail of entry: writes its reports, gives an icon entry its
/// picture record, and writes the file whole or not at all. A file there that the
/// program did not write, and the source picture itself, are never replaced: the
/// thumbnail then gets another name (reported as SThumbnailRenamed); nor is a file this
/// run wrote for another picture (the thumbnail then gets another name silently). A thumbnail folder
/// that is a symbolic link is not written through (SThumbnailFolderLink). A failure is
/// reported as SFileAccessError with the file's path and marks state failed. Returns
/// the address the file got; width and height become the thumbnail's size.
std::string CommitThumbnail(TEObj& entry, TThumbOutcome& outcome, int& width, int& height,
                            const MessageTable& messages, ErrorLog& log,
                            TThumbRunState* state = nullptr);

/// Draws, saves and names the thumbnail of entry for a page in pageFolder: Prepare and
/// Commit in one. width and height come in as the box and leave as the thumbnail's size.
std::string CreateThumbnail(TEObj& entry, const std::string& pageFolder,
                            const std::string& rootCaption, int& width, int& height,
                            const TThumbnailSettings& settings, const MessageTable& messages,
                            ErrorLog& log, TThumbRunState* state = nullptr);

}  // namespace folidex
