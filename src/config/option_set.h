// The per-catalogue options of one named option set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folidex {

/// Every field is named by its key in the settings file; defaults are those taken when
/// the key is missing. Fields are in the order they are stored.
struct OptionSet {
  std::string Header = "Index of";
  std::string ReplaceChar = ".";  ///< one character, UTF-8
  int32_t Searchdepth = 2;
  std::string FileExtension = "txt";
  std::string PrevNextStart = "<a href=\"<%prev%>\">&lt;-- previous</a>";
  std::string PrevNextSeperator = "|";
  std::string PrevNextEnd = "<a href=\"<%next%>\">next --&gt;</a>";
  std::string HTMLLayout = "default.html";
  std::string OneFileLayout = "default.html";
  std::string PrevNextLayout = "default.html";
  std::string RootLayout = "default.html";
  std::string OtherLayout = "default.html";
  int32_t PictureXRes = 32;         ///< key "Picture-X-Res"
  int32_t PictureYRes = 32;         ///< key "Picture-Y-Res"
  int32_t PictureBorder = 4;        ///< key "Picture-Border"
  int32_t JPEGPerformance = 0;      ///< key "JPEG.Performance"
  int32_t JPEGCompressionQuality = 80;  ///< key "JPEG.CompressionQuality"
  int32_t GIFTransparentColor = 0;  ///< key "GIF.TransparentColor"
  int32_t RemoveNoLetterLinesCount = 5;
  int32_t EntriesPerPage = 20;
  int32_t MinimalFileSize = 0;      ///< KB
  int32_t ThumbnailBackground = 0;
  int32_t Resampling = 0;
  int32_t ItemOrder = 6;
  bool JPEGProgressiveEncoding = false;  ///< key "JPEG.ProgressiveEncoding"
  bool JPEGGrayscale = false;            ///< key "JPEG.Grayscale"
  bool GIFInterlaced = false;            ///< key "GIF.Interlaced"
  bool GIFTransparent = true;            ///< key "GIF.Transparent"
  bool OnlyDirs = true;
  bool Description = true;
  bool ReplaceANSI = false;  ///< stored default true, but loading lets DeleteANSI win
  bool RemoveBlankLines = true;          ///< key "Remove Blank Lines"
  bool DeleteANSI = true;
  bool RemoveNoLetterLines = true;
  bool FileNameSearch = false;
  bool UseUpperLeftCorner = true;
  bool NoBorder = false;
  bool NoBackground = false;
  bool OnePage = true;
  bool LimitedEntriesPerPage = false;
  bool OnePagePerDir = false;
  bool CreateShortNames = false;
  std::vector<std::string> SearchDescription;
  std::vector<std::string> LinkFiles;
  std::vector<std::string> Searchfiles;
  /// Descriptions are written into pages as HTML (not escaped). Off by default.
  bool RawHTMLDescriptions = false;
};

}  // namespace folidex
