// The media and archive steps of the information search: picture headers, MP3 and
// other music files (ID3v1, ID3v2 and FLAC by our own readers, Ogg, Opus and MP4
// through the tag library), and descriptions inside archives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/entry.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/entry_info.h"
#include "info/mpeg_info.h"

namespace folidex {

class TArchiveSearch;

/// Extensions of music files other than MP3 whose newer tags are read: flac, ogg, oga,
/// opus, m4a (lower case, no dot).
bool IsModernAudioExtension(std::string_view ext);

/// Fills data's tag fields (title, artist, album, year, comment, genre; at most 30
/// characters each, 4 for the year, "?" for an empty one) from the file's tag, and its
/// stream fields (play time, bit rate, sample rate, channel mode from the channel
/// count), as the tag library gives them. For an MP3 file only an ID3v2 tag at its
/// start is read, by our own reader (ReadId3v2Tags), and the frame-header fields other
/// than those stay; a FLAC file is read by our own reader (ReadFlacTags) unless it
/// carries ID3 tags; other kinds go to the tag library.
/// True when the file has a tag with at least one field filled.
bool ReadModernTags(const std::string& path, TMPEGData& data, bool isMp3);
/// The same for the file open as fd (the caller keeps and closes it); path names it.
bool ReadModernTags(int fd, const std::string& path, TMPEGData& data, bool isMp3);

/// The readers behind TInfoHooks. Settings, messages and log are read through the
/// references, which must outlive the object; so must the object the hooks made by
/// Hooks(). One thread at a time: the archive step reuses fixed names in the
/// temporary folder.
class TMediaReaders {
 public:
  TMediaReaders(const OptionSet& options, const GeneralSettings& general,
                const MessageTable& messages, ErrorLog& log, std::string tempFolder);
  ~TMediaReaders();

  /// ReadPicture, ReadMP3 and SearchArchiveInfo over this object.
  TInfoHooks Hooks();

  int ReadPicture(TEObj& entry);
  bool ReadMP3(TEObj& entry);
  /// The same for a file whose place the search already knows: one open (through
  /// the directory's descriptor when there is one) and one read of the file's head
  /// serve the header readers, the ID3v1 tag of a short file and the tag readers; a
  /// file the scan listed is not asked for its size again (TInfoFile::ListedSize).
  int ReadPicture(TEObj& entry, const TInfoFile& file);
  bool ReadMP3(TEObj& entry, const TInfoFile& file);
  bool SearchArchiveInfo(TEObj& entry);

  TArchiveSearch& Archives() { return *archives_; }

 private:
  const GeneralSettings& general_;
  const MessageTable& messages_;
  ErrorLog& log_;
  TCodePages pages_;
  std::unique_ptr<TArchiveSearch> archives_;
  std::string path_;  // scratch for the entry's path

  // Opens file for reading into fd_, size_ and head_/headLen_ (at most headSize bytes);
  // false (fd_ -1) when it cannot be opened or is no regular file.
  bool Open(const TInfoFile& file, size_t headSize);
  void Close();
  int fd_ = -1;
  uint64_t size_ = 0;
  size_t headLen_ = 0;
  uint8_t head_[kMpegSearchHeadSize];  // the first bytes of the open file
};

/// An information search with media readers of its own: what one search thread of a
/// scan searches with.
class TMediaInfoSearch : public EntryInfoSearch {
 public:
  TMediaInfoSearch(const OptionSet& options, const GeneralSettings& general,
                   const MessageTable& messages, ErrorLog& log, std::string tempFolder);

  TMediaReaders& Media() { return media_; }

  void BeginDirectory(const std::string& dirPath) override { search_.BeginDirectory(dirPath); }
  void BeginDirectory(const std::string& dirPath, const std::vector<std::string_view>& names) override {
    search_.BeginDirectory(dirPath, names);
  }
  void BeginDirectory(const std::string& dirPath, const std::vector<std::string_view>& names,
                      int dirFd) override {
    search_.BeginDirectory(dirPath, names, dirFd);
  }
  void Search(TEObj& entry) override { search_.Search(entry); }
  void EndDirectory() override { search_.EndDirectory(); }

 private:
  TMediaReaders media_;
  TEntryInfoSearch search_;
};

/// Makes the search objects of a scan's further search threads: each has media readers
/// of its own that take archive files out into a folder of its own inside tempFolder
/// (made when the object is), and beeps through `beep` (may be empty). The maker gives
/// null when there is no temporary folder or the folder cannot be made; the scan then
/// searches with fewer threads. The references must outlive the objects made.
std::function<std::unique_ptr<EntryInfoSearch>()> MediaSearchMaker(
    const OptionSet& options, const GeneralSettings& general, const MessageTable& messages,
    ErrorLog& log, std::string tempFolder, std::function<void()> beep);

}  // namespace folidex
