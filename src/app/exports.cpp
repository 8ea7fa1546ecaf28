// The text listing of a catalogue and the files.bbs export of its start directory.
#include "app/exports.h"

#include <vector>

#include "platform/atomic_file.h"
#include "core/error_log.h"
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

void AppendTextListing(const DirNode& node, int sizeFormat, std::string& out) {
  if (!node.Entries || node.Entries->Count() == 0) return;
  const TEObjList& list = *node.Entries;
  const TEObj& own = *list[0];
  const int32_t level = own.Level;
  const std::string i0 = level <= 1 ? std::string() : std::string(2 * static_cast<size_t>(level), ' ');
  if (level > 1) out.append("\r\n", 2);
  Line(out, i0, own.GetName(), " [" + own.GetSizeText(sizeFormat) + "]");
  for (const auto& child : node.Children) AppendTextListing(*child, sizeFormat, out);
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
  }
}

bool SaveTextListing(const DirNode& root, int sizeFormat, const std::string& path,
                     const MessageTable& messages, ErrorLog& log) {
  TAtomicOutput file(path);
  bool ok = file.Create();
  if (ok) {
    AppendTextListing(root, sizeFormat, file.Buffer());
    ok = file.Written() && file.Commit(/*durable=*/false);
  }
  if (!ok) log.Report(messages, "SFileAccessError", path);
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
