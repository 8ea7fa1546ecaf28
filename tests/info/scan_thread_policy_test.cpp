// The scan with the information search on gives the same catalogue and the same
// messages, in the same order, whether the search runs on a thread of its own with
// readers ahead of the scan or everything runs on the scan's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry_kind.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "core/ordered_error_log.h"
#include "core/scanner.h"
#include "core/session.h"
#include "info/entry_info.h"
#include "info/media_info.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::TempDir;

class ScanThreadPolicyTest : public ::testing::Test {
 protected:
  ScanThreadPolicyTest() {
    options.Searchfiles = {"*.*"};
    options.OnlyDirs = false;
    options.Searchdepth = 9;
    options.SearchDescription = {"file_id.diz"};
    general.OEMConversion = true;
    general.ARJ = "/usr/bin/arj";
  }

  // Every listed entry with what the search filled in, in tree order, then the
  // messages in the order they reached the log.
  std::vector<std::string> ScanText(const std::string& path, ScanThreads threads) {
    RecordingErrorLog log;
    std::vector<std::string> text;
    {
      TOrderedErrorLog ordered(log);
      TMediaReaders media(options, general, messages, ordered, tmp.path());
      TEntryInfoSearch search(options, general, messages, ordered, media.Hooks());
      ScanContext ctx{session, options, general, messages, ordered, nullptr, &search, &ordered};
      ctx.threads = threads;
      Catalogue cat = TScanner(ctx).Scan(path);
      cat.Root->ForEachPreOrder([&](DirNode& n) {
        if (!n.Entries) return;
        for (size_t i = 0; i < n.Entries->Count(); ++i) {
          const TEObj& e = *(*n.Entries)[i];
          std::string line = e.FullPath() + " | " + std::to_string(e.Size) + " | kind " +
                             std::to_string(KindNumber(e.Kind)) + " | " + e.InfoSource.str();
          for (const auto& d : e.DescriptionLines) line += " | " + d;
          if (e.ImageInfo) line += " | " + std::to_string(e.ImageInfo->Width) + "x" +
                                   std::to_string(e.ImageInfo->Height);
          if (e.MPEGInfo) line += " | " + e.MPEGInfo->Title + " " + std::to_string(e.MPEGInfo->Duration);
          text.push_back(line);
        }
      });
    }
    for (const auto& l : log.lines) text.push_back("log: " + l);
    return text;
  }

  static bool Has(const std::vector<std::string>& text, const std::string& part) {
    for (const auto& l : text)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  Session session;
  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  TempDir tmp;
};

TEST_F(ScanThreadPolicyTest, TheSampleGivesTheSameCatalogueUnderBothPolicies) {
  const std::string sample = test::SourceDir() + "/examples/sample-cd";
  const auto threaded = ScanText(sample, ScanThreads{2, true});
  const auto single = ScanText(sample, ScanThreads::SingleThread());
  EXPECT_EQ(threaded, single);
  // The search really ran on both paths: folder descriptions, tags, picture sizes.
  for (const auto* text : {&threaded, &single}) {
    EXPECT_TRUE(Has(*text, "A folder of documents"));
    EXPECT_TRUE(Has(*text, "Morning Song"));
    EXPECT_TRUE(Has(*text, "Clouds at dusk over the hills"));
  }
}

TEST_F(ScanThreadPolicyTest, MessagesComeInScanOrderUnderBothPolicies) {
  // Damaged archives at several depths: each is reported, parents before children.
  for (const char* f : {"a/bad.zip", "a/b/bad.zip", "a/b/c/bad.zip", "d/bad.zip", "bad.zip"})
    tmp.Write(std::string("tree/") + f, "PK\x03\x04 this is no archive at all");
  const auto threaded = ScanText(tmp / "tree", ScanThreads{2, true});
  const auto single = ScanText(tmp / "tree", ScanThreads::SingleThread());
  EXPECT_EQ(threaded, single);
  int messages = 0;
  for (const auto& l : single) messages += l.rfind("log: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(messages, 5);
}

}  // namespace
}  // namespace folidex
