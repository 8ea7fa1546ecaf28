// The command-line run: program folder, settings, language, batch scan and publishing.
#include "app/batch_run.h"
#include "app/catalogue_run.h"
#include "app/scan_listing.h"
#include "app/startup.h"
#include "core/terminal_text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>

#include "app/program_info.h"
#include "app/terminal_progress.h"
#include "config/ini_file.h"
#include "catalogue/save_command.h"
#include "config/option_sets.h"
#include "core/command_line.h"
#include "core/file_error_log.h"
#include "core/file_util.h"
#include "core/ordered_error_log.h"
#include "core/program_folder.h"
#include "core/scanner.h"
#include "core/session.h"
#include "core/text.h"
#include "html/create_html.h"
#include "info/entry_info.h"
#include "localisation/language.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

namespace fs = std::filesystem;

// The session a signal asks to stop; set only while a run is under way.
std::atomic<Session*> gStoppable{nullptr};
volatile std::sig_atomic_t gSignalled = 0;

extern "C" void OnStopSignal(int) {
  gSignalled = 1;
  if (Session* s = gStoppable.load()) s->StopRequested = true;
}

// Ctrl+C and kill stop the scan or the page writer at their next check, so the
// temporary folder is still removed and no half-written index is left.
class StopSignals {
 public:
  explicit StopSignals(Session& session) {
    gSignalled = 0;
    gStoppable = &session;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    gStoppable = nullptr;
  }
  bool Signalled() const { return gSignalled != 0; }

 private:
  struct sigaction oldInt_ = {}, oldTerm_ = {};
};

// Whether the index can be created at path: its folder exists and is writable and the
// path itself is not a folder.
bool SaveTargetWritable(const std::string& path) {
  if (path.empty() || path.back() == '/' || IsDirectory(path)) return false;
  fs::path parent = fs::path(path).parent_path();
  std::string dir = parent.empty() ? "." : parent.string();
  return IsDirectory(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0 &&
         (::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), W_OK) == 0);
}

}  // namespace

void TStreamErrorBox::WriteErrorLog(const std::string& message) {
  const std::string clean = TerminalText(message, /*keepLineBreaks=*/true);
  std::fprintf(stream_, "folidex: %s\n", clean.c_str());
  std::fflush(stream_);
}

int RunFolidex(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  TCommandLine cl = ParseCommandLine(args);
  if (!cl.Errors.empty()) {
    for (const std::string& e : cl.Errors) std::fprintf(err, "folidex: %s\n", e.c_str());
    std::fprintf(err, "Try 'folidex --help' for more information.\n");
    return kExitUsage;
  }
  if (cl.Help) {
    std::fputs(CommandLineUsage().c_str(), out);
    return kExitOk;
  }
  if (cl.Version) {
    std::fprintf(out, "folidex %s\n", ProgramVersion().c_str());
    return kExitOk;
  }
  TStreamErrorBox box(err);
  for (const std::string& p : cl.Ignored) box.WriteErrorLog("ignoring parameter '" + p + "'");
  if (!cl.LoadsCatalogue() && !cl.IsBatch() && !cl.IsScanReport()) {
    // Without windows there is nothing to wait for: say how a run is started.
    if (!cl.ScanPath.empty() || !cl.SavePath.empty())
      box.WriteErrorLog("a batch run needs both /scan:DIR and /save:FILE");
    else
      box.WriteErrorLog("no window can be shown here; start a batch run");
    std::fprintf(err, "Usage: folidex [--home DIR] /scan:DIR /save:FILE [/ini:SET]\n"
                      "Try 'folidex --help' for more information.\n");
    return kExitUsage;
  }

  // The program folder: settings, error log, own templates and language files.
  std::string home = ChooseProgramFolder(ProgramFolderRequestFromEnvironment(cl.Home));
  std::string why;
  if (!EnsureProgramFolder(home, &why)) {
    box.WriteErrorLog("cannot use the program folder " + (home.empty() ? "" : home + ": ") + why);
    return kExitFailure;
  }
  // Settings, language, option sets and the temporary folder: the window's start too.
  TProgramStart start(home, box);
  start.ReadSettings();
  start.CreateTemp();
  const std::vector<std::string>& templateDirs = start.TemplateDirs;
  MessageTable& messages = start.Messages;
  Session& session = start.RunSession;
  TFileErrorLog& log = start.Log;
  TOptionSets& sets = start.Sets;
  int status = kExitFailure;
  bool storeAtExit = true;

  TBatchCatalogueContext cctx{session, sets, messages, log, box, err, templateDirs, nullptr};
  if (cl.LoadsCatalogue() && !cl.SavePath.empty() && !SaveTargetWritable(cl.SavePath)) {
    log.ReportShown(messages, "SUnableToWrite", cl.SavePath);
  } else if (cl.LoadsCatalogue()) {
    // A saved catalogue is published without its medium: no scan.
    StopSignals signals(session);
    cctx.signalled = [&] { return signals.Signalled(); };
    status = PublishCatalogueFile(cl.CatalogueFile, cl.SavePath, cl.IniName, cctx);
    if (status == kExitStopped) storeAtExit = false;
  } else if (!cl.IniName.empty() && !IsValidSetName(cl.IniName)) {
    log.ReportShown(messages, "SSetNotUsable", cl.IniName);
  } else {
    if (!cl.IniName.empty()) {
      // Section names compare without case, so /ini:ACC loads [Acc]: only a set the
      // file has no section for is read from the defaults.
      if (!TIniFile(sets.IniPath()).SectionExists(cl.IniName))
        log.Report(messages, "SSetDefaults", cl.IniName);
      // Used for this run only: the current set stays current and keeps its options.
      sets.ReadFromIniFile(cl.IniName);
    }
    if (!IsDirectory(cl.ScanPath)) {
      log.ReportShown(messages, "SFolderNotFound", cl.ScanPath);
    } else if (!cl.SavePath.empty() && !SaveTargetWritable(cl.SavePath)) {
      log.ReportShown(messages, "SUnableToWrite", cl.SavePath);
    } else {
      StopSignals signals(session);
      TTerminalProgress progress(err, TTerminalProgress::IsTerminal(::fileno(err)),
                                 TTerminalProgress::TerminalWidth(::fileno(err)));
      // The scan's messages, from the scan and from the search thread, in scan order.
      TOrderedErrorLog scanLog(log);
      std::unique_ptr<EntryInfoSearch> info;
      if (sets.General.SearchDescriptions)
        info = std::make_unique<TEntryInfoSearch>(sets.Options, sets.General, messages, scanLog);
      ScanContext ctx{session, sets.Options, sets.General, messages, scanLog, &progress, info.get(),
                      &scanLog};
      TScanner scanner(ctx);
      std::string header;
      std::unique_ptr<DirNode> root = scanner.StartSearch(cl.ScanPath, &header);
      if (!header.empty()) sets.Options.Header = header;
      progress.Finish();
      if (!signals.Signalled() && cl.IsScanReport()) {
        std::FILE* listOut = out;
        std::FILE* listFile = nullptr;
        if (!cl.ListFile.empty()) listOut = listFile = std::fopen(cl.ListFile.c_str(), "w");
        if (!listOut) {
          log.ReportShown(messages, "SUnableToWrite", cl.ListFile);
        } else {
          if (cl.List) WriteTreeListing(*root, sets.General.SizeFormat, listOut);
          WriteScanSummary(*root, scanner.Totals(), listOut);
          bool ok = std::fflush(listOut) == 0;
          if (listFile) ok = std::fclose(listFile) == 0 && ok;
          if (ok)
            status = kExitOk;
          else
            log.ReportShown(messages, "SUnableToWrite", cl.ListFile.empty() ? "stdout" : cl.ListFile);
        }
      }
      if (signals.Signalled()) {
        log.ReportShown(messages, "SStopped", cl.SavePath);
        status = kExitStopped;
        storeAtExit = false;
      } else if (!cl.SavePath.empty() && SaveFileTypeOf(cl.SavePath) != kSaveHtml) {
        Catalogue cat = CatalogueFromScan(scanner, std::move(root), session.EntryTotal,
                                          cl.IniName.empty() ? sets.CurrentSet() : cl.IniName,
                                          sets.Options.Header);
        status = SaveCatalogueAs(cat, cl.SavePath, cctx);
      } else if (!cl.SavePath.empty()) {
        HtmlContext hctx{session, sets.Options, sets.General, messages, log, &progress,
                         templateDirs, scanner.StartPath()};
        bool written = CreateHTML(*root, cl.SavePath, hctx);
        progress.Finish();
        if (signals.Signalled()) {
          // A stop ends the page being written, so the index may hold part of the catalogue.
          log.ReportShown(messages, IsRegularFile(cl.SavePath) ? "SStoppedWhileWriting" : "SStopped",
                     cl.SavePath);
          status = kExitStopped;
          storeAtExit = false;
        } else if (written && IsRegularFile(cl.SavePath)) {
          std::fprintf(err, "%s\n", messages.Format("SIndexWritten", cl.SavePath).c_str());
          status = kExitOk;
        } else {
          log.ReportShown(messages, "SIndexNotWritten", cl.SavePath);
        }
      }
    }
  }

  // Exit steps: store the working options (only a set's own, never the /ini: set's
  // under the current name), then remove the temporary files.
  if (storeAtExit && sets.General.AutoSave) sets.StoreAtExit();
  RemoveTemporaryPictures(session.TempFolder, sets.General.ThumbnailPath, true);
  return status;
}

}  // namespace folidex
