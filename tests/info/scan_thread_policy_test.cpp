// The scan with the information search on gives the same catalogue and the same
// messages, in the same order, whether the search runs on one thread or several of
// its own with readers ahead of the scan, or everything runs on the scan's thread.
#include <gtest/gtest.h>
#include <unistd.h>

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
      ctx.makeInfo = MediaSearchMaker(options, general, messages, ordered, tmp.path(), {});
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

// The threaded policies: readers with one, two and three search threads.
const ScanThreads kThreaded[] = {ScanThreads{2, true, 1}, ScanThreads{1, true, 2},
                                 ScanThreads{2, true, 3}};

TEST_F(ScanThreadPolicyTest, TheSampleGivesTheSameCatalogueUnderEveryPolicy) {
  const std::string sample = test::SourceDir() + "/examples/sample-cd";
  const auto single = ScanText(sample, ScanThreads::SingleThread());
  // The search really ran: folder descriptions, tags, picture sizes.
  EXPECT_TRUE(Has(single, "A folder of documents"));
  EXPECT_TRUE(Has(single, "Morning Song"));
  EXPECT_TRUE(Has(single, "Clouds at dusk over the hills"));
  for (const ScanThreads& t : kThreaded)
    EXPECT_EQ(ScanText(sample, t), single) << t.SearchThreads << " search threads";
}

TEST_F(ScanThreadPolicyTest, MessagesComeInScanOrderUnderEveryPolicy) {
  // Damaged archives at several depths: each is reported, parents before children.
  for (const char* f : {"a/bad.zip", "a/b/bad.zip", "a/b/c/bad.zip", "d/bad.zip", "bad.zip"})
    tmp.Write(std::string("tree/") + f, "PK\x03\x04 this is no archive at all");
  const auto single = ScanText(tmp / "tree", ScanThreads::SingleThread());
  int messages = 0;
  for (const auto& l : single) messages += l.rfind("log: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(messages, 5);
  for (const ScanThreads& t : kThreaded)
    EXPECT_EQ(ScanText(tmp / "tree", t), single) << t.SearchThreads << " search threads";
}

TEST_F(ScanThreadPolicyTest, ManyFoldersSearchedBySeveralThreadsGiveTheSameCatalogue) {
  // More folders than the search threads take at a time, nested three deep, each with
  // a description file describing a file and its subfolder, a real archive with a
  // description of its own inside, and a damaged one: the threads search folders side
  // by side and take descriptions out of archives at the same time.
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const std::string dir = "many/a" + std::to_string(a) + "/b" + std::to_string(b) + "/";
      for (const std::string& d : {dir, "many/a" + std::to_string(a) + "/"}) {
        tmp.Write(d + "descript.ion", "notes.txt Notes of " + d + "\r\nb" + std::to_string(b) +
                                          " Folder " + std::to_string(b) + " of " + d + "\r\n");
        tmp.Write(d + "notes.txt", d);
      }
      const std::string diz = tmp.Write("zipsrc/file_id.diz", "Archive of " + dir + "\r\n");
      tmp.Mkdir(dir + "c");
      ASSERT_EQ(test::RunProgram({"zip", "-q", "-X", "-j", tmp / (dir + "c/pack.zip"), diz}), 0);
      tmp.Write(dir + "broken.zip", "PK\x03\x04 no archive");
    }
  const auto single = ScanText(tmp / "many", ScanThreads::SingleThread());
  EXPECT_TRUE(Has(single, "Notes of many/a5/b5/"));
  EXPECT_TRUE(Has(single, "Folder 3 of many/a2/"));
  for (const auto& l : single)
    if (l.find("/c/pack.zip") != std::string::npos)
      EXPECT_NE(l.find("Archive of " + l.substr(l.find("many/"), l.find("c/pack.zip") - l.find("many/"))),
                std::string::npos) << l;
  int messages = 0;
  for (const auto& l : single) messages += l.rfind("log: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(messages, 36);
  for (const ScanThreads& t : kThreaded)
    EXPECT_EQ(ScanText(tmp / "many", t), single) << t.SearchThreads << " search threads";
}

TEST_F(ScanThreadPolicyTest, FoldersBiggerThanTheSearchQueueAreSearchedWhole) {
  // Folders of more files each than the search queue holds at a time, between small
  // ones: the scan waits for room behind a big folder, and every file of every folder
  // still gets its description.
  constexpr int kBig = 2500;
  for (const std::string& dir : {"big/a/", "big/b/", "big/c/"}) {
    std::string ion;
    for (int i = 0; i < kBig; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      tmp.Write(dir + name, "x");
      ion += name + " File " + std::to_string(i) + " of " + dir + "\r\n";
    }
    tmp.Write(dir + "descript.ion", ion);
    for (int s = 0; s < 3; ++s) {
      const std::string small = dir + "s" + std::to_string(s) + "/";
      tmp.Write(small + "descript.ion", "one.txt Small " + small + "\r\n");
      tmp.Write(small + "one.txt", "1");
    }
  }
  const auto single = ScanText(tmp / "big", ScanThreads::SingleThread());
  int described = 0;
  for (const auto& l : single) described += l.find(" | File ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(described, 3 * kBig);
  EXPECT_TRUE(Has(single, "File 2499 of big/c/"));
  EXPECT_TRUE(Has(single, "Small big/b/s2/"));
  for (const ScanThreads& t : kThreaded)
    EXPECT_EQ(ScanText(tmp / "big", t), single) << t.SearchThreads << " search threads";
}

TEST_F(ScanThreadPolicyTest, LinkedMusicIsReadAsTheFileItPointsTo) {
  // The scan lists a link with the link's own size; its tags and play time must still
  // come from the file it points to, read whole, under every policy.
  const std::string music = test::SourceDir() + "/examples/sample-cd/music/";
  for (const char* name : {"01 Morning Song.mp3", "03 Night Song.flac"}) {
    const std::string data = test::ReadFile(music + name);
    ASSERT_FALSE(data.empty()) << name;
    tmp.Write(std::string("real/") + name, data);
    tmp.Write(std::string("scan/copy ") + name, data);
    ASSERT_EQ(::symlink((tmp / (std::string("real/") + name)).c_str(),
                        (tmp / (std::string("scan/link ") + name)).c_str()), 0);
  }
  for (const ScanThreads& t : {ScanThreads::SingleThread(), kThreaded[1]}) {
    const auto text = ScanText(tmp / "scan", t);
    for (const char* name : {"01 Morning Song.mp3", "03 Night Song.flac"}) {
      std::string copy, link;
      for (const auto& l : text) {
        if (l.find(std::string("/copy ") + name) != std::string::npos) copy = l.substr(l.find(" | kind"));
        if (l.find(std::string("/link ") + name) != std::string::npos) link = l.substr(l.find(" | kind"));
      }
      EXPECT_NE(copy.find(name[1] == '1' ? "Morning Song" : "Night Song"), std::string::npos) << copy;
      EXPECT_EQ(link, copy) << name << ", " << t.SearchThreads << " search threads";
    }
  }
}

}  // namespace
}  // namespace folidex
