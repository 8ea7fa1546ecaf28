// The pool of shared texts (information sources) over a long-running program: scans of
// the same tree and loads of catalogue files leave it no larger than what live entries
// hold.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/catalogue.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "core/scanner.h"
#include "core/session.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/entry_info.h"
#include "info/media_info.h"
#include "localisation/messages.h"
#include "catalogue/one_folder_catalogue.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::TempDir;

// Every information source found in a tree.
std::vector<std::string> SourcesOf(DirNode& root) {
  std::vector<std::string> sources;
  root.ForEachPreOrder([&](DirNode& n) {
    if (!n.Entries) return;
    for (size_t i = 0; i < n.Entries->Count(); ++i)
      if (!n.Entries->At(i)->InfoSource.empty()) sources.push_back(n.Entries->At(i)->InfoSource);
  });
  return sources;
}

TEST(TextPool, ScanningTheSameTreeFiftyTimesKeepsThePoolFlat) {
  // The shipped sample as the batch run scans it: every file, descriptions from
  // descript.ion, file_id.diz, pictures, MP3 tags, pages, shortcuts and archives.
  OptionSet options;
  options.Searchfiles = {"*.*"};
  options.OnlyDirs = false;
  options.Searchdepth = 9;
  options.SearchDescription = {"file_id.diz"};
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  TempDir temp;
  TMediaReaders media(options, general, messages, log, temp.path());
  TEntryInfoSearch search(options, general, messages, log, media.Hooks());
  Session session;
  TScanner scanner({session, options, general, messages, log, nullptr, &search});
  const std::string sample = test::SourceDir() + "/examples/sample-cd";

  const size_t before = TInternedText::PoolSize();
  size_t whileHeldFirst = 0, afterFirst = 0;
  std::vector<std::string> firstSources;
  for (int scan = 1; scan <= 50; ++scan) {
    std::unique_ptr<DirNode> root = scanner.StartSearch(sample);
    ASSERT_TRUE(root && root->Entries);
    const size_t whileHeld = TInternedText::PoolSize();
    std::vector<std::string> sources = SourcesOf(*root);
    root.reset();
    const size_t after = TInternedText::PoolSize();
    if (scan == 1) {
      // The scan found sources of several kinds, so the pool had something to hold.
      ASSERT_GE(sources.size(), 5u);
      EXPECT_GT(whileHeld, before);
      whileHeldFirst = whileHeld;
      afterFirst = after;
      firstSources = sources;
    } else {
      ASSERT_EQ(sources, firstSources) << "scan " << scan;
      EXPECT_EQ(whileHeld, whileHeldFirst) << "scan " << scan;
      EXPECT_EQ(after, afterFirst) << "scan " << scan;
    }
  }
  // With the tree gone the pool holds at most the texts each thread keeps at hand.
  EXPECT_LE(afterFirst, before + TInternedText::kKeptPerThread);
}

// A catalogue of one folder whose files each carry a source of their own, as a
// catalogue file written elsewhere may hold (archive members, description files under
// any name).
Catalogue CatalogueWithSources(const std::string& tag, int files) {
  Catalogue cat = test::OneFolderCatalogue("/cd-" + tag);
  cat.Root->Entries->At(0)->InfoSource = kDescriptIonName;
  for (int i = 0; i < files; ++i) {
    TEObj& e = test::AddFile(cat, "file" + std::to_string(i) + ".zip");
    e.Kind = TEntryKind::kZipArchive;
    e.InfoSource = "notes-" + tag + "-" + std::to_string(i) + ".txt";
    e.DescriptionLines = {"described"};
  }
  return cat;
}

TEST(TextPool, LoadingManyCataloguesKeepsOnlyTheSourcesOfTheLoadedOne) {
  TempDir tmp;
  constexpr int kFiles = 200, kCatalogues = 50;
  std::vector<std::string> paths;
  for (int c = 0; c < kCatalogues; ++c) {
    Catalogue written = CatalogueWithSources(std::to_string(c), kFiles);
    paths.push_back(tmp / ("cd" + std::to_string(c) + ".fdx"));
    ASSERT_TRUE(WriteCatalogueFile(written, paths.back()));
  }
  const size_t before = TInternedText::PoolSize();

  // The window's way: each load replaces the catalogue it shows.
  TCodePage ansi("CP1252");
  Catalogue current;
  size_t afterFirst = 0;
  for (int c = 0; c < kCatalogues; ++c) {
    Catalogue loaded;
    TCatalogueProblem problem;
    ASSERT_TRUE(ReadCatalogueFile(paths[c], ansi, 0, loaded, problem)) << problem.Reason;
    current = std::move(loaded);
    const TEObjList& list = *current.Root->Entries;
    ASSERT_EQ(list.Count(), size_t(kFiles) + 1);
    EXPECT_EQ(list.At(kFiles)->InfoSource,
              "notes-" + std::to_string(c) + "-" + std::to_string(kFiles - 1) + ".txt");
    const size_t now = TInternedText::PoolSize();
    if (c == 0) {
      // The texts the thread kept at hand before may have left the pool meanwhile.
      EXPECT_GE(now + TInternedText::kKeptPerThread, before + kFiles);
      afterFirst = now;
    } else {
      EXPECT_EQ(now, afterFirst) << "catalogue " << c;
    }
  }
  current = Catalogue();
  EXPECT_LE(TInternedText::PoolSize(), before + TInternedText::kKeptPerThread);
}

TEST(TextPool, ThreadsInterningCopyingAndDroppingTheSameTextsShareOneEach) {
  const size_t before = TInternedText::PoolSize();
  TInternedText kept = "kept by the main thread";
  constexpr int kThreads = 4, kRounds = 20000;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<TInternedText> held;
      for (int i = 0; i < kRounds; ++i) {
        // A few texts every thread uses, one text per thread, one per round.
        TInternedText shared = "shared-" + std::to_string(i % 3);
        TInternedText own = "thread-" + std::to_string(t);
        TInternedText fresh = "round-" + std::to_string(t) + "-" + std::to_string(i);
        TInternedText copy = shared;
        if (copy != shared || copy.str() != "shared-" + std::to_string(i % 3)) ++mismatches;
        if (kept.str() != "kept by the main thread") ++mismatches;
        held.push_back(copy);
        held.push_back(std::move(fresh));
        if (held.size() > 64) held.erase(held.begin(), held.begin() + 32);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Equal texts interned on different threads are one text.
  TInternedText a = "shared-1", b = std::string("shared-1");
  EXPECT_TRUE(a == b);
  a.clear();
  b.clear();
  kept.clear();
  // Only the main thread's texts at hand may be left.
  EXPECT_LE(TInternedText::PoolSize(), before + TInternedText::kKeptPerThread);
}

}  // namespace
}  // namespace folidex
