// The built program's two starts: a command-line run that loads no GUI library, and
// the window, loaded from its module only when it is wanted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/window_start.h"
#include "support/test_support.h"

extern char** environ;

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::FolidexBinary;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;

std::string ModuleBesideProgram() {
  return fs::path(FolidexBinary()).parent_path().string() + "/" + kWindowModuleName;
}

TEST(WindowStart, CommandLineRunLoadsNoGuiLibrary) {
  // The loader names every shared object it maps; Qt must not be among them.
  std::string out, err;
  ASSERT_EQ(RunProgram({"env", "LD_DEBUG=files", FolidexBinary(), "--version"}, &out, &err), 0)
      << err;
  EXPECT_NE(err.find("libc.so.6"), std::string::npos) << "the loader listed nothing:\n" << err;
  EXPECT_EQ(err.find("libQt6"), std::string::npos) << err;
  EXPECT_EQ(err.find(kWindowModuleName), std::string::npos) << err;
}

TEST(WindowStart, WindowOpensFromTheModuleBesideTheProgram) {
  if (!fs::exists(ModuleBesideProgram())) GTEST_SKIP() << "this build has no window";
  TempDir home;
  const std::string bin = FolidexBinary(), homeDir = home.path();
  std::vector<const char*> argv = {"env", "QT_QPA_PLATFORM=offscreen",
                                   "QTWEBENGINE_DISABLE_SANDBOX=1", bin.c_str(),
                                   "--home", homeDir.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "env", &fa, nullptr, const_cast<char**>(argv.data()), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The window runs until it is closed: watch its mappings until the module and Qt's
  // widgets are in, or the program ends on its own (a failure).
  bool module = false, widgets = false, ended = false;
  for (int i = 0; i < 600 && !(module && widgets); ++i) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    module = maps.find(std::string("/") + kWindowModuleName) != std::string::npos;
    widgets = maps.find("libQt6Widgets") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_FALSE(ended) << "the window ended on its own";
  EXPECT_TRUE(module);
  EXPECT_TRUE(widgets);
}

TEST(WindowStart, MissingOrBrokenModuleIsReportedWithTheReason) {
  // A build without the window never looks for the module.
  if (!fs::exists(ModuleBesideProgram())) GTEST_SKIP() << "this build has no window";
  TempDir dir;
  const std::string bin = dir / "folidex";
  fs::copy_file(FolidexBinary(), bin);
  const std::vector<std::string> paths = WindowModulePaths(dir.path());
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), dir / kWindowModuleName);
  for (size_t i = 1; i < paths.size(); ++i)
    if (fs::exists(paths[i])) GTEST_SKIP() << "a window module is installed at " << paths[i];

  struct Case {
    const char* name;
    std::string moduleContent;  // empty: no module
    std::string expected;
  };
  const Case cases[] = {
      {"missing", "", std::string(kWindowModuleName) + " not found in " + dir.path()},
      {"not a shared object", "garbage", dir / kWindowModuleName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.moduleContent.empty()) dir.Write(kWindowModuleName, c.moduleContent);
    std::string out, err;
    EXPECT_EQ(RunProgram({"env", "QT_QPA_PLATFORM=offscreen", bin, "--home", dir / "home"},
                         &out, &err),
              1);
    EXPECT_EQ(err.rfind("folidex: cannot open the window: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace folidex
