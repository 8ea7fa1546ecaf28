// The text listing of a catalogue and the files.bbs export of its start directory.
#include "app/exports.h"

#include <functional>
#include <vector>

#include "platform/atomic_file.h"
#include "core/error_log.h"
#include "core/progress.h"
#include "info/description.h"
#include "info/entry_info.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

void Line(std::string& out, std::string_view indent, std::string_view a, std::string_view b = {}) {
  out.append(indent);
  out.append(a);
  out.append(b);
  out.append("\r\n", 2);
}

}  // namespace

namespace {

// The listing of node's subtree at depth `depth` below the start directory (0 for it).
// The indentation follows the node's place in the tree, which for every catalogue is
// its level less one; a level read from a file is never trusted to size anything.
// After each directory and each file, flush() may write out what has gathered; false
// from it ends the listing.
bool AppendListing(const DirNode& node, size_t depth, int sizeFormat, std::string& out,
                   const std::function<bool()>& flush) {
  if (!node.Entries || node.Entries->Count() == 0) return true;
  const TEObjList& list = *node.Entries;
  const TEObj& own = *list[0];
  const size_t level = depth + 1;
  const std::string i0 = level <= 1 ? std::string() : std::string(2 * level, ' ');
  if (level > 1) out.append("\r\n", 2);
  Line(out, i0, own.GetName(), " [" + own.GetSizeText(sizeFormat) + "]");
  if (flush && !flush()) return false;
  for (const auto& child : node.Children)
    if (!AppendListing(*child, depth + 1, sizeFormat, out, flush)) return false;
  const std::string fileIndent = i0 + "    ";
  const std::string infoIndent = i0 + "      ";
  std::vector<std::string> info;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TEObj& e = *list[i];
    if (e.IsDirectory) continue;
    out.append("\r\n", 2);
    Line(out, fileIndent, e.GetName(), " [" + e.GetSizeText(sizeFormat) + "]");
    if (GetInfoLines(e, info))
      for (const std::string& l : info) Line(out, infoIndent, l);
    if (flush && !flush()) return false;
  }
  return true;
}

}  // namespace

void AppendTextListing(const DirNode& node, int sizeFormat, std::string& out) {
  AppendListing(node, 0, sizeFormat, out, {});
}

bool SaveTextListing(const DirNode& root, int sizeFormat, const std::string& path,
                     const MessageTable& messages, ErrorLog& log, const StopToken* stop) {
  RemoveStaleTemporariesOf(path);
  TAtomicOutput file(path);
  bool ok = file.Create();
  bool stopped = false;
  if (ok) {
    // Written as it is made: the listing of a big catalogue never lies whole in memory.
    ok = AppendListing(root, 0, sizeFormat, file.Buffer(), [&] {
      if (stop && stop->StopRequested()) {
        stopped = true;
        return false;
      }
      return file.Written();
    });
    ok = ok && file.Commit(/*durable=*/false);
  }
  if (!ok && !stopped) log.Report(messages, "SFileAccessError", path);
  return ok;
}

bool ExportFilesBBS(const TEObjList& start, const std::string& chosenPath, bool oemConversion,
                    bool hidden, const TCodePages& codePages, const MessageTable& messages,
                    ErrorLog& log) {
  size_t slash = chosenPath.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : slash == 0 ? "/" : chosenPath.substr(0, slash);
  TDescriptionContext ctx{codePages, log, messages};
  TFilesBBS bbs(ctx);
  if (!bbs.Open(dir, oemConversion, hidden)) {
    log.Report(messages, "SFileAccessError", dir + "/files.bbs");
    return false;
  }
  std::vector<std::string> info;
  for (size_t i = 1; i < start.Count(); ++i) {
    const TEObj& e = *start[i];
    if (GetInfoLines(e, info) && !bbs.SetDescription(e.GetName(), info)) {
      // The file stays as it was rather than change encoding or lose characters.
      log.Report(messages, "SNotInFileEncoding", bbs.FileName);
      bbs.Discard();
      bbs.Release();
      return false;
    }
  }
  return bbs.Release();
}

}  // namespace folidex
