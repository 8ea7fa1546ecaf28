// Measures what the information search adds to a scan: the same tree scanned with the
// search off and on, alternating, several rounds; prints the medians and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/error_log.h"
#include "core/scanner.h"
#include "core/session.h"
#include "info/entry_info.h"
#include "localisation/messages.h"

using namespace folidex;

namespace {

// Counts the log messages without printing them. One instance serves every scan, warm-up included,
// so the printed "log lines" is the total over all of them.
class CountingLog : public ErrorLog {
 public:
  void WriteErrorLog(const std::string&) override { ++count; }
  long count = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string tree = argv[1];
  // A given ROUNDS is raised to at least 1, so "0" or a non-number from atoi gives one round.
  // Without the argument there are 5 rounds.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  OptionSet options;
  options.Searchfiles = {"*.*"};
  options.OnlyDirs = false;
  options.Searchdepth = 99;
  // The description files looked for in each folder when the search is on.
  options.SearchDescription = {"file_id.diz", "dirinfo.txt"};
  GeneralSettings general;
  MessageTable messages;
  CountingLog log;

  std::vector<double> off, on;
  int64_t entries = 0, described = 0;
  for (int r = 0; r < rounds + 1; ++r) {  // round 0 warms the caches and is not counted
    // Off runs before on in every round, so both settings see caches warmed in the same way.
    for (bool withInfo : {false, true}) {
      // A fresh session and search for every scan, so nothing carries over from the previous one.
      // The search object is built even when it is not handed to the scanner.
      Session session;
      TEntryInfoSearch search(options, general, messages, log);
      TScanner scanner({session, options, general, messages, log, nullptr,
                        withInfo ? &search : nullptr});
      auto t0 = std::chrono::steady_clock::now();
      Catalogue cat = scanner.Scan(tree);
      auto& root = cat.Root;
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // The warm-up scan is timed like the others but its time is dropped.
      if (r == 0) continue;
      (withInfo ? on : off).push_back(s);
      // The entries are counted once, on the first counted scan with the search on. An entry
      // counts as described when its description lines are not empty.
      if (withInfo && r == 1) {
        entries = cat.EntryTotal;
        root->ForEachPreOrder([&](DirNode& n) {
          if (!n.Entries) return;
          for (size_t i = 0; i < n.Entries->Count(); ++i)
            if (!(*n.Entries)[i]->DescriptionLines.empty()) ++described;
        });
      }
    }
  }
  double a = Median(off), b = Median(on);
  std::printf("entries %lld, with a description %lld, log lines %ld\n",
              static_cast<long long>(entries), static_cast<long long>(described), log.count);
  std::printf("scan, search off: %.3f s (median of %d)\n", a, rounds);
  std::printf("scan, search on:  %.3f s (median of %d)\n", b, rounds);
  // For example, 1.20 s with the search on against 0.80 s with it off prints 1.50.
  std::printf("ratio on/off: %.2f (target <= 1.50)\n", b / a);
  return 0;
}
