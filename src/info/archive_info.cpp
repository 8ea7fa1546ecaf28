// Descriptions inside archives: recognition, extraction of one description file into
// the temporary folder, and the runner for external archivers.
#include "info/archive_info.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "text/text.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/entry_info.h"
#include "localisation/messages.h"
#include "platform/process_runner.h"

namespace folidex {

namespace {

struct Signature {
  const char* hex;
  int type;
};

// Compared in this order with the start of the file; the first match decides.
constexpr Signature kSignatures[] = {
    {"4D5A95001300000002003C1CFFFF7D03800000000E0031021C00000052534658FFFFBAF1022E8916E800B430CD218B2E02FFFF008B1E2C008EDAA316008C0614", 3},
    {"4D5A0A001E0000000200640FFFFF3D05800000000E0088031C000000524A5358FFFFBA40042E89163A02B430CD218B2E02FFFF008B1E2C008EDAA390008C068E", 2},
    {"4D5AD1000B0000000200120EFFFFCB01800000000E0035011C000000524A5358FFFFBA62012E89163A02B430CD218B2E02FFFF008B1E2C008EDAA390008C068E", 2},
    {"4D5AEA00240000000200F50FFFFF9106800000000E0056041C000000524A5358FFFFBA5E052E89163A02B430CD218B2E02FFFF008B1E2C008EDAA390008C068E", 2},
    {"4D5AEF01190000000600D10CFFFF2003000400000001F0FF1E0000000001436F7079726967687420313938392D3139393020504B5741524520496E632E20416C", 1},
    {"4D5A76010600000002000206FFFFF0FF706700000001F0FF1E00000000000000B87067A34E0CBF560CB9705F2BCF32C0F3AAB430CD21A3520CA12C00A3500CE8", 1},
    {"4D5A99011F0001000600890CFFFF0000206100000001F0FF520000001411504B4C49544520436F70722E20313939302D393220504B5741524520496E632E2041", 1},
    {"4D5ABA01060000000200890B0010F0FF1CC000000001F0FF1E00000000000000B91CBABF9A0C2BCF32C0F3AAB430CD21A302BA892614BAE83300B8A80AE8D401", 1},
    {"4D5AF5011E0001000600890CFFFF0000B05F00000001F0FF520000001411504B4C49544520436F70722E20313939302D393220504B5741524520496E632E2041", 1},
    {"4D5A", 0},
    {"504B0304", 1},
    {"526172211A070100", 3},  // RAR 5
    {"526172211A0700", 3},    // RAR 1.5 to 4
    {"60EA", 2},
};

int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

bool MatchesSignature(const uint8_t* head, size_t n, const char* hex) {
  size_t len = std::strlen(hex) / 2;
  if (n < len) return false;
  for (size_t i = 0; i < len; ++i)
    if (head[i] != ((HexDigit(hex[2 * i]) << 4) | HexDigit(hex[2 * i + 1]))) return false;
  return true;
}

// Whether the file at path holds a RAR signature: at its start, or, in a program (a
// self-extractor), within its first megabyte, where the extractor looks for it. Checked
// before a child process is started for the archive.
bool HoldsRarSignature(const std::string& path) {
  static constexpr std::string_view kRar4("Rar!\x1a\x07\x00", 7), kRar5("Rar!\x1a\x07\x01\x00", 8);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  std::string head;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    head.resize(size_t(1) << 20);
    size_t got = 0, want = 8;  // a program is read further
    while (got < want) {
      const ssize_t r = ::pread(fd, head.data() + got, want - got, off_t(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
      if (got >= 2 && head[0] == 'M' && head[1] == 'Z') want = head.size();
    }
    head.resize(got);
  }
  ::close(fd);
  const std::string_view h = head;
  if (h.substr(0, kRar4.size()) == kRar4 || h.substr(0, kRar5.size()) == kRar5) return true;
  if (h.size() < 2 || h[0] != 'M' || h[1] != 'Z') return false;
  return h.find(kRar4) != std::string_view::npos || h.find(kRar5) != std::string_view::npos;
}

std::string BareName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A member name's last component (either separator).
std::string_view MemberBareName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Only plain names are written into the temporary folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Creates folder/name anew for writing (a file of that name is replaced, a symbolic
// link there is removed, never followed); -1 on failure.
int CreateOutput(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name;
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies a member's data from read (bytes read, 0 at the end, negative on an error) to
// out, at most kMaxArchiveDescription bytes of it. False on a read or write error.
template <class Read>
bool CopyDescription(int out, Read read) {
  char buf[65536];
  uint64_t written = 0;
  while (written < kMaxArchiveDescription) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(sizeof buf, kMaxArchiveDescription - written));
    const int64_t r = read(buf, want);
    if (r < 0) return false;
    if (r == 0) return true;
    if (!WriteAll(out, buf, static_cast<size_t>(r))) return false;
    written += static_cast<uint64_t>(r);
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ArchiveCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Reads a description file of the temporary folder (never through a link), at most
// kMaxArchiveDescription bytes; false when it is not there.
bool ReadExtracted(const std::string& path, std::string& out, bool& readError) {
  readError = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    readError = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxArchiveDescription)));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::read(fd, out.data() + got, out.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      readError = true;
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  ::close(fd);
  return !readError;
}

// Calls f with the name of every entry of folder (but a folder) whose name equals
// name without regard to ASCII case, and stops when f returns true.
template <class F>
void ForEachCaseVariant(const std::string& folder, const std::string& name, F f) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(d))
    if (e->d_type != DT_DIR && EqualsNoCase(e->d_name, name)) found.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& n : found)
    if (f(n)) return;
}

// Removes every file of folder named name in any letter case.
void RemoveCaseVariants(const std::string& folder, const std::string& name) {
  ForEachCaseVariant(folder, name, [&](const std::string& n) {
    ::unlink((folder + "/" + n).c_str());
    return false;
  });
}

// An archiver writes a member under the name it has in the archive, which may differ
// in case from the name asked for (FILE_ID.DIZ for file_id.diz): such a regular file
// is renamed to the name asked for, unless that name is there already.
void TakeCaseVariant(const std::string& folder, const std::string& name) {
  const std::string want = folder + "/" + name;
  struct stat st;
  if (::lstat(want.c_str(), &st) == 0) return;
  ForEachCaseVariant(folder, name, [&](const std::string& n) {
    const std::string path = folder + "/" + n;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::rename(path.c_str(), want.c_str()) == 0;
  });
}

}  // namespace

int RecognizeArchive(const std::string& path, const std::string& userExtension) {
  return RecognizeArchiveAt(-1, path, userExtension);
}

int RecognizeArchiveAt(int dirFd, const std::string& path, const std::string& userExtension,
                       const std::string_view* known) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    if (EqualsNoCase(ext, "zip")) return kArchiveZip;
    if (EqualsNoCase(ext, "arj")) return kArchiveArj;
    if (EqualsNoCase(ext, "rar")) return kArchiveRar;
    // The name's extension in lower case against the setting as it is: a setting
    // written in capitals never matches.
    if (ext.size() == userExtension.size() &&
        std::equal(ext.begin(), ext.end(), userExtension.begin(), [](char a, char b) {
          return ((a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a) == b;
        }))
      return kArchiveUser;
  }
  uint8_t head[64];
  if (known) {
    const size_t n = std::min(known->size(), sizeof head);
    std::memcpy(head, known->data(), n);
    for (const Signature& s : kSignatures)
      if (MatchesSignature(head, n, s.hex)) return s.type;
    return kArchiveNone;
  }
  // The file of a directory open as dirFd is opened by its bare name, the end of path.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const bool byName = dirFd >= 0 && !name.empty() && path.find('\\') == std::string::npos;
  int fd = byName ? ::openat(dirFd, name.data(), kFlags) : ::open(path.c_str(), kFlags);
  if (fd < 0) return kArchiveNone;
  struct stat st;
  ssize_t n = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? ::pread(fd, head, sizeof head, 0) : -1;
  ::close(fd);
  if (n <= 0) return kArchiveNone;
  for (const Signature& s : kSignatures)
    if (MatchesSignature(head, static_cast<size_t>(n), s.hex)) return s.type;
  return kArchiveNone;
}

TZipResult ExtractZipMember(const std::string& archive, const std::string& name,
                            const std::string& folder) {
  TZipResult result;
  std::string target(MemberBareName(name));
  if (!IsPlainName(target)) return result;
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.c_str(), ZIP_RDONLY, &err));
  if (!za) {
    result.ErrorCode = err ? err : ZIP_ER_OPEN;
    return result;
  }
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* member = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!member) continue;
    std::string_view memberName(member);
    if (memberName.empty() || memberName.back() == '/' || !EqualsNoCase(MemberBareName(memberName), target))
      continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      result.Encrypted = true;  // unless a plain member of the name follows
      continue;
    }
    zip_uint8_t opsys;
    zip_uint32_t attributes;
    if (zip_file_get_external_attributes(za.get(), static_cast<zip_uint64_t>(i), 0, &opsys,
                                         &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      // Links, devices and folders; a mode with no type bits is a plain file.
      mode_t mode = attributes >> 16;
      if ((mode & S_IFMT) != 0 && !S_ISREG(mode)) continue;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0));
    if (!zf) {
      result.ErrorCode = zip_error_code_zip(zip_get_error(za.get()));
      if (!result.ErrorCode) result.ErrorCode = ZIP_ER_READ;
      return result;
    }
    int out = CreateOutput(folder, target);
    if (out < 0) {
      result.ErrorCode = ZIP_ER_WRITE;
      return result;
    }
    const bool ok = CopyDescription(out, [&](char* buf, size_t want) {
      return static_cast<int64_t>(zip_fread(zf.get(), buf, want));
    });
    ::close(out);
    if (!ok) {
      ::unlink((folder + "/" + target).c_str());
      result.ErrorCode = ZIP_ER_READ;
      return result;
    }
    result.Processed = 1;
    result.Encrypted = false;
    return result;
  }
  return result;
}

bool AddFileToZip(const std::string& archive, const std::string& file, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string content;
  bool readError = false;
  {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(file + ": " + std::strerror(errno));
    char buf[65536];
    ssize_t r;
    while ((r = ::read(fd, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(r));
    readError = r < 0;
    ::close(fd);
  }
  if (readError) return fail(file + ": read error");

  // The new archive is built as a copy beside the old one; the old one is replaced
  // only when the copy is complete.
  struct stat ast;
  if (::stat(archive.c_str(), &ast) != 0 || !S_ISREG(ast.st_mode)) return fail(archive + ": no archive");
  std::string temp = archive + ".folidex-XXXXXX";
  int tfd = ::mkstemp(temp.data());
  if (tfd < 0) return fail(archive + ": " + std::strerror(errno));
  bool copied = true;
  {
    int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      copied = false;
    } else {
      char buf[65536];
      ssize_t r;
      while ((r = ::read(in, buf, sizeof buf)) > 0)
        if (!WriteAll(tfd, buf, static_cast<size_t>(r))) {
          copied = false;
          break;
        }
      if (r < 0) copied = false;
      ::close(in);
      struct stat st;
      if (::stat(archive.c_str(), &st) == 0) ::fchmod(tfd, st.st_mode & 07777);
    }
  }
  ::close(tfd);
  if (!copied) {
    ::unlink(temp.c_str());
    return fail(archive + ": cannot be read");
  }
  int err = 0;
  zip_t* za = zip_open(temp.c_str(), 0, &err);
  if (!za) {
    ::unlink(temp.c_str());
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string why = archive + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return fail(why);
  }
  std::string name = BareName(file);
  zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
  zip_int64_t index = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) : -1;
  if (index < 0) {
    if (src) zip_source_free(src);
    std::string why = archive + ": " + zip_strerror(za);
    zip_discard(za);
    ::unlink(temp.c_str());
    return fail(why);
  }
  zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  if (zip_close(za) != 0) {
    std::string why = archive + ": " + zip_strerror(za);
    zip_discard(za);
    ::unlink(temp.c_str());
    return fail(why);
  }
  if (::rename(temp.c_str(), archive.c_str()) != 0) {
    std::string why = archive + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return fail(why);
  }
  return true;
}

int ExtractRarMembers(const std::string& archive, const std::vector<std::string>& names,
                      const std::string& folder) {
  std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
  if (!a) return 0;
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  if (archive_read_open_filename(a.get(), archive.c_str(), 65536) != ARCHIVE_OK) return 0;
  std::vector<bool> done(names.size(), false);
  int written = 0;
  struct archive_entry* entry;
  while (written < static_cast<int>(names.size()) &&
         archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
    const char* path = archive_entry_pathname(entry);
    if (!path || archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_encrypted(entry))
      continue;
    std::string_view bare = MemberBareName(path);
    size_t which = names.size();
    for (size_t k = 0; k < names.size(); ++k)
      if (!done[k] && IsPlainName(names[k]) && EqualsNoCase(bare, names[k])) {
        which = k;
        break;
      }
    if (which == names.size()) continue;
    int out = CreateOutput(folder, names[which]);
    if (out < 0) continue;
    const bool ok = CopyDescription(out, [&](char* buf, size_t want) {
      return static_cast<int64_t>(archive_read_data(a.get(), buf, want));
    });
    ::close(out);
    if (!ok) {
      ::unlink((folder + "/" + names[which]).c_str());
      break;  // a damaged archive: what follows cannot be trusted either
    }
    done[which] = true;
    ++written;
  }
  return written;
}

bool RunArchiver(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder, ErrorLog& log, const MessageTable& messages,
                 std::chrono::milliseconds timeLimit, const std::function<void()>& beep) {
  TProcessRequest req;
  req.Args.push_back(program);
  req.Args.insert(req.Args.end(), args.begin(), args.end());
  req.WorkingFolder = folder;
  req.TimeLimit = timeLimit;
  req.FileSizeLimit = kMaxArchiveDescription;
  TProcessResult r = RunProcess(req);
  if (r.TimedOut) {
    if (beep) beep();
    std::string text = BareName(program);
    for (const auto& a : args) text += " " + a;
    log.Report(messages, "SExeTimeOutError", text);
  }
  return r.Started;
}

TArchiveSearch::TArchiveSearch(const OptionSet& options, const GeneralSettings& general,
                               const MessageTable& messages, ErrorLog& log,
                               const TCodePages& pages, std::string tempFolder)
    : options_(options),
      general_(general),
      messages_(messages),
      log_(log),
      pages_(pages),
      temp_(std::move(tempFolder)) {}

std::vector<std::string> TArchiveSearch::Candidates(const std::string& bareName) const {
  std::vector<std::string> out;
  size_t dot = bareName.find('.');
  out.push_back((dot == std::string::npos ? std::string() : bareName.substr(0, dot + 1)) +
                options_.FileExtension);
  for (const auto& n : options_.SearchDescription) out.push_back(n);
  return out;
}

bool TArchiveSearch::SearchArchiveInfo(TEObj& entry) { return SearchArchiveInfo(entry, nullptr); }

bool TArchiveSearch::SearchArchiveInfo(TEObj& entry, const TInfoFile* file) {
  if (temp_.empty()) return false;
  // Most entries are no archives: they are told apart first, without touching the
  // temporary folder, which only an archive's own step below reads and writes.
  int type = kArchiveNone;
  if (!entry.IsDirectory) {
    if (file) {
      type = RecognizeArchiveAt(file->DirFd, file->Path, general_.UserArchiverExtension,
                                file->HeadKnown ? &file->Head : nullptr);
    } else {
      entry.FullPathInto(path_);
      type = RecognizeArchive(path_, general_.UserArchiverExtension);
    }
  }
  if (type == kArchiveNone) {
    if (Status) {
      Status(messages_.Get("SDecompressing") + " " + BareName(entry.FullPath()) + "...");
      Status(messages_.Get("SSearch"));
    }
    return false;
  }
  // A file_id.diz an earlier archiver left behind must not count for this archive.
  const std::string dizPath = temp_ + "/file_id.diz";
  ::unlink(dizPath.c_str());
  const std::string fullPath = entry.FullPath();
  const std::string name = BareName(fullPath);
  std::vector<std::string> candidates = Candidates(name);
  std::string c = options_.SearchDescription.empty() ? std::string() : options_.SearchDescription[0];
  if (Status) Status(messages_.Get("SDecompressing") + " " + name + "...");
  // Nothing earlier runs may have left counts: only what this archive gives.
  auto clearCandidates = [&] {
    for (const auto& cand : candidates)
      if (IsPlainName(cand)) ::unlink((temp_ + "/" + cand).c_str());
  };

  switch (type) {
    case kArchiveZip: {
      entry.Kind = TEntryKind::kZipArchive;
      clearCandidates();
      for (const auto& cand : candidates) {
        TZipResult r = ExtractZipMember(fullPath, cand, temp_);
        c = cand;
        if (r.ErrorCode != 0) {
          log_.Report(messages_, "SFileDamaged", fullPath);
          break;
        }
        // Without its password the member cannot be read: said, and the next
        // candidate tried.
        if (r.Encrypted) log_.WriteErrorLog(messages_.Format("SEncryptedDescription", {cand, fullPath}));
        if (r.Processed == 1) break;
      }
      break;
    }
    case kArchiveArj:
    case kArchiveUser: {
      if (type == kArchiveArj) entry.Kind = TEntryKind::kArjArchive;
      const std::string& program = type == kArchiveArj ? general_.ARJ : general_.UserArchiver;
      const char* label = type == kArchiveArj ? "ARJ" : "user-archiver";
      struct stat st;
      if (program.empty() || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log_.Report(messages_, "SInvalidPath", label);
        break;
      }
      if (!IsPlainName(c)) break;
      // What an earlier archive left under this name, in any case, must not count.
      RemoveCaseVariants(temp_, c);
      std::vector<std::string> args =
          type == kArchiveArj ? std::vector<std::string>{"e", "-y"} : SplitParameters(general_.UserArchiverParams);
      // A relative path starting with "-" must not be taken for an option.
      args.push_back(fullPath.empty() || fullPath[0] == '/' ? fullPath : "./" + fullPath);
      args.push_back(c);
      // arj compares member names with their case, and archives made on DOS hold them
      // in capitals: ask for that spelling too and take it under the name asked for.
      std::string upper;
      for (char ch : c) upper += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
      bool both = type == kArchiveArj && upper != c;
      if (both) {
        ::unlink((temp_ + "/" + upper).c_str());
        args.push_back(upper);
      }
      if (!RunArchiver(program, args, temp_, log_, messages_, TimeLimit, Beep))
        log_.Report(messages_, "SExecutionError", label);
      struct stat got;
      if (both && ::lstat((temp_ + "/" + c).c_str(), &got) != 0)
        ::rename((temp_ + "/" + upper).c_str(), (temp_ + "/" + c).c_str());
      if (both) ::unlink((temp_ + "/" + upper).c_str());
      TakeCaseVariant(temp_, c);
      break;
    }
    case kArchiveRar: {
      entry.Kind = TEntryKind::kRarArchive;
      clearCandidates();
      // A file named .rar that holds no RAR archive costs no child process.
      if (!HoldsRarSignature(fullPath)) break;
      // The RAR library runs in a child process of its own: a crafted archive that
      // crashes or hangs it costs that archive's description, never the scan.
      TProcessResult r = RunInChildProcess(
          [&] { return ExtractRarMembers(fullPath, candidates, temp_) >= 0 ? 0 : 1; }, TimeLimit,
          kMaxArchiveDescription);
      if (r.ExitStatus != 0) clearCandidates();
      // The first candidate in the order of the ZIP search that this archive gave.
      for (const auto& cand : candidates) {
        struct stat st;
        if (IsPlainName(cand) && ::lstat((temp_ + "/" + cand).c_str(), &st) == 0) {
          c = cand;
          break;
        }
      }
      break;
    }
    default:
      break;
  }

  bool found = false;
  if (type != kArchiveNone && IsPlainName(c)) {
    const std::string path = temp_ + "/" + c;
    std::string bytes;
    bool readError = false;
    if (ReadExtracted(path, bytes, readError)) {
      TTextEncoding enc = DetectTextEncoding(bytes, general_.OEMConversion);
      std::string text = DecodeText(bytes, enc, pages_);
      entry.DescriptionLines.clear();
      for (std::string_view line : SplitLines(text)) entry.DescriptionLines.emplace_back(line);
      entry.InfoSource = c;
      found = true;
    } else if (readError) {
      log_.Report(messages_, "SFileAccessError", path);
    }
    ::unlink(path.c_str());
  }
  if (type == kArchiveRar) clearCandidates();
  // Spellings of the description's name the archiver wrote besides the one taken.
  if ((type == kArchiveArj || type == kArchiveUser) && IsPlainName(c)) RemoveCaseVariants(temp_, c);
  if (Status) Status(messages_.Get("SSearch"));
  return found;
}

}  // namespace folidex
