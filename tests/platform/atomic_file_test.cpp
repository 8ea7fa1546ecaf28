// The crash-safe writers (whole file and streamed) and the one write-failure seam they
// share.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/write_fault.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { InjectWriteFailure(0); }
  TempDir dir;
};

TEST_F(AtomicFileTest, InjectedFailureHitsTheNextFilesOfEitherWriterThenStops) {
  const std::string a = dir.Write("a.txt", "old a");
  const std::string b = dir.Write("b.dat", "old b");
  InjectWriteFailure(4, 2);
  EXPECT_FALSE(ReplaceFileAtomically(a, "new contents of a"));
  EXPECT_EQ(errno, ENOSPC);
  {
    TAtomicOutput out(b, 16);
    ASSERT_TRUE(out.Create());
    out.Buffer() = std::string(100, 'x');
    EXPECT_FALSE(out.Written() && out.Commit(true));
  }
  // Both old files are intact and no temporary is left beside them.
  EXPECT_EQ(ReadFile(a), "old a");
  EXPECT_EQ(ReadFile(b), "old b");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.txt", "b.dat"}));
  // The seam was armed for two files: the third is written.
  EXPECT_TRUE(ReplaceFileAtomically(a, "new a"));
  EXPECT_EQ(ReadFile(a), "new a");
}

TEST_F(AtomicFileTest, FailureForEveryFileStaysUntilCleared) {
  const std::string a = dir / "a.txt";
  InjectWriteFailure(1, kEveryFileWritten);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ReplaceFileAtomically(a, "data")) << i;
  EXPECT_FALSE(fs::exists(a));
  InjectWriteFailure(0);
  EXPECT_TRUE(ReplaceFileAtomically(a, "data"));
  EXPECT_EQ(ReadFile(a), "data");
}

TEST_F(AtomicFileTest, StreamedFileReplacesTheOldOneWithItsModeWhenComplete) {
  const std::string path = dir.Write("big.fdx", "old");
  ::chmod(path.c_str(), 0640);
  std::string expected;
  {
    TAtomicOutput out(path, 4096);
    ASSERT_TRUE(out.Create());
    for (int i = 0; i < 5000; ++i) {
      const std::string line = "line " + std::to_string(i) + "\r\n";
      expected += line;
      if (i % 2) {
        out.Buffer() += line;
        ASSERT_TRUE(out.Written());
      } else {
        ASSERT_TRUE(out.Append(line));
      }
    }
    ASSERT_TRUE(out.Append(std::string(10000, 'z')));  // larger than the buffer
    expected += std::string(10000, 'z');
    EXPECT_EQ(ReadFile(path), "old");  // nothing visible before Commit
    ASSERT_TRUE(out.Commit(false));
  }
  EXPECT_EQ(ReadFile(path), expected);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"big.fdx"});
}

TEST_F(AtomicFileTest, AbandonedStreamLeavesTheTargetAlone) {
  const std::string path = dir.Write("page.htm", "old page");
  {
    TAtomicOutput out(path);
    ASSERT_TRUE(out.Create());
    out.Buffer() = "half a page";
  }
  EXPECT_EQ(ReadFile(path), "old page");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"page.htm"});
}

TEST_F(AtomicFileTest, StagedFileStaysWhereItWasMade) {
  const std::string target = dir / "index.htm";
  const std::string staged = dir.Mkdir("stage") + "/0";
  TAtomicOutput out(target);
  ASSERT_TRUE(out.CreateAt(staged));
  ASSERT_TRUE(out.Append("page"));
  ASSERT_TRUE(out.Commit(false));
  EXPECT_EQ(ReadFile(staged), "page");
  EXPECT_FALSE(fs::exists(target));
  // A staged name already taken is refused, never overwritten.
  TAtomicOutput again(target);
  EXPECT_FALSE(again.CreateAt(staged));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(staged), "page");
}

TEST_F(AtomicFileTest, FolderOrFifoInTheWayIsNeverReplaced) {
  const std::string folder = dir.Mkdir("taken");
  dir.Write("taken/inside", "x");
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReplaceFileAtomically(folder, "data"));
  EXPECT_EQ(errno, EISDIR);
  TAtomicOutput out(fifo);
  EXPECT_FALSE(out.Create());
  EXPECT_FALSE(ReplaceFileAtomically(fifo, "data", false, false));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(ReadFile(folder + "/inside"), "x");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"pipe", "taken"}));
}

TEST_F(AtomicFileTest, LinkIsFollowedOrReplacedAsAsked) {
  const std::string real = dir.Write("real.ini", "old");
  const std::string link = dir / "link.ini";
  fs::create_symlink(real, link);
  ASSERT_TRUE(ReplaceFileAtomically(link, "through the link"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "through the link");
  ASSERT_TRUE(WriteFileAtomic(link, "link replaced"));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "link replaced");
  EXPECT_EQ(ReadFile(real), "through the link");
}

// Writers run on several threads at once (the thumbnail pool). Finding the umask by
// setting it for a moment once let a race leave the whole process with umask 0 and
// world-writable files; this stress run caught that about once in forty runs.
// A rewrite of a description file removes the temporaries that earlier writes of the
// same file left when they were killed (a process that has ended), and nothing else:
// not those of a writer still running, not those of other files, not the user's files.
TEST_F(AtomicFileTest, DescriptionWriteRemovesTheTemporariesKilledWritesLeft) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // its id now names a process that has ended
  const std::string dead = std::to_string(child), alive = std::to_string(::getppid());
  const std::string prefix = TemporaryPrefixFor("descript.ion");
  dir.Write(prefix + dead + "-abcdef", "half of a killed write");
  dir.Write(prefix + alive + "-ghijkl", "a write still running");
  dir.Write(TemporaryPrefixFor("files.bbs") + dead + "-mnopqr", "another file's");
  dir.Write("notes.txt", "mine");
  ASSERT_TRUE(WriteFileAtomic(dir / "descript.ion", "a.txt new\r\n"));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"descript.ion", prefix + alive + "-ghijkl",
                                          TemporaryPrefixFor("files.bbs") + dead + "-mnopqr",
                                          "notes.txt"}));
}

TEST_F(AtomicFileTest, WritersOnManyThreadsLeaveTheUmaskAndModesAlone) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const std::string path = dir / ("t" + std::to_string(t) + "-" + std::to_string(i));
        EXPECT_TRUE(ReplaceFileAtomically(path, "thumbnail", false));
      }
    });
  }
  for (auto& th : threads) th.join();
  const mode_t after = ::umask(0);
  ::umask(after);
  EXPECT_EQ(after, mask);
  for (const auto& e : fs::directory_iterator(dir.path())) {
    struct stat st;
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, 0666u & ~mask) << e.path();
  }
}

}  // namespace
}  // namespace folidex
