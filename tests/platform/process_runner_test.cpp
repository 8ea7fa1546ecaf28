// The process runner: argument vectors, working folder, standard input, descriptors,
// the file-size limit and the time limit that kills the whole process group.
#include "platform/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace folidex {
namespace {

// Each test gets a fresh folder from mkdtemp, which replaces the XXXXXX in tmpl in place. The
// folder is removed with rm -rf when the test ends.
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    char tmpl[] = "/tmp/folidex-runner-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~RunnerTest() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    // For a missing file the stream has no open buffer, so Read returns an empty string.
    ss << in.rdbuf();
    return ss.str();
  }
  TProcessResult Sh(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    TProcessRequest r;
    r.Args = {"/bin/sh", "-c", script};
    r.WorkingFolder = dir;
    r.TimeLimit = limit;
    return RunProcess(r);
  }
  std::string dir;
};

TEST_F(RunnerTest, RunsInTheFolderWithNothingInheritedAndArgumentsAsGiven) {
  // A descriptor opened without close-on-exec would reach a child started by a plain fork and
  // exec. It is 3 or more because 0 to 2 are already in use.
  int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 3);
  // The script records its working folder, copies its standard input (expected to be empty), and
  // lists its own open descriptors.
  TProcessResult r = Sh("pwd > pwd.txt; cat > stdin.txt; ls /proc/$$/fd > fds.txt; exit 7");
  ::close(leaked);
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitStatus, 7);
  EXPECT_EQ(Read("pwd.txt"), dir + "\n");
  EXPECT_EQ(Read("stdin.txt"), "");
  EXPECT_EQ(Read("fds.txt").find(std::to_string(leaked) + "\n"), std::string::npos) << Read("fds.txt");

  TProcessRequest args;
  // "sh" becomes $0, and printf writes each remaining argument followed by "|". The output shows
  // that "$(id)" and ";rm -rf x" arrive as plain text.
  args.Args = {"/bin/sh", "-c", "printf '%s|' \"$@\" > args.txt", "sh", "a b", "$(id)", ";rm -rf x", "-y"};
  args.WorkingFolder = dir;
  EXPECT_TRUE(RunProcess(args).Started);
  EXPECT_EQ(Read("args.txt"), "a b|$(id)|;rm -rf x|-y|");
}

TEST_F(RunnerTest, FailedStartsAreToldApart) {
  TProcessRequest r;
  r.Args = {dir + "/missing"};
  TProcessResult res = RunProcess(r);
  EXPECT_FALSE(res.Started);
  // A missing program is reported as not started with ENOENT. A missing working folder and an
  // empty argument list also count as not started.
  EXPECT_EQ(res.Error, ENOENT);
  r.Args = {"/bin/true"};
  r.WorkingFolder = dir + "/no-such-folder";
  EXPECT_FALSE(RunProcess(r).Started);
  EXPECT_FALSE(RunProcess(TProcessRequest{}).Started);
}

TEST_F(RunnerTest, TimeLimitKillsTheWholeGroup) {
  auto start = std::chrono::steady_clock::now();
  // The shell puts sleep 60 in the background, writes its own id and the child's, then waits. The
  // 300 ms limit ends the run long before the sleep would.
  TProcessResult r = Sh("sleep 60 & echo $$ $! > pids; wait", std::chrono::milliseconds(300));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_LT(took, std::chrono::seconds(10));
  std::istringstream pids(Read("pids"));
  int shell = 0, child = 0;
  pids >> shell >> child;
  ASSERT_GT(child, 0);
  // The kill is delivered at once but taken a moment later: gone, or at most a
  // zombie, within a few seconds.
  for (int p : {shell, child}) EXPECT_TRUE(test::GoneOrZombie(p)) << p;
}

TEST_F(RunnerTest, FileSizeLimitStopsAWriterThatGoesOn) {
  TProcessRequest r;
  r.Args = {"/bin/sh", "-c", "head -c 1000000 /dev/zero > big"};
  r.WorkingFolder = dir;
  // The script tries to write 1,000,000 bytes, but the limit keeps the file at 4096 bytes or
  // fewer. The run still counts as started.
  r.FileSizeLimit = 4096;
  EXPECT_TRUE(RunProcess(r).Started);
  EXPECT_LE(Read("big").size(), 4096u);
}

TEST_F(RunnerTest, WorkInAChildThatCrashesOrHangsLeavesTheCallerRunning) {
  // The lambda runs in a child process. Its return value 3 becomes the exit status, and the file
  // it writes is seen by the parent.
  TProcessResult ok = RunInChildProcess([&] {
    std::ofstream(dir + "/from-child") << "written";
    return 3;
  }, std::chrono::seconds(10));
  EXPECT_TRUE(ok.Started);
  EXPECT_EQ(ok.ExitStatus, 3);
  EXPECT_EQ(Read("from-child"), "written");

  TProcessResult crash = RunInChildProcess([] {
    ::raise(SIGSEGV);
    return 0;
  }, std::chrono::seconds(10));
  EXPECT_TRUE(crash.Started);
  EXPECT_FALSE(crash.TimedOut);
  EXPECT_NE(crash.ExitStatus, 0);  // -1; a sanitizer's handler may exit with its own code

  auto start = std::chrono::steady_clock::now();
  // pause never returns, so only the 200 ms limit ends the child. A timed-out run reports
  // ExitStatus -1.
  TProcessResult hang = RunInChildProcess([] {
    for (;;) ::pause();
    return 0;
  }, std::chrono::milliseconds(200));
  EXPECT_TRUE(hang.TimedOut);
  EXPECT_EQ(hang.ExitStatus, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // The third argument is a file-size limit of 4096. The loop would write 64 blocks of 65,536
  // bytes and stops as soon as the stream fails.
  TProcessResult big = RunInChildProcess([&] {
    std::ofstream out(dir + "/big");
    std::string block(1 << 16, 'x');
    for (int i = 0; i < 64 && out; ++i) out << block << std::flush;
    return 0;
  }, std::chrono::seconds(10), 4096);
  EXPECT_LE(Read("big").size(), 4096u);
}

TEST(SplitParameters, BlanksSeparateQuotesGroup) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  e   -y ", {"e", "-y"}},
      {"x \"-o two words\" -r", {"x", "-o two words", "-r"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"$(id) ;|&", {"$(id)", ";|&"}},
  };
  // Blanks separate arguments and quotes group them without being kept. Quotes inside a word join
  // its parts ("a\"b c\"d" gives "ab cd"), a pair of quotes alone gives an empty argument, and
  // shell characters stay as written.
  for (const Case& c : cases) EXPECT_EQ(SplitParameters(c.text), c.args) << c.text;
}

}  // namespace
}  // namespace folidex
