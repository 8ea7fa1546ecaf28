// The info layer: what the program finds out about each entry (descriptions, tags, headers, archives).
// The information search the scanner runs for every entry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/info_search.h"
#include "text/code_page.h"
#include "text/text_file.h"

namespace folidex {

struct OptionSet;
struct GeneralSettings;
class MessageTable;
class ErrorLog;
class TDescription;

/// Where the file of an entry is, for the steps that open it.
struct TInfoFile {
  const std::string& Path;  ///< the whole path, for messages and as the fallback
  int DirFd = -1;           ///< the open directory holding the file (named by the end of
                            ///< Path), or -1: Path is opened as it is
  /// The file's first bytes when the search has read them already (the directory's
  /// description file): at most Head.size() bytes, the whole file when shorter.
  bool HeadKnown = false;
  std::string_view Head{};
  /// The file's size as the running scan listed it, for a file it handed over in the
  /// directory open as DirFd; -1 when not known. A file with a known size that is no
  /// symbolic link is read without asking for its size again.
  int64_t ListedSize = -1;
};

/// The steps of the search that the media and archive readers fill. Each may be empty.
struct TInfoHooks {
  /// Reads the picture header of entry into entry.ImageInfo (already created) and
  /// returns its type code 0 to 3.
  std::function<int(TEObj& entry)> ReadPicture;
  /// Reads the MP3 tag and stream header into entry.MPEGInfo (already created);
  /// returns true when an ID3 tag was read.
  std::function<bool(TEObj& entry)> ReadMP3;
  /// The same two steps given where the file is, which saves looking its path up;
  /// used in place of ReadPicture and ReadMP3 when set.
  std::function<int(TEObj& entry, const TInfoFile& file)> ReadPictureAt;
  std::function<bool(TEObj& entry, const TInfoFile& file)> ReadMP3At;
  /// The archive step: when the entry is an archive holding a description file, sets
  /// its lines (already decoded), kind and source and returns true.
  std::function<bool(TEObj& entry)> SearchArchiveInfo;
  /// The same given where the file is (null when the search has not located it, as
  /// for a directory); used in place of SearchArchiveInfo when set.
  std::function<bool(TEObj& entry, const TInfoFile* file)> SearchArchiveInfoAt;
};

/// The picture extensions (lower case, without the dot, sorted).
const std::vector<std::string>& DefaultPictureExtensions();

/// Fills descriptions, kinds and information sources from description files, HTML
/// titles and Internet shortcuts; pictures, MP3 files and archives through TInfoHooks.
///
/// What a directory holds (its description files, name-based candidates) is learned
/// once in BeginDirectory with one read of the directory, and its descript.ion and
/// files.bbs are read once there; Search then answers from memory. Entries outside the
/// current directory are looked up on disk, with the same results. What a scan hands
/// over (the names of a directory) is trusted for the rest of that scan, so use one
/// object per scan. Options are read at construction time through the references,
/// which must outlive the object.
class TEntryInfoSearch : public EntryInfoSearch {
 public:
  TEntryInfoSearch(const OptionSet& options, const GeneralSettings& general,
                   const MessageTable& messages, ErrorLog& log);
  /// pictureExtensions: lower case without dots; empty means DefaultPictureExtensions().
  TEntryInfoSearch(const OptionSet& options, const GeneralSettings& general,
                   const MessageTable& messages, ErrorLog& log, TInfoHooks hooks,
                   std::vector<std::string> pictureExtensions = {});
  ~TEntryInfoSearch() override;

  /// dirPath ends with '/'. Directories may nest; each Begin needs its End.
  void BeginDirectory(const std::string& dirPath) override;
  /// The same with the names the scanner read, so the directory is not read again.
  void BeginDirectory(const std::string& dirPath, const std::vector<std::string_view>& names) override;
  /// The same with a descriptor of the directory, through which its files are opened.
  void BeginDirectory(const std::string& dirPath, const std::vector<std::string_view>& names,
                      int dirFd) override;
  /// SearchEntryInfo with the current directory's descript.ion.
  void Search(TEObj& entry) override;
  /// Releases the directory's description files (setting their attributes).
  void EndDirectory() override;

  /// The whole search for one entry: type steps, description files, the archive step
  /// when nothing counted as found, then cleaning (not for pictures and shortcuts).
  /// Nothing happens when the setting SearchDescriptions is off.
  void SearchEntryInfo(TEObj& entry, const TDescription* description);
  /// The type and description-file steps; true when something counting as found was.
  bool SearchTypeInfo(TEObj& entry, bool fileNameSearch, const std::string& fileExtension,
                      const TDescription* description,
                      const std::vector<std::string>& searchDescription);
  /// True when the files.bbs of the entry's directory describes it; when that file
  /// exists and can be read, lines are replaced (emptied when not found).
  bool LookupFilesBBS(const std::string& entryPath, std::vector<std::string>& lines);

  const TCodePages& CodePages() const;

 private:
  void BeginDirectoryImpl(const std::string& dirPath, const std::vector<std::string_view>* names,
                          int dirFd);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The title of an HTML page (tags found in any letter case, a title over two lines
/// joined), searched to the end of the page, read in pieces; its character references
/// decoded once. Empty when there is none. A page that cannot be read is reported as
/// SFileAccessError. At most kMaxHtmlTitleBytes of the title are kept.
std::string ReadHTMLTitle(const std::string& path, const TCodePages& pages, ErrorLog& log,
                          const MessageTable& messages);
/// As above, for a page in the directory open as dirFd (-1: path is opened as it is),
/// given by its bare name, which is the end of path (the page's whole path, for
/// reports). The page is read into `buffer`, which is kept for the next page (see the
/// ReadFilePrefix that takes a buffer).
std::string ReadHTMLTitleAt(int dirFd, std::string_view name, const std::string& path,
                            const TCodePages& pages, ErrorLog& log, const MessageTable& messages,
                            std::string& buffer);
inline constexpr size_t kMaxHtmlTitleSearch = size_t(64) << 10;
inline constexpr size_t kMaxHtmlTitleBytes = size_t(64) << 10;

/// The target of an Internet shortcut: URL of section InternetShortcut, else BASEURL of
/// section DEFAULT; empty when neither is there or the file cannot be read.
std::string ReadInternetShortcut(const std::string& path, const TCodePages& pages);

/// The entry's description and technical information as lines (for the editor and the
/// exports); false when there is nothing.
bool GetInfoLines(const TEObj& entry, std::vector<std::string>& lines);

}  // namespace folidex
