// The media and archive steps of the information search.
#include "info/media_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>
#include <taglib/xiphcomment.h>

#include "config/general_settings.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "text/text.h"
#include "localisation/messages.h"
#include "info/archive_info.h"
#include "info/flac_tags.h"
#include "info/id3v2_tags.h"
#include "info/mpeg_info.h"
#include "info/picture_info.h"
#include "info/tag_fields.h"

namespace folidex {

namespace {

// Trims blanks and control characters and keeps at most `limit` characters; "?" when
// nothing is left.
std::string TagText(const TagLib::String& s, size_t limit) { return TagFieldText(s.to8Bit(true), limit); }

bool FillFromTag(const TagLib::Tag* tag, TMPEGData& d) {
  if (!tag || tag->isEmpty()) return false;
  d.Title = TagText(tag->title(), 30);
  d.Artist = TagText(tag->artist(), 30);
  d.Album = TagText(tag->album(), 30);
  d.Year = tag->year() ? std::to_string(tag->year()).substr(0, 4) : "?";
  d.Comment = TagText(tag->comment(), 30);
  d.Genre = GenreFromText(tag->genre().to8Bit(true));
  return true;
}

void FillFromProperties(const TagLib::AudioProperties* p, TMPEGData& d, bool keepMode) {
  if (!p) return;
  if (p->lengthInSeconds() > 0) d.Duration = static_cast<uint16_t>(std::min(p->lengthInSeconds(), 0xFFFF));
  if (p->bitrate() > 0) d.BitRate = p->bitrate();
  if (p->sampleRate() > 0) d.SampleRate = p->sampleRate();
  if (!keepMode) d.Mode = p->channels() == 1 ? 3 : 0;
}

// A play time and bit rate measured from the stream's frames stand: the ID3v2 reader
// takes a varying stream without a Xing header for a constant one.
void KeepMeasuredStream(const TMpegStream& stream, const TMPEGData& measured, TMPEGData& d) {
  if (!stream.Measured) return;
  d.Duration = measured.Duration;
  d.BitRate = measured.BitRate;
}

}  // namespace

bool IsModernAudioExtension(std::string_view ext) {
  for (const char* e : {"flac", "ogg", "oga", "opus", "m4a"})
    if (EqualsNoCase(ext, e)) return true;
  return false;
}

bool ReadId3v2TagsWithLibrary(const std::string& path, TMPEGData& data) {
  TagLib::MPEG::File f(path.c_str(), true, TagLib::AudioProperties::Fast);
  if (!f.isValid() || !f.hasID3v2Tag()) return false;
  bool found = FillFromTag(f.ID3v2Tag(), data);
  if (found) FillFromProperties(f.audioProperties(), data, !data.Version.empty());
  return found;
}

namespace {

bool IsFlac(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot != std::string::npos && EqualsNoCase(std::string_view(path).substr(dot + 1), "flac");
}

// Reads the first bytes of the regular file open as fd into head (headLen of at most
// kMpegHeadSize) and its length into size; false when fd is no regular file.
bool ReadHead(int fd, uint8_t (&head)[kMpegHeadSize], size_t& headLen, uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof head, size));
  headLen = 0;
  while (headLen < want) {
    ssize_t r = ::pread(fd, head + headLen, want - headLen, static_cast<off_t>(headLen));
    if (r <= 0) break;
    headLen += static_cast<size_t>(r);
  }
  return true;
}

// A FLAC file through our reader; one with ID3 tags through the tag library. head holds
// the file's first headLen bytes.
bool ReadFlac(int fd, uint64_t size, const uint8_t* head, size_t headLen, TMPEGData& data) {
  bool id3 = false;
  if (ReadFlacTags(fd, size, head, headLen, data, &id3)) return true;
  return id3 && ReadFlacTagsWithTagLib(fd, data);
}

// An MP3 file's ID3v2 tag (isMp3) or a FLAC file's tags, from the file open as fd with
// nothing of it read yet.
bool ReadOwnTags(int fd, TMPEGData& data, bool isMp3) {
  uint8_t head[kMpegHeadSize];
  size_t headLen = 0;
  uint64_t size = 0;
  if (!ReadHead(fd, head, headLen, size)) return false;
  return isMp3 ? ReadId3v2Tags(fd, size, head, headLen, data) : ReadFlac(fd, size, head, headLen, data);
}

}  // namespace

bool ReadFlacTagsWithTagLib(int fd, TMPEGData& data) {
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  TagLib::FileStream stream(own, true);  // closes own
  if (!stream.isOpen()) {
    ::close(own);
    return false;
  }
  TagLib::FLAC::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                       TagLib::AudioProperties::Fast);
  if (!f.isValid()) return false;
  data.Title = data.Artist = data.Album = data.Year = data.Comment = "?";
  data.Genre = kNoGenre;
  FillFromProperties(f.audioProperties(), data, false);
  // The file's tag joins its Vorbis comment with ID3 tags, field by field, asking each
  // field twice; a file without ID3 tags has only the comment to ask.
  const TagLib::Tag* tag = f.tag();
  if (!f.hasID3v2Tag() && !f.hasID3v1Tag() && f.xiphComment()) tag = f.xiphComment();
  return FillFromTag(tag, data);
}

bool ReadModernTags(const std::string& path, TMPEGData& data, bool isMp3) {
  if (isMp3 || IsFlac(path)) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool tag = ReadOwnTags(fd, data, isMp3);
    ::close(fd);
    return tag;
  }
  // Other kinds are told apart by the library from the name.
  TagLib::FileRef f(path.c_str(), true, TagLib::AudioProperties::Fast);
  if (f.isNull()) return false;
  data.Title = data.Artist = data.Album = data.Year = data.Comment = "?";
  data.Genre = kNoGenre;
  FillFromProperties(f.audioProperties(), data, false);
  return FillFromTag(f.tag(), data);
}

bool ReadModernTags(int fd, const std::string& path, TMPEGData& data, bool isMp3) {
  if (fd >= 0 && (isMp3 || IsFlac(path))) return ReadOwnTags(fd, data, isMp3);
  return ReadModernTags(path, data, isMp3);
}

TMediaReaders::TMediaReaders(const OptionSet& options, const GeneralSettings& general,
                             const MessageTable& messages, ErrorLog& log, std::string tempFolder)
    : general_(general),
      messages_(messages),
      log_(log),
      pages_(general.OEMCodePage, general.ANSICodePage),
      archives_(std::make_unique<TArchiveSearch>(options, general, messages, log, pages_,
                                                 std::move(tempFolder))) {}

TMediaReaders::~TMediaReaders() { Close(); }

TInfoHooks TMediaReaders::Hooks() {
  TInfoHooks h;
  h.ReadPicture = [this](TEObj& e) { return ReadPicture(e); };
  h.ReadMP3 = [this](TEObj& e) { return ReadMP3(e); };
  h.ReadPictureAt = [this](TEObj& e, const TInfoFile& f) { return ReadPicture(e, f); };
  h.ReadMP3At = [this](TEObj& e, const TInfoFile& f) { return ReadMP3(e, f); };
  h.SearchArchiveInfo = [this](TEObj& e) { return SearchArchiveInfo(e); };
  h.SearchArchiveInfoAt = [this](TEObj& e, const TInfoFile* f) {
    return archives_->SearchArchiveInfo(e, f);
  };
  return h;
}

int TMediaReaders::ReadPicture(TEObj& entry) {
  if (!entry.ImageInfo) entry.ImageInfo = std::make_unique<TImageRec>();
  entry.FullPathInto(path_);
  ReadPictureInfo(path_, *entry.ImageInfo);
  return entry.ImageInfo->ImageType;
}

bool TMediaReaders::ReadMP3(TEObj& entry) {
  if (!entry.MPEGInfo) entry.MPEGInfo = std::make_unique<TMPEGData>();
  entry.FullPathInto(path_);
  size_t dot = path_.rfind('.');
  std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(path_).substr(dot + 1);
  if (IsModernAudioExtension(ext))
    return general_.ReadModernTags && ReadModernTags(path_, *entry.MPEGInfo, false);
  // The ID3v1 tag wins where there is one; otherwise an ID3v2 tag may fill the record.
  TMpegStream stream;
  bool tag = ReadMPEGInfo(path_, *entry.MPEGInfo, pages_.Ansi, log_, messages_, &stream);
  // Only a file that starts with an ID3v2 tag has one read.
  if (!tag && stream.Id3v2 && general_.ReadModernTags) {
    const TMPEGData measured = *entry.MPEGInfo;
    tag = ReadModernTags(path_, *entry.MPEGInfo, true);
    KeepMeasuredStream(stream, measured, *entry.MPEGInfo);
  }
  return tag;
}

static_assert(kMpegHeadSize >= kPictureHeadSize, "the head serves the picture readers too");
constexpr size_t kFlacHeadSize = 1024;
static_assert(kMpegSearchHeadSize >= kMpegHeadSize);

bool TMediaReaders::Open(const TInfoFile& file, size_t headSize) {
  Close();
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  size_t slash = file.Path.rfind('/');
  const char* name = file.Path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  int fd = -1;
  if (file.DirFd >= 0 && *name && file.ListedSize >= 0) {
    // The scan listed this name as a regular file or a link and told its size: what is
    // opened without following a link is the regular file it listed, whose size needs
    // no asking again. A link is opened as below.
    fd = ::openat(file.DirFd, name, kFlags | O_NOFOLLOW);
    if (fd >= 0) {
      fd_ = fd;
      size_ = static_cast<uint64_t>(file.ListedSize);
    }
  }
  if (fd < 0) {
    fd = file.DirFd >= 0 && *name ? ::openat(file.DirFd, name, kFlags) : ::open(file.Path.c_str(), kFlags);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
  }
  // One read of the head; a short read (the file shrank) leaves fewer bytes at hand.
  size_t want = static_cast<size_t>(std::min<uint64_t>(std::min(headSize, sizeof head_), size_));
  while (headLen_ < want) {
    ssize_t r = ::pread(fd_, head_ + headLen_, want - headLen_, static_cast<off_t>(headLen_));
    if (r <= 0) break;
    headLen_ += static_cast<size_t>(r);
  }
  // A file that shrank since it was listed ends where the read did.
  if (headLen_ < want) size_ = headLen_;
  return true;
}

void TMediaReaders::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  headLen_ = 0;
}

int TMediaReaders::ReadPicture(TEObj& entry, const TInfoFile& file) {
  if (!entry.ImageInfo) entry.ImageInfo = std::make_unique<TImageRec>();
  Open(file, kMpegHeadSize);
  size_t slash = file.Path.rfind('/');
  std::string_view name = std::string_view(file.Path).substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  ReadPictureInfoFd(fd_, size_, head_, headLen_, ext, *entry.ImageInfo);
  Close();
  return entry.ImageInfo->ImageType;
}

bool TMediaReaders::ReadMP3(TEObj& entry, const TInfoFile& file) {
  if (!entry.MPEGInfo) entry.MPEGInfo = std::make_unique<TMPEGData>();
  const std::string& path = file.Path;
  size_t dot = path.rfind('.');
  std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot + 1);
  if (IsModernAudioExtension(ext)) {
    if (!general_.ReadModernTags) return false;
    // The tag library reads the others whole, by their name.
    if (!IsFlac(path)) return ReadModernTags(path, *entry.MPEGInfo, false);
    // The stream information and the Vorbis comment of most FLAC files lie in their
    // first kilobyte; a longer comment or a picture before it is read where it lies.
    if (!Open(file, kFlacHeadSize)) return false;
    bool tag = ReadFlac(fd_, size_, head_, headLen_, *entry.MPEGInfo);
    Close();
    return tag;
  }
  // The head holds the first frame of a file without an ID3v2 tag and the ID3v1 tag of
  // a short file; a bigger head would mostly copy audio nobody reads.
  if (!Open(file, kMpegHeadSize)) {
    log_.Report(messages_, "SFileAccessError", path);
    return false;
  }
  // The ID3v1 tag wins where there is one; otherwise an ID3v2 tag may fill the record.
  TMpegStream stream;
  bool tag = ReadMPEGInfoFd(fd_, size_, head_, headLen_, *entry.MPEGInfo, pages_.Ansi, &stream);
  // Only a file that starts with an ID3v2 tag has one read, from the head at hand.
  if (!tag && stream.Id3v2 && general_.ReadModernTags) {
    const TMPEGData measured = *entry.MPEGInfo;
    tag = ReadId3v2Tags(fd_, size_, head_, headLen_, *entry.MPEGInfo);
    KeepMeasuredStream(stream, measured, *entry.MPEGInfo);
  }
  Close();
  return tag;
}

bool TMediaReaders::SearchArchiveInfo(TEObj& entry) { return archives_->SearchArchiveInfo(entry); }

TMediaInfoSearch::TMediaInfoSearch(const OptionSet& options, const GeneralSettings& general,
                                   const MessageTable& messages, ErrorLog& log, std::string tempFolder)
    : media_(options, general, messages, log, std::move(tempFolder)),
      search_(options, general, messages, log, media_.Hooks()) {}

std::function<std::unique_ptr<EntryInfoSearch>()> MediaSearchMaker(
    const OptionSet& options, const GeneralSettings& general, const MessageTable& messages,
    ErrorLog& log, std::string tempFolder, std::function<void()> beep) {
  int made = 0;
  return [&options, &general, &messages, &log, tempFolder = std::move(tempFolder),
          beep = std::move(beep), made]() mutable -> std::unique_ptr<EntryInfoSearch> {
    if (tempFolder.empty()) return nullptr;
    // The archive step takes files out under fixed names: each search thread has a
    // folder of its own for them, removed with the temporary folder.
    std::string folder = tempFolder + "/search" + std::to_string(++made);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto search = std::make_unique<TMediaInfoSearch>(options, general, messages, log, std::move(folder));
    search->Media().Archives().Beep = beep;
    return search;
  };
}

}  // namespace folidex
