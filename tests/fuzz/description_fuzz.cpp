// Fuzz target: descript.ion, files.bbs and plain description files read as a scan reads
// them, looked up by the names they hold, edited and written back.
#include <fuzzer/FuzzedDataProvider.h>

#include "config/option_set.h"
#include "core/error_log.h"
#include "fuzz_support.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/description.h"
#include "localisation/messages.h"

// FuzzedDataProvider splits the input: a kind from 0 to 2, an OEM flag, a name of up to 64 bytes,
// then all remaining bytes as the file's text; the kind picks which of the three readers runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  static const TCodePages pages("CP437", "CP1252");
  FuzzedDataProvider in(data, size);
  const int kind = in.ConsumeIntegralInRange(0, 2);
  const bool oem = in.ConsumeBool();
  const std::string name = in.ConsumeRandomLengthString(64);
  const std::string text = in.ConsumeRemainingBytesAsString();
  RecordingErrorLog log;
  MessageTable messages;
  TDescriptionContext ctx{pages, log, messages};

  if (kind == 0) {
    const std::string path = fuzz::WriteScratch("descript.ion", text);
    TDescription d(ctx);
    if (d.OpenFile(path, oem, false, false)) {
      // Each of at most 32 lines is looked up by its first word, the text up to the first space or
      // the whole line when there is none, so names the file really holds are found.
      for (size_t i = 0; i < d.Lines().size() && i < 32; ++i) {
        std::string_view line = d.Lines()[i];
        d.GetDescription(line.substr(0, line.find(' ')));
      }
      // The fuzzed name need not occur in the file; it is looked up, then given a description,
      // before Release.
      d.GetDescription(name);
      d.SetDescription(name, "new text");
      d.Release();
    }
  } else if (kind == 1) {
    const std::string path = fuzz::WriteScratch("files.bbs", text);
    TFilesBBS b(ctx);
    if (b.OpenFile(path, oem, false)) {
      std::vector<std::string> lines;
      const std::vector<std::string_view> all = b.Lines();
      for (size_t i = 0; i < all.size() && i < 32; ++i)
        b.GetDescription(all[i].substr(0, all[i].find(' ')), lines);
      b.GetDescription(name, lines);
      // A two-line description, so the writer must handle more than one line per name.
      b.SetDescription(name, {"first", "second"});
      b.Release();
    }
  } else {
    const std::string path = fuzz::WriteScratch("file_id.diz", text);
    std::vector<std::string> lines;
    if (ReadDescriptionFile(path, oem, pages, lines)) {
      OptionSet options;
      // ReplaceANSI follows the same OEM flag, so cleaning runs both with and without replacement.
      options.ReplaceANSI = oem;
      CleanDescription(lines, options);
    }
  }
  return 0;
}
