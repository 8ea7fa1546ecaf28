// The program-wide settings of section General.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folidex {

/// One cover font: name, size in points, style flags and colour.
struct CoverFont {
  std::string Name = "Arial";
  int32_t Size = 12;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  /// 0xRRGGBB, stored as a decimal number under the key ending "FontColor".
  uint32_t Color = 0;
};

/// Keys of section General, in the order they are stored, with their defaults.
struct GeneralSettings {
  bool AutoCloseStatus = true;
  bool Logging = false;
  std::string LastPath;  ///< the user's home folder when the stored folder is missing
  int32_t Language = 9;
  bool AutoLanguage = true;
  bool AutoSave = true;
  bool StandardBrowser = true;  ///< key "Standard-Browser"
  bool OEMConversion = false;
  bool HideDescriptIon = true;  ///< key "HideDescript.ion"
  std::string ThumbnailPath = "pics";
  std::string ThumbnailPrefix = "tn_";
  std::string HTMLEditor;
  int32_t ActivePage = 0;
  bool Dir2Head = true;
  bool CheckForUpdates = true;
  bool ConvertSpaces = true;
  int32_t SavePaletteImagesAs = 0;
  int32_t SaveHighColorImagesAs = 0;
  bool ZoomImage = false;
  bool SearchDescriptions = true;
  std::vector<std::string> Path;
  int32_t SizeFormat = 0;
  std::vector<std::string> ExcludeFiles;
  std::vector<std::string> ExcludeDirs;
  int32_t XPos = 0, YPos = 0, Width = 640, Height = 480;  ///< keys "X-Pos", "Y-Pos", ...
  bool Maximized = false;
  std::string ARJ;
  std::string UserArchiver;
  std::string UserArchiverExtension;
  std::string UserArchiverParams;
  /// Tags and stream data of FLAC, Ogg, Opus and MP4 files, and of MP3 files that have
  /// only an ID3v2 tag, read through the tag library.
  bool ReadModernTags = true;
  std::string Browser;
  int32_t PrintColumns = 3;
  int32_t PrintSpace = 30;
  bool PrintViewSize = true;
  bool PrintViewDate = true;
  bool PrintViewTime = true;
  /// Headlines, Text, Title, Info, Label1, Label2.
  CoverFont PrintFonts[6];
  bool SaveAsGIFAvailable = false;  ///< read only, never written
  std::string OEMCodePage = "CP437";
  std::string ANSICodePage = "CP1252";
  std::string Homepage = "http://www.folidex.example/";
};

}  // namespace folidex
