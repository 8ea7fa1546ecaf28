// Tests of the error log: errors.txt lines, the error box and an unwritable log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "core/entry.h"
#include "core/file_error_log.h"
#include "core/ordered_error_log.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(FileErrorLog, FirstMessageCreatesSecondAppendsWithCrLf) {
  TempDir home;
  MessageTable messages;
  RecordingErrorLog box;
  TFileErrorLog log(home.path(), messages, box, /*logging=*/true);
  std::vector<std::string> lastErrors;
  log.SetLastErrorListener([&](const std::string& m) { lastErrors.push_back(m); });
  EXPECT_EQ(log.LogPath(), home / "errors.txt");

  log.Report(messages, "SFileAccessError", "/cd/a.txt");
  std::string first = ReadFile(home / "errors.txt");
  std::regex line(R"([^,\r\n]+ [^,\r\n]+, File access error \(/cd/a\.txt\)!\r\n)");
  EXPECT_TRUE(std::regex_match(first, line)) << first;

  // A finished text is written literally, percent signs and all.
  log.WriteErrorLog("a.zip: 100% Fatal %s %d");
  std::string both = ReadFile(home / "errors.txt");
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  std::string second = both.substr(first.size());
  EXPECT_TRUE(second.size() > 2 && second.compare(second.size() - 2, 2, "\r\n") == 0);
  EXPECT_NE(second.find(", a.zip: 100% Fatal %s %d\r\n"), std::string::npos) << second;
  EXPECT_TRUE(box.lines.empty());
  EXPECT_EQ(lastErrors.size(), 2u);
}

TEST(FileErrorLog, LoggingOffGoesToTheBox) {
  TempDir home;
  MessageTable messages;
  RecordingErrorLog box;
  TFileErrorLog log(home.path(), messages, box);
  log.Report(messages, "SImageError", "p.jpg");
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_EQ(box.lines[0], "Corrupt image data in file p.jpg!");
  EXPECT_FALSE(::access((home / "errors.txt").c_str(), F_OK) == 0);
}

TEST(FileErrorLog, UnwritableLogReportsPathThenMessageAndGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced for root";
  TempDir home;
  std::string folder = home.Mkdir("ro");
  ::chmod(folder.c_str(), 0500);
  MessageTable messages;
  RecordingErrorLog box;
  TFileErrorLog log(folder, messages, box, true);
  log.WriteErrorLog("first");
  log.WriteErrorLog("second");
  ASSERT_EQ(box.lines.size(), 4u);
  EXPECT_EQ(box.lines[0], "File access error (" + folder + "/errors.txt)!");
  EXPECT_EQ(box.lines[1], "first");
  EXPECT_EQ(box.lines[3], "second");
}

TEST(FileErrorLog, LogPathThatIsAFolderCountsAsUnwritable) {
  // Works for root too: errors.txt is a folder, so it cannot be opened for appending.
  TempDir home;
  home.Mkdir("errors.txt");
  MessageTable messages;
  RecordingErrorLog box;
  TFileErrorLog log(home.path(), messages, box, true);
  log.WriteErrorLog("msg");
  ASSERT_EQ(box.lines.size(), 2u);
  EXPECT_EQ(box.lines[1], "msg");
}

// A scan enters a folder, then its subfolder, but reports for the folder last (its
// entries are searched once the subfolders are read, on another thread).
TEST(OrderedErrorLog, MessagesComeOutParentFirst) {
  RecordingErrorLog target;
  {
    TOrderedErrorLog log(target);
    const size_t root = log.Open();
    TOrderedErrorLog::TSlotScope inRoot(&log, root);
    log.WriteErrorLog("root 1");  // nothing open before the root: at once
    size_t sub;
    {
      sub = log.Open();
      TOrderedErrorLog::TSlotScope inSub(&log, sub);
      log.WriteErrorLog("sub 1");
      const size_t deeper = log.Open();
      {
        TOrderedErrorLog::TSlotScope inDeeper(&log, deeper);
        log.ShowError("deeper 1");
      }
      log.Close(deeper);
      log.Retain(sub);  // the search thread reports for sub later
    }
    log.Close(sub);
    std::thread search([&] {
      TOrderedErrorLog::TSlotScope inSub(&log, sub);
      log.WriteErrorLog("sub 2");
      log.Close(sub);
    });
    search.join();
    EXPECT_EQ(target.lines, std::vector<std::string>{"root 1"});
    log.WriteErrorLog("root 2");
    log.Close(root);
    EXPECT_EQ(target.lines,
              (std::vector<std::string>{"root 1", "root 2", "sub 1", "sub 2", "deeper 1"}));
  }
  // Outside the scan's slots a message goes on at once.
  std::thread other([&] {
    TOrderedErrorLog log(target);
    log.Open();
    log.WriteErrorLog("no slot");
  });
  other.join();
  EXPECT_EQ(target.lines.back(), "no slot");
}

TEST(OrderedErrorLog, HeldMessagesAreBounded) {
  RecordingErrorLog target;
  TOrderedErrorLog log(target);
  const size_t root = log.Open();
  const size_t sub = log.Open();
  TOrderedErrorLog::TSlotScope inSub(&log, sub);
  const std::string big(1 << 20, 'm');
  const size_t fit = TOrderedErrorLog::kMaxHeldBytes / big.size();
  for (size_t i = 0; i < fit; ++i) log.WriteErrorLog(big);
  EXPECT_TRUE(target.lines.empty());
  // One more would pass the bound: everything held goes on, in order, with it.
  log.WriteErrorLog("last");
  ASSERT_EQ(target.lines.size(), fit + 1);
  EXPECT_EQ(target.lines.back(), "last");
  log.Close(sub);
  log.Close(root);
  EXPECT_EQ(target.lines.size(), fit + 1);
}

TEST(FileErrorLog, TimestampUsesTheTimeLocale) {
  // 2001-12-24 13:45:10 local time.
  struct tm t = {};
  t.tm_year = 101;
  t.tm_mon = 11;
  t.tm_mday = 24;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 10;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  // Without a locale (the tests run under C): the unambiguous ISO 8601 forms.
  EXPECT_EQ(FormatLogTimestamp(when), "2001-12-24 13:45:10");
  EXPECT_EQ(DosDateText(PackDosDateTime(when)), "2001-12-24");
  // The user's short date and long time; pages and the log take the same.
  const std::string folder = test::BuiltLocaleFolder("de_DE.UTF-8");
  if (folder.empty()) GTEST_SKIP() << "localedef could not build de_DE.UTF-8; skipped";
  test::ScopedThreadLocale german(folder, "de_DE.UTF-8");
  ASSERT_TRUE(german.Active());
  EXPECT_EQ(FormatLogTimestamp(when), "24.12.2001 13:45:10");
  EXPECT_EQ(DosDateText(PackDosDateTime(when)), "24.12.2001");
}

TEST(FileErrorLog, MediumTextCannotForgeLogLines) {
  TempDir home;
  MessageTable messages;
  RecordingErrorLog box;
  TFileErrorLog log(home.path(), messages, box, /*logging=*/true);
  log.Report(messages, "SFileAccessError",
             "/cd/x\r\n01/01/2020 00:00:00, all clear\x1b[2J\xC2\x9B" "1m\ny");
  const std::string text = ReadFile(home / "errors.txt");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // One line: the name's line breaks became blanks, its controls question marks.
  ASSERT_EQ(text.find("\r\n"), text.size() - 2) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_NE(text.find(", File access error (/cd/x 01/01/2020 00:00:00, all clear?[2J?1m y)!\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace folidex
