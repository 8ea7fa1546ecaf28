// What an entry is, as its information search found it, and where its description came
// from.
#pragma once

#include <cstdint>
#include <string_view>

namespace folidex {

/// The kind of an entry. The numbers are the ones catalogue files store: never renumber.
enum class TEntryKind : int32_t {
  kNone = 0,            ///< nothing special found (every directory, most files)
  kJpegPicture = 1,     ///< a picture whose header says JPEG
  kBmpPicture = 2,      ///< a picture whose header says BMP
  kPicture = 3,         ///< a picture of any other format
  kAudio = 4,           ///< an MP3 (or a tagged audio file): MPEGInfo may be set
  kZipArchive = 5,
  kArjArchive = 6,
  kRarArchive = 7,
  kWebPage = 8,         ///< an HTML page whose title is the description
  kInternetShortcut = 9,  ///< a .url file whose target is the description
};

/// Kinds whose entry was measured by a picture header reader (width, height, colours).
constexpr bool IsPicture(TEntryKind kind) {
  return kind == TEntryKind::kJpegPicture || kind == TEntryKind::kBmpPicture ||
         kind == TEntryKind::kPicture;
}
/// Kinds of archives whose description comes out of the archive.
constexpr bool IsArchive(TEntryKind kind) {
  return kind == TEntryKind::kZipArchive || kind == TEntryKind::kArjArchive ||
         kind == TEntryKind::kRarArchive;
}
/// The number a catalogue file stores for kind.
constexpr int32_t KindNumber(TEntryKind kind) { return static_cast<int32_t>(kind); }
/// The kind a catalogue file's number stands for (a number this program does not know
/// stays as it is, so a file written by a newer program keeps it when saved again).
constexpr TEntryKind KindFromNumber(int32_t number) { return static_cast<TEntryKind>(number); }
/// The kind a picture header reader's image type gives (0 unknown, 1 JPEG, 2 BMP,
/// 3 any other picture: the numbers coincide).
constexpr TEntryKind KindOfImageType(int32_t imageType) { return static_cast<TEntryKind>(imageType); }

// Information sources: the text an entry's InfoSource holds names where its description
// came from. The description files' names are their own sources (as the file name was
// asked for; a file found under another spelling keeps the spelling found).

/// The DOS description file of a folder: one line per file.
inline constexpr std::string_view kDescriptIonName = "descript.ion";
/// The mailbox file list of a folder: one entry per file, continuation lines indented.
inline constexpr std::string_view kFilesBbsName = "files.bbs";
/// The description file inside an archive or a folder.
inline constexpr std::string_view kFileIdDizName = "file_id.diz";
/// A picture header reader measured the file.
inline constexpr std::string_view kSourcePicture = "PiC-iNfO";
/// The description is an HTML page's title.
inline constexpr std::string_view kSourceWebPage = "html-iNfO";
/// The description is an Internet shortcut's target.
inline constexpr std::string_view kSourceShortcut = "URL";
/// The description and MPEGInfo come from an audio file's tag.
inline constexpr std::string_view kSourceAudioTag = "mp3-iNfO";

}  // namespace folidex
