// The command-line run: program folder, settings, language, batch scan and publishing.
#include "app/batch_run.h"
#include "app/catalogue_run.h"
#include "app/cover_output.h"
#include "print/cover_layout.h"
#include "app/library_run.h"
#include "app/scan_listing.h"
#include "app/startup.h"
#include "core/terminal_text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/program_info.h"
#include "app/terminal_progress.h"
#include "config/ini_file.h"
#include "app/save_command.h"
#include "config/option_sets.h"
#include "platform/temp_files.h"
#include "core/command_line.h"
#include "core/file_error_log.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/ordered_error_log.h"
#include "core/program_folder.h"
#include "core/scanner.h"
#include "core/session.h"
#include "text/text.h"
#include "html/create_html.h"
#include "info/entry_info.h"
#include "info/archive_info.h"
#include "info/media_info.h"
#include "localisation/language.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

namespace fs = std::filesystem;

// The stop token a signal sets; there only while a run is under way.
std::atomic<StopToken*> gStoppable{nullptr};
volatile std::sig_atomic_t gSignalled = 0;

// Ends the program at once as the signal would, after removing this run's temporary
// files and folders. Only async-signal-safe calls.
[[noreturn]] void DieOfSignal(int sig) {
  RemoveRegisteredTemporaries();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

extern "C" void OnStopSignal(int sig) {
  // A broken pipe leaves nothing to write to; a second signal means "now".
  if (sig == SIGPIPE || gSignalled != 0) DieOfSignal(sig);
  gSignalled = sig;
  if (StopToken* s = gStoppable.load()) s->RequestStop();
}

// SIGINT, SIGTERM and SIGHUP stop the scan or the page writer at their next check: the
// run then discards its pages and removes its temporary files, and every page stays as
// it was. A second such signal, or SIGPIPE, removes the temporary files and ends the
// program at once. SIGXFSZ is ignored, so a file size limit is an ordinary write error.
class StopSignals {
 public:
  StopSignals() {
    gSignalled = 0;
    gStoppable = &stop_;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kCount; ++i) {
      sigaddset(&sa.sa_mask, kSignals[i]);  // one handler at a time
    }
    for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &sa, &old_[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &oldXfsz_);
  }
  ~StopSignals() {
    for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
    ::sigaction(SIGXFSZ, &oldXfsz_, nullptr);
    gStoppable = nullptr;
  }
  bool Signalled() const { return gSignalled != 0; }
  /// The token the signals set: the scan and the page run of this run read it.
  const StopToken& Token() const { return stop_; }
  /// The exit status of a run the signal stopped: 128 + its number.
  int StoppedStatus() const { return 128 + static_cast<int>(gSignalled); }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction old_[kCount] = {};
  struct sigaction oldXfsz_ = {};
  StopToken stop_;
};

// The message for a save target that cannot be created: the text listing and the
// catalogue file report it as their writers do (SFileAccessError); the index as a page
// run that cannot write.
const char* UnwritableTargetKey(const std::string& path) {
  const TSaveFileType type = SaveFileTypeOf(path);
  return type == kSaveText || type == kSaveFdx ? "SFileAccessError" : "SUnableToWrite";
}

}  // namespace

void TStreamErrorBox::WriteErrorLog(const std::string& message) {
  const std::string clean = TerminalText(message, /*keepLineBreaks=*/true);
  std::fprintf(stream_, "folidex: %s\n", clean.c_str());
  std::fflush(stream_);
}

int RunFolidex(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  TCommandLine cl = ParseCommandLine(args);
  // No language is chosen before the program folder is known: these texts are English.
  const MessageTable english;
  if (!cl.Errors.empty()) {
    for (const std::string& e : cl.Errors) std::fprintf(err, "folidex: %s\n", english.Get(e).c_str());
    std::fprintf(err, "%s\n", english.Get("STryHelp").c_str());
    return kExitUsage;
  }
  if (cl.Help) {
    std::fputs(english.Get("SCommandLineHelp").c_str(), out);
    return kExitOk;
  }
  if (cl.Version) {
    std::fprintf(out, "%s\n", english.Format("SVersionLine", ProgramVersion()).c_str());
    return kExitOk;
  }
  TStreamErrorBox box(err);
  for (const std::string& p : cl.Ignored) box.WriteErrorLog(english.Format("SIgnoringParameter", p));
  if (!cl.CoverPath.empty() && !IsCoverFileName(cl.CoverPath)) {
    box.WriteErrorLog(english.Format("SCoverFileType", cl.CoverPath));
    std::fprintf(err, "%s\n", english.Get("STryHelp").c_str());
    return kExitUsage;
  }
  if (cl.IsLibraryRun()) {
    std::string home, why;
    if (!OpenProgramFolder(cl.Home, home, why)) {
      box.WriteErrorLog(english.Format("SProgramFolderUnusable", (home.empty() ? "" : home + ": ") + why));
      return kExitFailure;
    }
    TProgramStart start(home, box);
    start.ReadSettings();
    StopSignals signals;
    int status = kExitOk;
    if (cl.Index) {
      status = RunLibraryIndex(start, out, err, &signals.Token());
      if (status == kExitStopped) return signals.StoppedStatus();
    }
    if (cl.Find && status == kExitOk)
      status = RunLibraryFind(start, cl.FindQuery, cl.Json, cl.All, out, err);
    return status;
  }
  if (!cl.LoadsCatalogue() && !cl.IsBatch() && !cl.IsScanReport() && !cl.IsCover()) {
    // Without windows there is nothing to wait for: say how a run is started.
    if (!cl.ScanPath.empty() || !cl.SavePath.empty())
      box.WriteErrorLog(english.Get("SBatchNeedsScanAndSave"));
    else
      box.WriteErrorLog(english.Get("SNoWindowHere"));
    std::fprintf(err, "%s\n%s\n", english.Get("SUsageLine").c_str(), english.Get("STryHelp").c_str());
    return kExitUsage;
  }

  // The program folder: settings, error log, own templates and language files.
  std::string home, why;
  if (!OpenProgramFolder(cl.Home, home, why)) {
    box.WriteErrorLog(english.Format("SProgramFolderUnusable", (home.empty() ? "" : home + ": ") + why));
    return kExitFailure;
  }
  // Settings, language, option sets and the temporary folder: the window's start too.
  TProgramStart start(home, box);
  start.ReadSettings();
  const std::vector<std::string>& templateDirs = start.TemplateDirs;
  MessageTable& messages = start.Messages;
  Session& session = start.RunSession;
  TFileErrorLog& log = start.Log;
  TOptionSets& sets = start.Sets;

  // From here on a signal stops the run and its temporary files go with it.
  StopSignals signals;
  // Temporary settings files of runs that were killed while storing them.
  RemoveStaleTemporaries(home, TemporaryPrefixFor("folidex.ini"));

  // The private temporary folder, removed by the exit steps whatever happens below.
  start.CreateTemp();
  int status = kExitFailure;
  bool storeAtExit = true;

  TBatchCatalogueContext cctx{session, sets, messages, log, box, err, templateDirs, nullptr};
  cctx.stop = &signals.Token();
  cctx.coverPath = cl.CoverPath;
  if (cl.LoadsCatalogue() && !cl.SavePath.empty() && !SaveTargetWritable(cl.SavePath)) {
    log.ReportShown(messages, UnwritableTargetKey(cl.SavePath), cl.SavePath);
  } else if (!cl.CoverPath.empty() && !SaveTargetWritable(cl.CoverPath)) {
    log.ReportShown(messages, "SFileAccessError", cl.CoverPath);
  } else if (cl.LoadsCatalogue()) {
    // A saved catalogue is published without its medium: no scan.
    cctx.signalled = [&] { return signals.Signalled(); };
    status = PublishCatalogueFile(cl.CatalogueFile, cl.SavePath, cl.IniName, cctx);
    if (status == kExitStopped) {
      status = signals.StoppedStatus();
      storeAtExit = false;
    }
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
      log.ReportShown(messages, UnwritableTargetKey(cl.SavePath), cl.SavePath);
    } else {
      TTerminalProgress progress(err, TTerminalProgress::IsTerminal(::fileno(err)),
                                 TTerminalProgress::TerminalWidth(::fileno(err)), &messages);
      // The scan's messages, from the scan and from the search thread, in scan order.
      TOrderedErrorLog scanLog(log);
      std::unique_ptr<EntryInfoSearch> info;
      TMediaReaders media(sets.Options, sets.General, messages, scanLog, session.TempFolder);
      // The beep of an archiver that ran out of time reaches a person only on a terminal.
      if (TTerminalProgress::IsTerminal(::fileno(err)))
        media.Archives().Beep = [err] { std::fputc('\a', err); };
      if (sets.General.SearchDescriptions)
        info = std::make_unique<TEntryInfoSearch>(sets.Options, sets.General, messages, scanLog,
                                                  media.Hooks());
      ScanContext ctx{session, sets.Options, sets.General, messages, scanLog, &progress, info.get(),
                      &scanLog};
      ctx.stop = &signals.Token();
      ctx.makeInfo = MediaSearchMaker(sets.Options, sets.General, messages, scanLog,
                                      session.TempFolder, media.Archives().Beep);
      ctx.setName = cl.IniName.empty() ? sets.CurrentSet() : cl.IniName;
      TScanner scanner(ctx);
      Catalogue cat = scanner.Scan(cl.ScanPath);
      sets.Options.Header = cat.Headline;
      progress.Finish();
      if (!signals.Signalled() && cl.IsScanReport()) {
        // A listing file is replaced whole when complete; a link at its name is
        // replaced itself, its target is never written.
        std::FILE* listOut = out;
        TAtomicStream listFile;
        if (!cl.ListFile.empty()) {
          const fs::path listPath(cl.ListFile);
          const std::string listDir = listPath.parent_path().string();
          RemoveStaleTemporaries(listDir.empty() ? "." : listDir,
                                 TemporaryPrefixFor(listPath.filename().string()));
          listOut = listFile.Open(cl.ListFile, /*followLinks=*/false) ? listFile.Stream() : nullptr;
        }
        if (!listOut) {
          log.ReportShown(messages, "SUnableToWrite", cl.ListFile);
        } else {
          if (cl.List) WriteTreeListing(*cat.Root, sets.General.SizeFormat, listOut);
          WriteScanSummary(*cat.Root, cat.Totals, messages, listOut);
          bool ok = !signals.Signalled() &&
                    (cl.ListFile.empty() ? std::fflush(listOut) == 0 : listFile.Commit());
          if (ok)
            status = kExitOk;
          else if (!signals.Signalled())
            log.ReportShown(messages, "SUnableToWrite", cl.ListFile.empty() ? "stdout" : cl.ListFile);
        }
      }
      const bool hadIndex = !cl.SavePath.empty() && IsRegularFile(cl.SavePath);
      // A cover alone is the run's whole result; beside a save or a listing it follows
      // only when they succeeded.
      const bool coverOnly = cl.SavePath.empty() && !cl.IsScanReport();
      if (signals.Signalled()) {
        const std::string& what = !cl.SavePath.empty() ? cl.SavePath : cl.ListFile;
        log.ReportShown(messages, hadIndex ? "SStoppedUnchanged" : "SStopped",
                   what.empty() ? std::string("stdout") : what);
        status = signals.StoppedStatus();
        storeAtExit = false;
      } else if (!cl.SavePath.empty() && SaveFileTypeOf(cl.SavePath) != kSaveHtml) {
        cctx.signalled = [&] { return signals.Signalled(); };
        status = SaveCatalogueAs(cat, cl.SavePath, cctx);
        if (status == kExitStopped) {
          status = signals.StoppedStatus();
          storeAtExit = false;
        }
      } else if (TSaveFolders folders; !cl.SavePath.empty() && !folders.Make(cl.SavePath)) {
        log.ReportShown(messages, UnwritableTargetKey(cl.SavePath), cl.SavePath + ": " + std::strerror(errno));
      } else if (!cl.SavePath.empty()) {
        HtmlContext hctx{session, sets.Options, sets.General, messages, log, &progress,
                         templateDirs, cat.StartPath};
        hctx.stop = &signals.Token();
        bool written = CreateHTML(cat, cl.SavePath, hctx);
        progress.Finish();
        // Pages are replaced all together or not at all: a run that did not finish
        // left every page as it was. A stop that came while the finished pages were
        // being moved into place waited for the end and changes nothing.
        if (written && IsRegularFile(cl.SavePath)) {
          std::fprintf(err, "%s\n", messages.Format("SIndexWritten", cl.SavePath).c_str());
          status = kExitOk;
        } else if (signals.Signalled()) {
          log.Report(messages, hadIndex ? "SStoppedUnchanged" : "SStopped", cl.SavePath);
          status = signals.StoppedStatus();
          storeAtExit = false;
        } else {
          log.ReportShown(messages, hadIndex ? "SIndexNotWrittenUnchanged" : "SIndexNotWritten",
                     cl.SavePath);
        }
      }
      if (!cl.CoverPath.empty() && !signals.Signalled() && (coverOnly || status == kExitOk))
        status = WriteBatchCover(cat, cat.Headline, sets.General, cl.CoverPath, messages, log, err);
    }
  }

  // Exit steps: store the working options (only a set's own, never the /ini: set's
  // under the current name), then remove the temporary files.
  if (storeAtExit && sets.General.AutoSave) sets.StoreAtExit();
  start.RemoveTemporaries();
  return status;
}

}  // namespace folidex
