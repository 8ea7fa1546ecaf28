// Tests of the update check's rules: reply items, version order, the verdict on a
// reply, the query, and the per-user state file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config/update_check.h"
#include "platform/write_fault.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(UpdateReply, ItemsInAnyOrderWithAnyFollowingCharacter) {
  const TUpdateReply r = ParseUpdateReply(
      "InfoText_EN=Faster scans~\nID=abc-42~\nProgramVersion=4.5~xInfoText_DE=Schneller~\n"
      "Param=ignored~\nUnknown=1~\n");
  ASSERT_TRUE(r.ProgramVersion);
  EXPECT_EQ(*r.ProgramVersion, "4.5");
  EXPECT_EQ(r.InfoTextEN, "Faster scans");
  EXPECT_EQ(r.InfoTextDE, "Schneller");
  EXPECT_EQ(r.Id, "abc-42");
  EXPECT_EQ(UpdateInfoText(r, 7), "Schneller");
  EXPECT_EQ(UpdateInfoText(r, 9), "Faster scans");
  EXPECT_EQ(UpdateInfoText(r, 12), "Faster scans");
}

TEST(UpdateReply, SplittingRules) {
  // The value runs to the item's end and keeps later "=" signs.
  EXPECT_EQ(ParseUpdateReply("InfoText_EN=a=b=c~\n").InfoTextEN, "a=b=c");
  // Keys compare with case; an item without "=" is ignored.
  EXPECT_FALSE(ParseUpdateReply("programversion=9~\nProgramVersion~\n").ProgramVersion);
  // The last item without a "~" is taken whole (up to 254 characters).
  EXPECT_EQ(*ParseUpdateReply("ID=x~\nProgramVersion=4.6").ProgramVersion, "4.6");
  // A single character left over is no item.
  EXPECT_FALSE(ParseUpdateReply("P").ProgramVersion);
  // Without "~" only the first 254 characters form the item; the next item starts at 256.
  const std::string longValue(300, 'x');
  const TUpdateReply r = ParseUpdateReply("InfoText_EN=" + longValue);
  EXPECT_EQ(r.InfoTextEN.size(), 254u - 12u);
  // The ID loses what could break the state file or the query.
  EXPECT_EQ(ParseUpdateReply("ID=ab\ncd=&%/ef~\n").Id, "abcdef");
  EXPECT_EQ(ParseUpdateReply("ID=" + std::string(100, 'a') + "~\n").Id.size(), kMaxUpdateIdLength);
}

TEST(UpdateVersion, ComparesNumerically) {
  struct Case {
    const char* offered;
    const char* own;
    TUpdateVerdict verdict;
  } cases[] = {
      {"4.10", "4.9", TUpdateVerdict::Newer},     // not a text comparison
      {"4.5", "4.4.0", TUpdateVerdict::Newer},
      {"5", "4.99.99", TUpdateVerdict::Newer},
      {"4.4.1", "4.4", TUpdateVerdict::Newer},
      {"4.4.0", "4.4.0", TUpdateVerdict::Current},
      {"4.4", "4.4.0", TUpdateVerdict::Current},  // missing parts count as 0
      {"4.3.9", "4.4.0", TUpdateVerdict::Current},  // an older server never announces
      {"4.9", "4.10", TUpdateVerdict::Current},
      {"", "4.4.0", TUpdateVerdict::Invalid},
      {"4.x", "4.4.0", TUpdateVerdict::Invalid},
      {"4..5", "4.4.0", TUpdateVerdict::Invalid},
      {" 4.5", "4.4.0", TUpdateVerdict::Invalid},
      {"4.5.", "4.4.0", TUpdateVerdict::Invalid},
      {"<b>9</b>", "4.4.0", TUpdateVerdict::Invalid},
      {"9999999999", "4.4.0", TUpdateVerdict::Invalid},
  };
  for (const Case& c : cases) {
    TUpdateReply r;
    r.ProgramVersion = c.offered;
    EXPECT_EQ(JudgeUpdateReply(r, c.own), c.verdict) << c.offered << " vs " << c.own;
  }
  // A reply without ProgramVersion is no answer, not an empty newer version.
  EXPECT_EQ(JudgeUpdateReply(ParseUpdateReply("ID=1~\n"), "4.4.0"), TUpdateVerdict::Invalid);
  EXPECT_EQ(JudgeUpdateReply(ParseUpdateReply("<html>Not Found</html>"), "4.4.0"),
            TUpdateVerdict::Invalid);
}

TEST(UpdateQuery, EncodesEveryValue) {
  EXPECT_EQ(UpdateQuery("4.4.0", "", 1031), "v=4.4.0&n=&c=7");
  EXPECT_EQ(UpdateQuery("4.4.0", "abc", 1033), "v=4.4.0&n=abc&c=9");
  // Whatever reaches the query cannot add keys or end it.
  EXPECT_EQ(UpdateQuery("1 2", "a&x=1#f", 2055), "v=1%202&n=a%26x%3D1%23f&c=1031");
  EXPECT_EQ(PercentEncode("\xC3\xA4/\n"), "%C3%A4%2F%0A");
}

TEST(UpdateState, PathFollowsTheUsersConfigFolder) {
  EXPECT_EQ(UpdateStatePath("/x/cfg", "/home/u"), "/x/cfg/folidex/update-state");
  EXPECT_EQ(UpdateStatePath("", "/home/u"), "/home/u/.config/folidex/update-state");
  EXPECT_EQ(UpdateStatePath("relative", "/home/u"), "/home/u/.config/folidex/update-state");
  EXPECT_EQ(UpdateStatePath("", ""), "");
}

TEST(UpdateState, WrittenAtomicallyAndReadBack) {
  TempDir dir;
  const std::string path = dir / "cfg/folidex/update-state";
  EXPECT_FALSE(ReadUpdateState(path).NoInfo);  // missing file: defaults
  std::string error;
  ASSERT_TRUE(WriteUpdateState(path, {false, "id-1"}, &error)) << error;
  EXPECT_EQ(ReadFile(path), "in=id-1\n");
  ASSERT_TRUE(WriteUpdateState(path, {true, "id\n-2"}, &error)) << error;
  EXPECT_EQ(ReadFile(path), "noinfo=1\nin=id-2\n");
  TUpdateState back = ReadUpdateState(path);
  EXPECT_TRUE(back.NoInfo);
  EXPECT_EQ(back.Id, "id-2");

  // A write that fails half-way leaves the old file as it was.
  InjectWriteFailure(3);
  EXPECT_FALSE(WriteUpdateState(path, {false, "other"}, &error));
  InjectWriteFailure(0);
  EXPECT_EQ(ReadFile(path), "noinfo=1\nin=id-2\n");
  EXPECT_NE(error.find(path), std::string::npos);

  // A hand-edited file with odd lines still reads; an unsafe identifier is cleaned.
  const std::string edited = dir.Write("edited", "# note\r\nin=a b;c\r\nnoinfo=0\r\n");
  back = ReadUpdateState(edited);
  EXPECT_FALSE(back.NoInfo);
  EXPECT_EQ(back.Id, "abc");

  EXPECT_FALSE(WriteUpdateState("", {}, &error));
}

}  // namespace
}  // namespace folidex
