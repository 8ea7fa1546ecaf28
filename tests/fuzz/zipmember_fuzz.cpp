// Fuzz target: a ZIP archive looked into as the scan does: the description candidates
// taken out into the temporary folder with libzip, read back and decoded. Nothing may
// be written anywhere but the temporary folder, and nothing may be left there.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "fuzz_support.h"
#include "info/archive_info.h"
#include "localisation/messages.h"
#include "text/code_page.h"

namespace {

namespace fs = std::filesystem;

// Every file and folder under the scratch folder but the archive and the temporary folder.
bool OnlyArchiveAndEmptyTemp(const std::string& scratch, const std::string& temp) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(scratch, ec)) {
    const std::string path = e.path().string();
    if (path == scratch + "/fuzz.zip" || path == temp) continue;
    return false;
  }
  return !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  static const TCodePages pages("CP437", "CP1252");
  static const MessageTable messages;
  static const std::string scratch = fuzz::ScratchFolder();
  static const std::string temp = [] {
    std::string t = scratch + "/temp";
    if (::mkdir(t.c_str(), 0700) != 0) std::abort();
    return t;
  }();
  static OptionSet options = [] {
    OptionSet o;
    o.FileExtension = "txt";
    o.SearchDescription = {"file_id.diz", "info.txt", "dirinfo.txt"};
    return o;
  }();
  static GeneralSettings general;

  const std::string path = fuzz::WriteScratch(
      "fuzz.zip", std::string_view(reinterpret_cast<const char*>(data), size));
  RecordingErrorLog log;
  TArchiveSearch search(options, general, messages, log, pages, temp);
  TEObj entry;
  entry.SetPath(path);
  search.SearchArchiveInfo(entry);

  // A ZIP's kind whatever it holds; a description of at most the size taken out, which
  // decoding from a code page can make three times as long.
  if (entry.Kind != TEntryKind::kZipArchive) __builtin_trap();
  size_t total = 0;
  for (const auto& line : entry.DescriptionLines) total += line.size();
  if (total > 3 * kMaxArchiveDescription) __builtin_trap();
  if (!OnlyArchiveAndEmptyTemp(scratch, temp)) __builtin_trap();
  return 0;
}
