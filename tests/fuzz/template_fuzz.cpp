// Fuzz target: template files split into sections and every line evaluated, with one
// file the template may include (itself included), for a file entry and a folder entry.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "core/tree_builder.h"
#include "fuzz_support.h"
#include "html/html_text.h"
#include "html/page_writer.h"
#include "html/tag_language.h"
#include "localisation/messages.h"

namespace folidex {
namespace {

// A tiny tree for the tags: a root folder "/cd" whose list opens with the folder's own entry, then
// a file whose name holds &, < and > with a size, then a subfolder "Music"; list, file and folder
// point at entries the root owns.
struct Catalogue {
  DirNode root;
  TEObjList* list = nullptr;
  TEObj* file = nullptr;
  TEObj* folder = nullptr;

  Catalogue() {
    root.Caption = "/cd";
    root.Entries = std::make_unique<TEObjList>();
    auto own = std::make_unique<TEObj>();
    own->SetPath("/cd/");
    own->IsDirectory = true;
    own->Attributes = kAttrDirectory;
    list = &TListBuilder::Open(*root.Entries, nullptr, std::move(own)).List();
    list->Number = 1;
    file = Add("Read me & <you>.txt", false);
    file->Size = 1750000;
    folder = Add("Music", true);
  }
  TEObj* Add(const std::string& name, bool dir) {
    TEObj& e = TListBuilder(*list).AddNamed(name);
    e.IsDirectory = dir;
    e.Attributes = dir ? kAttrDirectory : kAttrArchive;
    // Each entry gets the same fixed Date, so any difference in output comes only from the input.
    e.Date = (45 << 25) | (6 << 21) | (15 << 16);
    return &e;
  }
};

}  // namespace
}  // namespace folidex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  // Static, so the tree is built once per process and every run evaluates against the same
  // entries.
  static Catalogue cat;
  FuzzedDataProvider in(data, size);
  const std::string folder = fuzz::ScratchFolder();
  // Up to 4096 bytes become a.inc, rewritten each run beside index.htm in the scratch folder, so a
  // template line that includes it, or names the page itself, reaches real files.
  fuzz::WriteScratch("a.inc", in.ConsumeRandomLengthString(4096));
  const bool onFolder = in.ConsumeBool();
  const std::string text = in.ConsumeRemainingBytesAsString();

  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  TTagRun run(options, general, messages, log, &cat.root, "/cd");
  const std::string page = folder + "/index.htm";
  // The last figure is 1 for the file and 2 for the folder, the order in which Add placed them
  // after the list's opening entry.
  TTagContext ctx{run, onFolder ? *cat.folder : *cat.file, page, *cat.list,
                  cat.list->Count(), 0, onFolder ? 2 : 1};

  // The template is decoded as CP1252; whatever ParseTemplate reports, every line is still
  // evaluated, with out cleared first so each result stands alone.
  std::vector<std::string> lines = SplitTemplateLines(DecodeTextFile(text, "CP1252"));
  TTemplate tpl;
  std::string problem;
  ParseTemplate(lines, tpl, problem);
  std::string out;
  for (const std::string& line : lines) {
    out.clear();
    EvaluateLineTo(ctx, line, out);
  }
  return 0;
}
