// The batch run's catalogue steps.
#include "app/catalogue_run.h"
#include "app/cover_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/batch_run.h"
#include "app/terminal_progress.h"
#include "catalogue/catalogue_file.h"
#include "app/exports.h"
#include "app/save_command.h"
#include "config/option_sets.h"
#include "core/error_log.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/progress.h"
#include "core/session.h"
#include "html/create_html.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

namespace fs = std::filesystem;

// Progress is drawn on err only when err is a terminal, at that terminal's width. Returns 0 only
// when CreateHTML reports success and a regular file now stands at savePath, 130 when a stop
// signal arrived, and 1 otherwise.
int WriteHtmlIndex(Catalogue& cat, const std::string& savePath, const TBatchCatalogueContext& ctx) {
  TTerminalProgress progress(ctx.err, TTerminalProgress::IsTerminal(::fileno(ctx.err)),
                             TTerminalProgress::TerminalWidth(::fileno(ctx.err)), &ctx.messages);
  HtmlContext hctx{ctx.session, ctx.sets.Options, ctx.sets.General, ctx.messages, ctx.log,
                   &progress, ctx.templateDirs, cat.StartPath};
  hctx.stop = ctx.stop;
  // Checked before CreateHTML runs, so the stop and failure messages can tell whether an earlier
  // index is still in place (the "Unchanged" keys) or there was none.
  const bool hadIndex = IsRegularFile(savePath);
  bool written = CreateHTML(cat, savePath, hctx);
  // Ends the progress display before any result line goes to err, the stream the bar is drawn on.
  progress.Finish();
  // Pages are replaced all together or not at all: a run that did not finish left
  // every page as it was.
  if (written && IsRegularFile(savePath)) {
    std::fprintf(ctx.err, "%s\n", ctx.messages.Format("SIndexWritten", savePath).c_str());
    return kExitOk;
  }
  // signalled may be an empty std::function, so it is tested before it is called.
  if (ctx.signalled && ctx.signalled()) {
    ctx.log.ReportShown(ctx.messages, hadIndex ? "SStoppedUnchanged" : "SStopped", savePath);
    return kExitStopped;
  }
  ctx.log.ReportShown(ctx.messages, hadIndex ? "SIndexNotWrittenUnchanged" : "SIndexNotWritten",
                      savePath);
  return kExitFailure;
}

}  // namespace

// Only checks permissions; it creates nothing. Example: "out.html" has an empty parent, so "." is
// the folder that must allow writing and searching.
bool SaveTargetWritable(const std::string& savePath) {
  if (savePath.empty() || savePath.back() == '/' || IsDirectory(savePath)) return false;
  fs::path folder = fs::path(savePath).parent_path();
  if (folder.empty()) folder = ".";
  // The folder needs write and search permission, and the file must either be absent or be
  // writable itself.
  if (IsDirectory(folder.string()))
    return ::access(folder.c_str(), W_OK | X_OK) == 0 &&
           (::access(savePath.c_str(), F_OK) != 0 || ::access(savePath.c_str(), W_OK) == 0);
  // Missing folders: the nearest one that exists must be a folder the run can write in,
  // and nothing else may stand where a missing one goes.
  for (fs::path up = folder; !up.empty(); up = up.parent_path()) {
    // lstat shows a symbolic link as a link, so a link is accepted only when it leads to a folder;
    // any other existing non-folder refuses the path.
    struct stat st;
    if (::lstat(up.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode) && IsDirectory(up.string())) return ::access(up.c_str(), W_OK | X_OK) == 0;
      return S_ISDIR(st.st_mode) && ::access(up.c_str(), W_OK | X_OK) == 0;
    }
    // Any error but "missing" (such as ENOTDIR, when a file stands where a folder goes, or EACCES)
    // refuses the path.
    if (errno != ENOENT) return false;
    // The root is its own parent, so this stops the walk on absolute paths.
    if (up == up.parent_path()) break;
  }
  // Reached when a relative path runs out of parents. Example: for "a/b/x.html" with "a" missing,
  // the walk goes from "a/b" to "a" and then to "", so the current folder decides.
  return ::access(".", W_OK | X_OK) == 0;  // a relative path below the current folder
}

// Removes folders innermost first. rmdir fails on a folder that is not empty, so folders that
// received the written file stay.
TSaveFolders::~TSaveFolders() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
}

// Gathers missing folders from the innermost outwards, then creates them outermost first. Example:
// for "/a/b/c/x" with only /a existing, missing is [/a/b/c, /a/b], and /a/b is made before /a/b/c.
bool TSaveFolders::Make(const std::string& savePath) {
  const fs::path folder = fs::path(savePath).parent_path();
  if (folder.empty() || IsDirectory(folder.string())) return true;
  std::vector<fs::path> missing;
  for (fs::path up = folder; !up.empty() && !IsDirectory(up.string()); up = up.parent_path()) {
    missing.push_back(up);
    if (up == up.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      // A folder made by someone else in the meantime is not recorded in made_, so the destructor
      // never removes it.
      if (errno == EEXIST && IsDirectory(it->string())) continue;  // made meanwhile
      return false;
    }
    made_.push_back(it->string());
  }
  return true;
}

// folders lives until this function returns, so folders it made are removed again if nothing was
// written into them, for example after a failure.
int SaveCatalogueAs(Catalogue& cat, const std::string& savePath, const TBatchCatalogueContext& ctx) {
  TSaveFolders folders;
  if (!folders.Make(savePath)) {
    // errno is still the one left by the failed mkdir in Make.
    ctx.log.ReportShown(ctx.messages, "SUnableToWrite", savePath + ": " + std::strerror(errno));
    return kExitFailure;
  }
  const TSaveFileType type = SaveFileTypeOf(savePath);
  // An HTML index is written even for an empty catalogue; the other formats refuse one below.
  if (type == kSaveHtml) return WriteHtmlIndex(cat, savePath, ctx);
  if (cat.Empty()) {
    ctx.box.WriteErrorLog(ctx.messages.Get("SSaveItemsError"));
    return kExitFailure;
  }
  const GeneralSettings& general = ctx.sets.General;
  std::string written = savePath;
  std::string status;
  if (type == kSaveFdx) {
    // SaveAll returns false both on an error and on a stop, so the stop token decides between exit
    // status 130 and 1.
    if (!SaveAll(cat, savePath, ctx.sets.Options.Header, cat.SetName, ctx.messages, ctx.log,
                 ctx.stop)) {
      // A signal during the save: the catalogue file stays as it was.
      if (ctx.stop && ctx.stop->StopRequested()) {
        ctx.log.ReportShown(ctx.messages, "SStopped", savePath);
        return kExitStopped;
      }
      return kExitFailure;
    }
    status = ctx.messages.Get("SSaveFDX");
    // Saved into a library folder: the library's index takes it now. The catalogue
    // file is written either way; an index that cannot take it is only reported.
    const TLibrarySaveResult library = AddSavedToLibrary(ctx.sets, savePath);
    const std::string note = LibraryNote(library, ctx.sets, ctx.messages);
    if (!note.empty()) status += "; " + note;
  } else if (type == kSaveText) {
    if (!SaveTextListing(*cat.Root, general.SizeFormat, savePath, ctx.messages, ctx.log,
                         ctx.stop))
      return ctx.signalled && ctx.signalled() ? kExitStopped : kExitFailure;
    status = ctx.messages.Get("SSaveText");
  } else {
    TCodePages pages(general.OEMCodePage, general.ANSICodePage);
    if (!ExportFilesBBS(*cat.Root->Entries, savePath, general.OEMConversion,
                        general.HideDescriptIon, pages, ctx.messages, ctx.log))
      return kExitFailure;
    // Names the files.bbs in the chosen path's folder, not the chosen name. Example:
    // "/x/y/list.bbs" gives "/x/y/" followed by kFilesBbsName.
    size_t slash = savePath.rfind('/');
    written = (slash == std::string::npos ? "" : savePath.substr(0, slash + 1)) + std::string(kFilesBbsName);
    status = ctx.messages.Get("SSaveBBS");
  }
  written += ": " + status;
  std::fprintf(ctx.err, "%s\n", written.c_str());
  return kExitOk;
}

int PublishCatalogueFile(const std::string& catalogueFile, const std::string& savePath,
                         const std::string& iniName, const TBatchCatalogueContext& ctx) {
  // With neither a save target nor a cover there is nothing to do, which is a usage error (2).
  if (savePath.empty() && ctx.coverPath.empty()) {
    ctx.box.WriteErrorLog(ctx.messages.Format("SNoWindowInBuild", catalogueFile));
    return kExitUsage;
  }
  // The set name is checked before the catalogue is loaded, so an unusable name costs no load.
  if (!iniName.empty() && !IsValidSetName(iniName)) {
    ctx.log.ReportShown(ctx.messages, "SSetNotUsable", iniName);
    return kExitFailure;
  }
  Catalogue cat;
  TLoadContext lctx{ctx.session, ctx.sets, ctx.messages, ctx.log, ctx.box};
  if (LoadAll(catalogueFile, cat, lctx) != TLoadResult::Loaded) return kExitFailure;
  if (!iniName.empty()) {
    const auto& list = ctx.sets.SetList();
    // An unknown set is only noted; ReadFromIniFile still runs, and the run continues.
    if (std::find(list.begin(), list.end(), iniName) == list.end())
      ctx.log.Report(ctx.messages, "SSetDefaults", iniName);
    ctx.sets.ReadFromIniFile(iniName);
    // Set after the option set has been read, so the catalogue's own headline wins over the set's
    // header.
    ctx.sets.Options.Header = cat.Headline;
  }
  // The cover is written only after a successful save, or when there is no save path.
  const int status = savePath.empty() ? kExitOk : SaveCatalogueAs(cat, savePath, ctx);
  if (status != kExitOk || ctx.coverPath.empty()) return status;
  return WriteBatchCover(cat, cat.Headline, ctx.sets.General, ctx.coverPath, ctx.messages, ctx.log,
                         ctx.err);
}

}  // namespace folidex
