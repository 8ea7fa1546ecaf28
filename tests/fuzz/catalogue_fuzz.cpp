// Fuzz target: a catalogue file loaded as Open loads it, listed as text, saved again and
// loaded back (the second load must succeed and give the same entries), then published
// one page per folder or paged: every page lands in the output folder, and no page name
// holds a NUL. The first byte of the input picks the page mode.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>

#include "app/exports.h"
#include "catalogue/catalogue_file.h"
#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/catalogue.h"
#include "core/error_log.h"
#include "core/session.h"
#include "fuzz_support.h"
#include "html/create_html.h"
#include "localisation/messages.h"
#include "text/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  namespace fs = std::filesystem;
  static const TCodePage ansi("CP1252");
  // The first byte picks the page mode; the rest is the file.
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = fuzz::WriteScratch("in.fdx", text);

  Catalogue cat;
  TCatalogueProblem problem;
  if (!ReadCatalogueFile(path, ansi, 0, cat, problem)) return 0;

  std::string listing;
  AppendTextListing(*cat.Root, 0, listing);
  // The listing grows with the file and the tree's real depth (its indentation), never
  // with a number the file merely claims.
  size_t depth = 0;
  std::function<void(DirNode&, size_t)> deepest = [&](DirNode& n, size_t d) {
    depth = std::max(depth, d);
    for (auto& c : n.Children) deepest(*c, d + 1);
  };
  deepest(*cat.Root, 0);
  if (listing.size() > (text.size() + 64) * (2 * depth + 200)) std::abort();

  const std::string again = fuzz::ScratchFolder() + "/again.fdx";
  if (!WriteCatalogueFile(cat, again)) std::abort();
  Catalogue back;
  TCatalogueProblem problem2;
  if (!ReadCatalogueFile(again, ansi, 0, back, problem2)) std::abort();
  if (back.EntryTotal != cat.EntryTotal || back.Totals.Files != cat.Totals.Files) std::abort();

  // Publishing: a template of one line per entry, into a fresh folder.
  static const std::string tpl = [] {
    const std::string dir = fuzz::ScratchFolder() + "/templates";
    fs::create_directories(dir);
    fuzz::WriteScratch("templates/t.htm",
                       "<!---HEAD--->\n<head><%name%>\n<!---HEADLINES--->\n<%trail%>\n"
                       "<!---VALUES--->\n<a href=\"<%link%>\"><%name%></a>\n"
                       "<!---FOOTLINES--->\n<!---FOOTER--->\n<%pagelinks%>\n");
    return dir;
  }();
  const std::string out = fuzz::ScratchFolder() + "/out";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out);
  OptionSet options;
  options.OnePage = mode == 0;
  options.LimitedEntriesPerPage = mode == 1;
  options.OnePagePerDir = mode == 2;
  options.EntriesPerPage = 2;
  options.OneFileLayout = options.PrevNextLayout = options.RootLayout = options.OtherLayout =
      "t.htm";
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  Session session;
  HtmlContext ctx{session, options, general, messages, log, nullptr, {tpl}, cat.StartPath};
  ctx.thumbnailThreads = 0;
  CreateHTML(cat, out + "/index.htm", ctx);
  // Nothing but the pages' folder and the templates may appear in the scratch folder.
  for (const auto& e : fs::directory_iterator(fuzz::ScratchFolder())) {
    const std::string name = e.path().filename().string();
    if (name != "out" && name != "templates" && name != "in.fdx" && name != "again.fdx")
      std::abort();
  }
  for (const auto& e : fs::directory_iterator(out))
    if (!e.is_regular_file()) std::abort();
  return 0;
}
