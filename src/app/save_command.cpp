// The Save and Save As commands.
#include "app/save_command.h"

#include "catalogue/catalogue_file.h"
#include "app/exports.h"
#include "config/option_sets.h"
#include "core/error_log.h"
#include "text/text.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "localisation/messages.h"

namespace folidex {

TSaveFileType SaveFileTypeOf(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kSaveHtml;
  std::string ext = AsciiLower(name.substr(dot));
  if (ext == ".fdx") return kSaveFdx;
  if (ext == ".txt") return kSaveText;
  if (ext == ".bbs") return kSaveBbs;
  return kSaveHtml;
}

bool TSaveCommand::Save() {
  Catalogue& cat = ctx_.catalogue;
  if (cat.Empty()) {
    ctx_.box.WriteErrorLog(ctx_.messages.Get("SSaveItemsError"));
    return false;
  }
  ctx_.SetStatus(ctx_.messages.Get("SSave"));
  if (!target_) {
    std::optional<TSaveTarget> chosen = ctx_.AskTarget(cat.StartPath, "index");
    if (!chosen) return false;
    target_ = std::move(chosen);
  }
  const TSaveTarget& t = *target_;
  const GeneralSettings& general = ctx_.sets.General;
  switch (t.TypeIndex) {
    case kSaveText:
      if (!SaveTextListing(*cat.Root, general.SizeFormat, t.Path, ctx_.messages, ctx_.log))
        return false;
      ctx_.SetStatus(ctx_.messages.Get("SSaveText"));
      return true;
    case kSaveBbs: {
      TCodePages pages(general.OEMCodePage, general.ANSICodePage);
      if (!ExportFilesBBS(*cat.Root->Entries, t.Path, general.OEMConversion,
                          general.HideDescriptIon, pages, ctx_.messages, ctx_.log))
        return false;
      ctx_.SetStatus(ctx_.messages.Get("SSaveBBS"));
      return true;
    }
    case kSaveFdx:
      if (!SaveAll(cat, t.Path, ctx_.sets.Options.Header, ctx_.sets.CurrentSet(), ctx_.messages,
                   ctx_.log))
        return false;
      ctx_.SetStatus(ctx_.messages.Get("SSaveFDX"));
      return true;
    default:
      if (!ctx_.WriteHtml || !ctx_.WriteHtml(t.Path)) return false;
      ctx_.SetStatus(ctx_.messages.Get("SSaveHTML"));
      return true;
  }
}

bool TSaveCommand::SaveAs() {
  Forget();
  return Save();
}

}  // namespace folidex
