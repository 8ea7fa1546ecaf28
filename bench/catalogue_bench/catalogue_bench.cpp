// Times the catalogue file on a large tree, one step per process so that each step's
// peak memory can be measured on its own:
//   folidex_catalogue_bench scan TREE [RUNS]     scan RUNS times (the reference)
//   folidex_catalogue_bench save TREE FILE RUNS  scan, then save RUNS times
//   folidex_catalogue_bench load FILE RUNS       load RUNS times
// Prints "<step> entries=<n> seconds=<median> entries_per_second=<n>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/catalogue.h"
#include "core/error_log.h"
#include "core/scanner.h"
#include "core/session.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "localisation/messages.h"

using namespace folidex;

namespace {

// Counts the scan's log messages instead of printing them, so error output costs no time inside
// the measured scans.
class CountingLog : public ErrorLog {
 public:
  void WriteErrorLog(const std::string&) override { ++count; }
  long count = 0;
};

// Seconds as a double from the steady clock. Only differences between two calls mean anything,
// because the clock's epoch is not fixed.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes a copy, so the caller's times keep their order. With an even count it picks the upper
// middle value: {1, 3, 2, 4} sorts to {1, 2, 3, 4}, and index 2 gives 3. At least one time must be
// passed.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The rate is entries over the median time. For example, 500000 entries with a median of 2.0 s
// prints entries_per_second=250000.
void Print(const char* step, int64_t entries, const std::vector<double>& times) {
  double m = Median(times);
  std::printf("%s entries=%lld seconds=%.3f entries_per_second=%.0f\n", step,
              static_cast<long long>(entries), m, entries / m);
}

// Each call builds its own options, settings, messages and log, so runs share only the session. It
// scans up to depth 99, lists every file, and passes no progress display and no information
// search.
Catalogue Scan(const std::string& tree, Session& session) {
  OptionSet options;
  options.Searchdepth = 99;
  options.OnlyDirs = false;
  options.Searchfiles = {"*.*"};
  GeneralSettings general;
  MessageTable messages;
  CountingLog log;
  ScanContext ctx{session, options, general, messages, log, nullptr, nullptr};
  ctx.setName = "Bench";
  return TScanner(ctx).Scan(tree);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s scan TREE [RUNS] | save TREE FILE RUNS | load FILE RUNS\n", argv[0]);
    return 2;
  }
  const std::string step = argv[1];
  Session session;
  if (step == "scan") {
    std::vector<double> times;
    int64_t entries = 0;
    // RUNS defaults to 1. The entry count kept is the one from the last run.
    for (int i = 0; i < (argc >= 4 ? std::atoi(argv[3]) : 1); ++i) {
      double t0 = Now();
      Catalogue cat = Scan(argv[2], session);
      times.push_back(Now() - t0);
      entries = cat.EntryTotal;
    }
    Print("scan", entries, times);
    return 0;
  }
  if (step == "save" && argc >= 5) {
    // The tree is scanned once and left out of the timing. Only the writes are timed, and each run
    // overwrites the same FILE.
    Catalogue cat = Scan(argv[2], session);
    std::vector<double> times;
    for (int i = 0; i < std::atoi(argv[4]); ++i) {
      double t0 = Now();
      if (!WriteCatalogueFile(cat, argv[3])) {
        std::perror("save");
        return 1;
      }
      times.push_back(Now() - t0);
    }
    Print("save", cat.EntryTotal, times);
    return 0;
  }
  if (step == "load" && argc >= 4) {
    TCodePage ansi("CP1252");
    std::vector<double> times;
    int64_t entries = 0;
    for (int i = 0; i < std::atoi(argv[3]); ++i) {
      // A fresh catalogue and problem record for each run, so every load starts from empty and a
      // failure reports its own line and reason.
      Catalogue cat;
      TCatalogueProblem problem;
      double t0 = Now();
      if (!ReadCatalogueFile(argv[2], ansi, 0, cat, problem)) {
        std::fprintf(stderr, "load: line %lld: %s\n", static_cast<long long>(problem.Line),
                     problem.Reason.c_str());
        return 1;
      }
      times.push_back(Now() - t0);
      entries = cat.EntryTotal;
    }
    Print("load", entries, times);
    return 0;
  }
  std::fprintf(stderr, "unknown step %s\n", step.c_str());
  return 2;
}
