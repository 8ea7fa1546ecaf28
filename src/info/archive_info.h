// Descriptions inside archives: recognising ZIP, ARJ, RAR and the user's archive type,
// taking a description file out of them into the temporary folder, and the archiver
// runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

class TEObj;
struct TInfoFile;
class ErrorLog;
class MessageTable;
struct OptionSet;
struct GeneralSettings;
struct TCodePages;

/// Archive types.
enum : int { kArchiveNone = 0, kArchiveZip = 1, kArchiveArj = 2, kArchiveRar = 3, kArchiveUser = 4 };

/// The most that is taken of a description file inside an archive; the rest is cut.
inline constexpr uint64_t kMaxArchiveDescription = uint64_t(1) << 20;

/// The archive type of a file: by its extension (".zip", ".arj", ".rar", any letter
/// case; "." plus userExtension exactly), otherwise by its first 64 bytes against the
/// self-extractor and archive signatures. 0 when it is none or cannot be read.
int RecognizeArchive(const std::string& path, const std::string& userExtension);
/// The same for a file of the directory open as dirFd (-1: path is opened as it is),
/// named by the end of path.
/// head (may be null) holds the file's first bytes, read already: the file is then not
/// opened (at most the first 64 bytes are looked at; fewer mean a shorter file).
int RecognizeArchiveAt(int dirFd, const std::string& path, const std::string& userExtension,
                       const std::string_view* head = nullptr);

/// The result of taking members out of a ZIP archive.
struct TZipResult {
  int ErrorCode = 0;  ///< 0: no error; otherwise the archive could not be read
  int Processed = 0;  ///< files written
  bool Encrypted = false;  ///< a member of the name is there, but only encrypted
};

/// Writes the first member of the ZIP archive whose bare name equals `name` (without
/// regard to ASCII case) into folder under the bare name of `name`, replacing a file
/// there. Directories, symbolic links and encrypted members are never written (an
/// encrypted one sets Encrypted), and at most kMaxArchiveDescription bytes are. A
/// missing member is no error.
TZipResult ExtractZipMember(const std::string& archive, const std::string& name,
                            const std::string& folder);

/// Adds file to the ZIP archive under its bare name, deflated at level 9, replacing a
/// member of that name. The archive must exist: it is copied, changed beside the old
/// one and renamed over it, so a failure leaves it as it was.
bool AddFileToZip(const std::string& archive, const std::string& file, std::string* error = nullptr);

/// Writes the regular members of the RAR archive whose bare names equal one of names
/// (without regard to ASCII case) into folder under that name, at most
/// kMaxArchiveDescription bytes each; returns how many were written. Errors end the
/// extraction quietly.
int ExtractRarMembers(const std::string& archive, const std::vector<std::string>& names,
                      const std::string& folder);

/// Runs an archiver: program with args, in folder, at most timeLimit. True when it
/// could be started. At the time limit the whole process group is killed, beep is
/// called and SExeTimeOutError is reported with the program's bare name and the
/// arguments. Files the archiver writes are limited to kMaxArchiveDescription bytes.
bool RunArchiver(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder, ErrorLog& log, const MessageTable& messages,
                 std::chrono::milliseconds timeLimit = std::chrono::milliseconds(3000),
                 const std::function<void()>& beep = {});

/// The archive step of the information search. The settings and the temporary folder
/// are read through the references, which must outlive the object.
class TArchiveSearch {
 public:
  TArchiveSearch(const OptionSet& options, const GeneralSettings& general,
                 const MessageTable& messages, ErrorLog& log, const TCodePages& pages,
                 std::string tempFolder);

  /// When the entry is an archive holding one of the description candidates, its text
  /// becomes the entry's lines (decoded once), its name the source, and the result is
  /// true. ZIP, ARJ and RAR archives set the kind 5, 6 or 7 whatever is found.
  bool SearchArchiveInfo(TEObj& entry);
  /// The same for an entry whose file the search has located already (file may be
  /// null): it is recognised through its directory's descriptor.
  bool SearchArchiveInfo(TEObj& entry, const TInfoFile* file);

  /// The candidates for an archive's bare name: the name up to its first dot plus the
  /// FileExtension option, then the names of the SearchDescription option.
  std::vector<std::string> Candidates(const std::string& bareName) const;

  /// Shown before an entry is looked into ("Decompressing name...") and after it.
  std::function<void(const std::string&)> Status;
  /// Sounded when an archiver runs out of time.
  std::function<void()> Beep;
  std::chrono::milliseconds TimeLimit{3000};

 private:
  const OptionSet& options_;
  const GeneralSettings& general_;
  const MessageTable& messages_;
  ErrorLog& log_;
  const TCodePages& pages_;
  std::string temp_;
  std::string path_;  // scratch for an entry's path
};

}  // namespace folidex
