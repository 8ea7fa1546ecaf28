// Fuzz target: any file as the archive step looks at it. Its type is recognised from its
// first bytes (from the file and from bytes read already, which must agree), then the
// description candidates are taken out of it as from a ZIP archive (libzip) and as from
// a RAR archive (libarchive, in this process rather than the child the scan uses, so
// that a fault in our copying shows here). Only candidates with plain names may be
// written, only into the temporary folder, each at most the cut size.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "info/archive_info.h"

namespace {

namespace fs = std::filesystem;

// The names asked for: two spellings of one name, another candidate, and names that
// must never be written as they stand.
const std::vector<std::string>& Candidates() {
  static const std::vector<std::string> names = {"file_id.diz", "FILE_ID.DIZ", "info.txt",
                                                 "../up.txt",   "sub/x.txt",   ".."};
  return names;
}

bool IsPlain(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// Every file of the temporary folder is a plain candidate of at most the cut size and no
// link; returns how many there were, -1 when one is not; empties the folder.
int CheckAndEmpty(const std::string& temp) {
  int count = 0;
  bool ok = true;
  std::error_code ec;
  std::vector<fs::path> seen;
  for (const auto& e : fs::directory_iterator(temp, ec)) seen.push_back(e.path());
  if (ec) return -1;
  for (const auto& p : seen) {
    const std::string name = p.filename().string();
    const auto& names = Candidates();
    const bool asked = std::find(names.begin(), names.end(), name) != names.end();
    struct stat st;
    if (!asked || !IsPlain(name) || ::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) > folidex::kMaxArchiveDescription)
      ok = false;
    ++count;
    fs::remove_all(p, ec);
  }
  return ok ? count : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  static const std::string scratch = fuzz::ScratchFolder();
  static const std::string temp = [] {
    std::string t = scratch + "/temp";
    if (::mkdir(t.c_str(), 0700) != 0) std::abort();
    return t;
  }();

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // No extension: the first bytes decide.
  const std::string path = fuzz::WriteScratch("archive", bytes);
  const int type = RecognizeArchive(path, "");
  const std::string_view head = bytes.substr(0, 64);
  if (RecognizeArchiveAt(-1, path, "", &head) != type) __builtin_trap();
  if (type < kArchiveNone || type > kArchiveRar) __builtin_trap();

  // As from a ZIP archive: one member at most, under its bare name.
  const TZipResult zip = ExtractZipMember(path, "file_id.diz", temp);
  if (zip.Processed < 0 || zip.Processed > 1) __builtin_trap();
  if (zip.ErrorCode != 0 && zip.Processed != 0) __builtin_trap();
  const int zipFiles = CheckAndEmpty(temp);
  if (zipFiles != zip.Processed) __builtin_trap();

  // As from a RAR archive: each plain name at most once.
  const int written = ExtractRarMembers(path, Candidates(), temp);
  if (written < 0 || written > 3) __builtin_trap();
  if (CheckAndEmpty(temp) != written) __builtin_trap();
  return 0;
}
