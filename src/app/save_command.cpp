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

// Only the last path component is searched for a dot, so "a.b/index" gives HTML. The extension is
// compared in lower case: "X.FDX" gives kSaveFdx.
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

// Index 1 and any index outside 2 to 4 give "html".
const char* SaveFileExtension(int typeIndex) {
  switch (typeIndex) {
    case kSaveText: return "txt";
    case kSaveBbs: return "bbs";
    case kSaveFdx: return "fdx";
    default: return "html";
  }
}

std::string WithSaveExtension(const std::string& path, int typeIndex) {
  const size_t slash = path.rfind('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  // A name that is only a leading dot (".index") has no extension either.
  const size_t dot = name.rfind('.');
  // The path is returned unchanged when its name has a dot that is neither its first nor its last
  // character ("cat1.fdx"), or when the name is empty (the path ends in '/'). "cat1." loses its
  // trailing dot and becomes "cat1.fdx". ".index" as HTML becomes ".index.html".
  if (name.empty() || (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()))
    return path;
  std::string out = path;
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out + "." + SaveFileExtension(typeIndex);
}

// The folder is the part of the settings file path before its last '/'. A path with no '/' gives
// the current folder ".".
std::string ProgramFolderOf(const TOptionSets& sets) {
  const std::string& ini = sets.IniPath();
  const size_t slash = ini.rfind('/');
  return slash == std::string::npos ? std::string(".") : ini.substr(0, slash);
}

TLibrarySaveResult AddSavedToLibrary(const TOptionSets& sets, const std::string& savedFile) {
  const TCodePage ansi(sets.General.ANSICodePage);
  return AddSavedCatalogueToLibrary(ProgramFolderOf(sets), sets.IniPath(), savedFile, ansi);
}

std::string LibraryNote(const TLibrarySaveResult& r, const TOptionSets& sets,
                        const MessageTable& messages) {
  // Returns nothing when the file is outside any library. An unusable index names the index path
  // and the error. An empty Change.File means the index was left as it was. Only additions and
  // updates produce a line.
  if (!r.InLibrary) return {};
  if (!r.Updated)
    return messages.Format("SLibraryIndexUnusable",
                           {LibraryIndexPath(ProgramFolderOf(sets)), r.Error});
  if (r.Change.File.empty()) return {};
  const std::string n = std::to_string(r.Change.Entries);
  switch (r.Change.Change) {
    case TLibraryChange::kAdded: return messages.Format("SLibraryAdded", {r.Change.File, n});
    case TLibraryChange::kUpdated: return messages.Format("SLibraryUpdated", {r.Change.File, n});
    default: return {};
  }
}

bool TSaveCommand::Save() {
  Catalogue& cat = ctx_.catalogue;
  if (cat.Empty()) {
    ctx_.box.WriteErrorLog(ctx_.messages.Get("SSaveItemsError"));
    return false;
  }
  ctx_.SetStatus(ctx_.messages.Get("SSave"));
  // The dialog is shown only when no target is remembered. It starts in the folder of the last
  // save, else DefaultFolder, else the catalogue's start path.
  if (!target_) {
    const std::string& folder = !lastFolder_.empty()        ? lastFolder_
                                : !ctx_.DefaultFolder.empty() ? ctx_.DefaultFolder
                                                              : cat.StartPath;
    std::optional<TSaveTarget> chosen = ctx_.AskTarget(folder, "index");
    if (!chosen) return false;
    chosen->Path = WithSaveExtension(chosen->Path, chosen->TypeIndex);
    target_ = std::move(chosen);
  }
  const TSaveTarget& t = *target_;
  // The folder is remembered before writing, so it stays remembered even if the write fails. A
  // file directly under the root gives "/".
  if (const size_t slash = t.Path.rfind('/'); slash != std::string::npos)
    lastFolder_ = slash == 0 ? "/" : t.Path.substr(0, slash);
  const GeneralSettings& general = ctx_.sets.General;
  // With ctx_.Run the writer runs through it and gets its stop token. Without it, the writer runs
  // here with a null token. Either way Save returns what the writer returned.
  auto run = [this](const std::function<bool(const StopToken* stop)>& write) {
    return ctx_.Run ? ctx_.Run(write) : write(nullptr);
  };
  switch (t.TypeIndex) {
    case kSaveText:
      if (!run([&](const StopToken* stop) {
            return SaveTextListing(*cat.Root, general.SizeFormat, t.Path, ctx_.messages, ctx_.log, stop);
          }))
        return false;
      ctx_.SetStatus(ctx_.messages.Get("SSaveText"));
      return true;
    case kSaveBbs: {
      TCodePages pages(general.OEMCodePage, general.ANSICodePage);
      // The files.bbs writer takes no stop token, so it cannot be stopped once it has started.
      if (!run([&](const StopToken*) {
            return ExportFilesBBS(*cat.Root->Entries, t.Path, general.OEMConversion,
                                  general.HideDescriptIon, pages, ctx_.messages, ctx_.log);
          }))
        return false;
      ctx_.SetStatus(ctx_.messages.Get("SSaveBBS"));
      return true;
    }
    case kSaveFdx: {
      // A catalogue saved into a library folder joins the library's index, on the same
      // thread as the writing.
      TLibrarySaveResult library;
      // The library update runs only after SaveAll has succeeded, inside the same write function.
      // If SaveAll fails, library stays default and Save returns false.
      if (!run([&](const StopToken* stop) {
            if (!SaveAll(cat, t.Path, ctx_.sets.Options.Header, ctx_.sets.CurrentSet(),
                         ctx_.messages, ctx_.log, stop))
              return false;
            library = AddSavedToLibrary(ctx_.sets, t.Path);
            return true;
          }))
        return false;
      std::string status = ctx_.messages.Get("SSaveFDX");
      const std::string note = LibraryNote(library, ctx_.sets, ctx_.messages);
      // An index that cannot be used is written to the error log instead of the status field. Any
      // other note is appended to the status after "; ".
      if (library.InLibrary && !library.Updated) ctx_.log.WriteErrorLog(note);
      else if (!note.empty()) status += "; " + note;
      ctx_.SetStatus(status);
      return true;
    }
    default:
      // Without a WriteHtml function an HTML save fails and returns false.
      if (!ctx_.WriteHtml || !ctx_.WriteHtml(t.Path)) return false;
      ctx_.SetStatus(ctx_.messages.Get("SSaveHTML"));
      return true;
  }
}

bool TSaveCommand::SaveAs() {
  // The target is cleared first, so Save always shows the dialog. If the dialog is cancelled, no
  // target remains.
  Forget();
  return Save();
}

}  // namespace folidex
