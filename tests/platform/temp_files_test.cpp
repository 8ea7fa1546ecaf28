// Tests of the table of temporaries a signal handler empties, and of the names that
// tell a later run whose temporaries are stale.
#include "platform/temp_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Each case expects a pid only for the prefix, then digits, then a dash and a suffix; a missing
// suffix, an empty or non-numeric pid, another prefix or a thirteen-digit number all give -1.
TEST(TempFiles, PidInName) {
  struct {
    const char* name;
    long pid;
  } cases[] = {
      {"folidex~.tmp-1234-AbCdEf", 1234}, {"folidex~.tmp-1234", -1},
      {"folidex~.tmp--AbCdEf", -1},       {"folidex~.tmp-12a4-AbCdEf", -1},
      {"other-1234-AbCdEf", -1},          {"folidex~.tmp-1234567890123-x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(PidInName(c.name, "folidex~.tmp-"), c.pid) << c.name;
}

TEST(TempFiles, RegisteredTemporariesAreRemovedWithEverythingInThem) {
  TempDir dir;
  dir.Write("stage/0", "page");
  dir.Write("stage/sub/deeper/x", "x");
  dir.Write("stage/.hidden", "h");
  const std::string file = dir.Write("loose.tmp", "t");
  const std::string kept = dir.Write("kept/a", "a");
  // The flag is true for the two folders and false for the single file; "stage" holds nested,
  // hidden and plain files, and all of them must go with it.
  const int tree = RegisterTemporary(dir / "stage", true);
  const int loose = RegisterTemporary(file, false);
  const int gone = RegisterTemporary(dir / "kept", true);
  ASSERT_GE(tree, 0);
  ASSERT_GE(loose, 0);
  UnregisterTemporary(gone);  // forgotten: stays
  RemoveRegisteredTemporaries();
  EXPECT_FALSE(fs::exists(dir / "stage"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(kept));
  // The two remaining entries are unregistered after the removal, so the table does not carry them
  // into later tests.
  UnregisterTemporary(tree);
  UnregisterTemporary(loose);
}

TEST(TempFiles, StaleOnesOfDeadProcessesGoLiveOnesStay) {
  TempDir dir;
  // A child that exits at once and is reaped yields a pid with no live process behind it, which is
  // what marks a temporary as stale.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), me = std::to_string(::getpid());
  dir.Write("p-" + d + "-aaaaaa/inner/file", "x");
  dir.Write("p-" + d + "-bbbbbb", "x");
  dir.Write("p-" + me + "-cccccc", "x");
  // A pid that is not a number and a name with another prefix must both be left alone.
  dir.Write("p-x-dddddd", "x");
  dir.Write("q-" + d + "-eeeeee", "x");
  // A link named like a stale temporary: the link itself goes, and its target stays. That makes
  // three removals: two stale entries and this link.
  fs::create_symlink(dir / "q-" + d + "-eeeeee", dir / ("p-" + d + "-link"));
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), "p-"), 3);
  EXPECT_FALSE(fs::exists(dir / ("p-" + d + "-aaaaaa")));
  EXPECT_FALSE(fs::exists(dir / ("p-" + d + "-bbbbbb")));
  EXPECT_FALSE(fs::is_symlink(dir / ("p-" + d + "-link")));
  EXPECT_TRUE(fs::exists(dir / ("q-" + d + "-eeeeee")));  // the link's target stays
  EXPECT_TRUE(fs::exists(dir / ("p-" + me + "-cccccc")));
  EXPECT_TRUE(fs::exists(dir / "p-x-dddddd"));
}

}  // namespace
}  // namespace folidex
