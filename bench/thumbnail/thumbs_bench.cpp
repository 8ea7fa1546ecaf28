// Publishes one page of thumbnails for every JPEG of a folder: the catalogue is built
// as a scan with the picture header reader would leave it, then written through the
// page writer with a template holding one thumbnail tag per entry.
//   folidex_thumbs_bench PICTURE_DIR OUT_DIR WIDTHxHEIGHT [THREADS]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "core/tree_builder.h"
#include "core/icons.h"
#include "core/session.h"
#include "html/create_html.h"
#include "html/picture_decode.h"
#include "localisation/messages.h"

namespace fs = std::filesystem;
using namespace folidex;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PICTURE_DIR OUT_DIR WIDTHxHEIGHT [THREADS]\n", argv[0]);
    return 2;
  }
  // The normalised absolute folder serves as the root's caption, as the folder entry's path, and
  // as the base path for the page writer.
  const std::string dir = fs::absolute(argv[1]).lexically_normal().string();
  const std::string out = fs::absolute(argv[2]).string();
  const std::string box = argv[3];
  const int threads = argc > 4 ? std::atoi(argv[4]) : -1;

  std::vector<std::string> names;
  // Only the lowercase ".jpg" extension is taken, so "photo.JPG" is skipped. Sorting the names
  // gives a fixed page order.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".jpg") names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());

  DirNode root;
  root.Caption = dir;
  root.Entries = std::make_unique<TEObjList>();
  // The folder's own entry, with a trailing slash and marked as a directory, opens the list
  // builder. The builder is given the number of entries that follow.
  auto own = std::make_unique<TEObj>();
  own->SetPath(dir + "/");
  own->IsDirectory = true;
  TListBuilder list = TListBuilder::Open(*root.Entries, nullptr, std::move(own), names.size());
  for (const std::string& n : names) {
    auto e = std::make_unique<TEObj>();
    e->SetNameInParent(n);
    e->Size = int64_t(fs::file_size(dir + "/" + n));
    e->IconIndex = kIconPicture;
    e->Kind = TEntryKind::kJpegPicture;
    // Picture details filled in as the scan's picture header reader would leave them: only width
    // and height come from the file itself.
    e->ImageInfo = std::make_unique<TImageRec>();
    int w = 0, h = 0;
    ReadJpegSize(dir + "/" + n, w, h);
    e->ImageInfo->ImageType = 1;
    e->ImageInfo->Width = uint32_t(w);
    e->ImageInfo->Height = uint32_t(h);
    e->ImageInfo->BitsPerPixel = 24;
    list.Add(std::move(e));
  }

  fs::create_directories(out + "/templates");
  // The temporary stream is closed at the end of this statement, so the template is complete
  // before CreateHTML reads it. The VALUES line is written once per entry; a box of "160x120"
  // gives "<%picture 160x120%> <%name%>".
  std::ofstream(out + "/templates/thumbs.htm")
      << "<!---HEAD--->\n<!---HEADLINES--->\n<!---VALUES--->\n<%picture " << box
      << "%> <%name%>\n<!---FOOTLINES--->\n<!---FOOTER--->\n";
  Session session;
  OptionSet options;
  // A single page, laid out by the template written above.
  options.OnePage = true;
  options.OneFileLayout = "thumbs.htm";
  GeneralSettings general;
  MessageTable messages;
  StderrErrorLog log;
  HtmlContext ctx{session, options, general, messages, log, nullptr, {out + "/templates"}, dir};
  // -1 is passed on when THREADS is not given.
  ctx.thumbnailThreads = threads;
  const bool ok = CreateHTML(root, out + "/index.html", ctx);
  return ok ? 0 : 1;
}
