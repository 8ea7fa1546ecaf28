// Publishing under kills, signals, write limits and hostile folders, with the built
// program: every page is either the old one or the new one, byte for byte, and no
// temporary file outlives the next run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

using Snapshot = std::map<std::string, std::string>;  // file name -> bytes

// The file in which the program records the pages it wrote into a folder.
const char* const kPageRecord = ".folidex-pages";

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// A template whose entry lines are long, so that a folder of many files gives a page
// of several megabytes; it shows nothing that changes from run to run.
const char* kTemplate =
    "<!---HEAD--->\n<html><head><title><%name%></title></head><body>\n"
    "<!---HEADLINES--->\n<h1><%name%></h1>\n<!---VALUES--->\n"
    "<p><%link%> <%size%> ....................................................................."
    "..............................................................................</p>\n"
    "<!---FOOTLINES--->\n<!---FOOTER--->\n</body></html>\n";

class PublishSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Mkdir("tmp");
    dir_.Write("home/templates/t.html", kTemplate);
    dir_.Write("home/folidex.ini",
               "[Ini]\r\nCount=1\r\nIni1=P\r\nSelected=P\r\n[P]\r\nOnePage=0\r\n"
               "LimitedEntriesPerPage=0\r\nOnePagePerDir=1\r\nOnlyDirs=0\r\n"
               "SearchfilesCount=1\r\nSearchfiles0=*.*\r\nSearchdepth=99\r\nRootLayout=t.html\r\n"
               "OtherLayout=t.html\r\nOneFileLayout=t.html\r\n[General]\r\nAutoSave=0\r\n");
  }

  // Folders d0000.. with one file each, and one folder "zbig" of `bigFiles` files,
  // whose page is written last and is large.
  void MakeTree(int folders, int bigFiles) {
    for (int i = 0; i < folders; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "cd/d%04d/f.txt", i);
      dir_.Write(name, "x");
    }
    const std::string big = dir_.Mkdir("cd/zbig");
    for (int i = 0; i < bigFiles; ++i)
      std::ofstream(big + "/file number " + std::to_string(i) + ".txt") << i;
  }
  // Changes every folder, so that every page of the next run differs from the last.
  void ChangeTree() {
    for (const auto& e : fs::directory_iterator(dir_ / "cd"))
      if (e.is_directory()) std::ofstream(e.path() / "added.txt") << "new";
  }

  std::vector<std::string> Args(const std::string& site) const {
    return {test::FolidexBinary(), "--home", dir_ / "home", "--scan=" + dir_ / "cd",
            "--save=" + site + "/index.html"};
  }

  // Starts the program with stdout and stderr to files (stdout to outFd when given) and
  // a private TMPDIR; fileLimit > 0 sets RLIMIT_FSIZE in the child.
  pid_t Start(const std::vector<std::string>& args, long fileLimit = 0, int outFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string tmpdir = "TMPDIR=" + dir_ / "tmp";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(tmpdir.c_str()));
    envp.push_back(nullptr);
    const std::string errPath = dir_ / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int out = outFd >= 0 ? outFd : ::open("/dev/null", O_WRONLY);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (fileLimit > 0) {
        struct rlimit rl = {static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
        ::setrlimit(RLIMIT_FSIZE, &rl);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }
  // Waits for pid; the exit status, or 128 + the signal that ended it.
  int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    err_ = ReadFile(dir_ / "stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  static Snapshot Take(const std::string& site) {
    Snapshot s;
    for (const auto& e : fs::directory_iterator(site))
      if (e.is_regular_file()) s[e.path().filename()] = ReadFile(e.path());
    return s;
  }
  // The pages of a snapshot, without the record of them the program keeps beside them.
  static std::set<std::string> Names(const Snapshot& s) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : s)
      if (name != kPageRecord) names.insert(name);
    return names;
  }
  // The staging folders left in site.
  static std::vector<std::string> Stages(const std::string& site) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(site))
      if (e.path().filename().string().rfind(".folidex-stage-", 0) == 0) v.push_back(e.path());
    return v;
  }
  bool TempFoldersLeft() const {
    for (const auto& e : fs::directory_iterator(dir_ / "tmp"))
      if (e.path().filename().string().rfind("folidex~.tmp-", 0) == 0) return true;
    return false;
  }
  // Every page is the old or the new one; no page exists that is neither.
  static void ExpectOldOrNew(const Snapshot& seen, const Snapshot& old, const Snapshot& now,
                             const std::string& what) {
    for (const auto& [name, bytes] : seen) {
      if (name == kPageRecord) continue;  // no page: the next run reads it
      auto o = old.find(name), n = now.find(name);
      const bool isOld = o != old.end() && o->second == bytes;
      const bool isNew = n != now.end() && n->second == bytes;
      EXPECT_TRUE(isOld || isNew) << what << ": " << name << " (" << bytes.size() << " bytes)";
    }
    for (const auto& [name, bytes] : old)
      EXPECT_TRUE(seen.count(name)) << what << ": " << name << " vanished";
  }

  TempDir dir_;
  std::string err_;
};

// Kills a run with SIGKILL at three moments, each in a site of its own: after the first
// page, in the middle of the large page, and while the finished pages are being renamed.
TEST_F(PublishSafety, KillAtAnyMomentLeavesOldOrNewPagesAndTheNextRunCleansUp) {
  MakeTree(1000, 30000);
  const std::string sites[3] = {dir_.Mkdir("site0"), dir_.Mkdir("site1"), dir_.Mkdir("site2")};
  Snapshot old[3];
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(Run(Args(sites[k])), 0) << err_;
    old[k] = Take(sites[k]);
  }
  ChangeTree();

  // What each moment looks like from outside, checked while the program is halted.
  auto moment = [&](int k) -> bool {
    const std::vector<std::string> stages = Stages(sites[k]);
    if (stages.size() != 1) return false;
    size_t staged = 0, largest = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(stages[0], ec)) {
      ++staged;
      largest = std::max<size_t>(largest, e.file_size(ec));
    }
    switch (k) {
      case 0: return staged >= 2;                          // the first page is complete
      case 1:  // inside the large page, before any rename
        return largest > 512 * 1024 && ReadFile(sites[k] + "/d0000.html") == old[k]["d0000.html"];
      default: return ReadFile(sites[k] + "/d0000.html") != old[k]["d0000.html"];  // renaming
    }
  };
  const char* names[3] = {"after the first page", "in the large page", "while renaming"};
  for (int k = 0; k < 3; ++k) {
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      // Back to the old pages (a missed attempt may have completed the run).
      for (const auto& e : fs::directory_iterator(sites[k])) fs::remove_all(e.path());
      for (const auto& [name, bytes] : old[k]) std::ofstream(sites[k] + "/" + name) << bytes;
      pid_t pid = Start(Args(sites[k]));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < deadline) {
        if (moment(k)) {
          ::kill(pid, SIGSTOP);
          caught = moment(k);  // still true now that the program stands still?
          if (caught) break;
          ::kill(pid, SIGCONT);
        }
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          pid = -1;
          break;
        }
      }
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        Wait(pid);
      }
    }
    ASSERT_TRUE(caught) << names[k];
    const Snapshot seen = Take(sites[k]);
    EXPECT_EQ(Stages(sites[k]).size(), 1u) << names[k];  // left behind by the kill

    // The next run finds the leftovers of the killed one and removes them.
    ASSERT_EQ(Run(Args(sites[k])), 0) << err_;
    const Snapshot now = Take(sites[k]);
    ExpectOldOrNew(seen, old[k], now, names[k]);
    if (k < 2) EXPECT_EQ(seen, old[k]) << names[k];  // nothing was renamed yet
    // Every page, old or new, is known as the program's own: none gets another name.
    EXPECT_EQ(Names(now), Names(old[k])) << names[k];
    EXPECT_TRUE(Stages(sites[k]).empty()) << names[k];
    EXPECT_FALSE(TempFoldersLeft()) << names[k];
    EXPECT_NE(now, old[k]);
  }
}

// SIGINT, SIGTERM and SIGHUP stop the run: no page changes, the temporaries go at
// once, the status says which signal it was and the message says nothing changed.
// Each signal is sent while the program stands still (SIGSTOP) at a moment where its
// staging folder holds a page and not yet every page is complete, so no page can have
// been moved into place, however busy the machine; a run that ends before such a
// moment is seen is run again.
TEST_F(PublishSafety, StopSignalsLeaveEveryPageAndNoTemporary) {
  MakeTree(300, 20000);
  const std::string site = dir_.Mkdir("site");
  ASSERT_EQ(Run(Args(site)), 0) << err_;
  const Snapshot old = Take(site);
  size_t pages = 0, largest = 0;
  for (const auto& [name, bytes] : old) {
    pages += name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0;
    largest = std::max(largest, bytes.size());
  }
  ChangeTree();  // every page of the next run is larger than its old one
  // A page is staged, and the pages are not all complete: a page not begun yet, or
  // the largest still shorter than it was, since it only grew. Only complete runs
  // move pages into place; since moving them empties the staging folder too, the
  // check of a stopped program also sees that every page is still the old one.
  auto writingPages = [&](bool stopped) {
    const std::vector<std::string> stages = Stages(site);
    if (stages.size() != 1) return false;
    size_t staged = 0, biggest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(stages[0], ec), end; !ec && it != end; it.increment(ec)) {
      ++staged;
      biggest = std::max<size_t>(biggest, it->file_size(ec));
    }
    return !ec && staged > 0 && (staged < pages || biggest < largest) && (!stopped || Take(site) == old);
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    bool sent = false;
    pid_t pid = -1;
    for (int attempt = 0; attempt < 20 && !sent; ++attempt) {
      for (const auto& e : fs::directory_iterator(site)) fs::remove_all(e.path());
      for (const auto& [name, bytes] : old) std::ofstream(site + "/" + name) << bytes;
      pid = Start(Args(site));
      int status = 0;
      while (!sent) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // ended before the moment
        if (!writingPages(false)) {
          ::usleep(100);
          continue;
        }
        ::kill(pid, SIGSTOP);
        // Wait until it really stands still: a stop takes effect asynchronously.
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
        if (writingPages(true)) {
          ::kill(pid, sig);  // pending until it runs on, then handled before anything else
          sent = true;
        }
        ::kill(pid, SIGCONT);
      }
      if (!sent) Wait(pid);  // reaped already when it ended; reads its messages
    }
    ASSERT_TRUE(sent) << "no moment with a page staged was caught for signal " << sig;
    EXPECT_EQ(Wait(pid), 128 + sig) << err_;
    EXPECT_EQ(Take(site), old) << sig;
    EXPECT_TRUE(Stages(site).empty()) << sig;
    EXPECT_FALSE(TempFoldersLeft()) << sig;
    EXPECT_TRUE(Contains(err_, "were left as they were")) << err_;
  }
}

// A file size limit makes the large page fail as a full disk would: an ordinary write
// error, exit 1, every page as it was.
TEST_F(PublishSafety, FileSizeLimitIsAWriteErrorThatChangesNothing) {
  MakeTree(20, 20000);
  const std::string site = dir_.Mkdir("site");
  ASSERT_EQ(Run(Args(site)), 0) << err_;
  const Snapshot old = Take(site);
  ChangeTree();
  EXPECT_EQ(Wait(Start(Args(site), 1 << 20)), 1) << err_;
  EXPECT_TRUE(Contains(err_, "File too large")) << err_;
  EXPECT_TRUE(Contains(err_, "were left as they were")) << err_;
  EXPECT_EQ(Take(site), old);
  EXPECT_TRUE(Stages(site).empty());
  EXPECT_FALSE(TempFoldersLeft());
}

// A listing into a pipe whose reader is gone: the program dies of SIGPIPE, its
// temporary folder removed first.
TEST_F(PublishSafety, BrokenPipeRemovesTheTemporaryFolder) {
  MakeTree(3000, 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  pid_t pid = Start({test::FolidexBinary(), "--home", dir_ / "home", "--scan=" + dir_ / "cd",
                     "--list"},
                    0, fds[1]);
  ::close(fds[1]);
  EXPECT_EQ(Wait(pid), 128 + SIGPIPE) << err_;
  EXPECT_FALSE(TempFoldersLeft());
}

// Temporaries of runs that no longer exist are removed; those of a running copy stay.
TEST_F(PublishSafety, StaleTemporariesOfDeadRunsAreRemoved) {
  MakeTree(2, 2);
  const std::string site = dir_.Mkdir("site");
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(::getpid());
  dir_.Write("site/.folidex-stage-" + d + "-AbCdEf/0", "half a page");
  dir_.Write("tmp/folidex~.tmp-" + d + "-AbCdEf/thumb.jpg", "x");
  const std::string stale[] = {
      dir_ / ("site/.folidex-stage-" + d + "-AbCdEf"),
      dir_ / ("tmp/folidex~.tmp-" + d + "-AbCdEf"),
      dir_.Write("home/.folidex.ini.tmp-" + d + "-AbCdEf", "[Ini]"),
      dir_.Write("site/.list.txt.tmp-" + d + "-AbCdEf", "half a list"),
  };
  const std::string kept[] = {
      dir_.Write("site/.folidex-stage-" + live + "-AbCdEf/0", "a running copy's page"),
      dir_.Write("tmp/folidex~.tmp-" + live + "-AbCdEf/thumb.jpg", "x"),
      dir_.Write("home/.folidex.ini.tmp-" + live + "-AbCdEf", "[Ini]"),
      dir_.Write("site/.folidex-stage-x-AbCdEf/0", "not ours"),
  };
  ASSERT_EQ(Run(Args(site)), 0) << err_;
  ASSERT_EQ(Run({test::FolidexBinary(), "--home", dir_ / "home", "--scan=" + dir_ / "cd",
                 "--list=" + site + "/list.txt"}),
            0)
      << err_;
  for (const std::string& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const std::string& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// --list=FILE replaces a link at that name and never writes through it.
TEST_F(PublishSafety, ListFileReplacesALinkInsteadOfItsTarget) {
  MakeTree(2, 2);
  const std::string target = dir_.Write("target.txt", "KEEP");
  fs::create_symlink(target, dir_ / "list.txt");
  ASSERT_EQ(Run({test::FolidexBinary(), "--home", dir_ / "home", "--scan=" + dir_ / "cd",
                 "--list=" + dir_ / "list.txt"}),
            0)
      << err_;
  EXPECT_EQ(ReadFile(target), "KEEP");
  EXPECT_FALSE(fs::is_symlink(dir_ / "list.txt"));
  EXPECT_TRUE(Contains(ReadFile(dir_ / "list.txt"), "f.txt"));
}

// A template that cannot be read (larger than templates may be) fails the run before
// any page is touched.
TEST_F(PublishSafety, UnreadableTemplateChangesNoPage) {
  MakeTree(5, 5);
  const std::string site = dir_.Mkdir("site");
  ASSERT_EQ(Run(Args(site)), 0) << err_;
  const Snapshot old = Take(site);
  ChangeTree();
  const std::string other = dir_ / "home/templates/t.html";
  fs::resize_file(other, (size_t(64) << 20) + 1);  // sparse
  EXPECT_EQ(Run(Args(site)), 1);
  EXPECT_TRUE(Contains(err_, "were left as they were")) << err_;
  EXPECT_EQ(Take(site), old);
  EXPECT_TRUE(Stages(site).empty());
}

// Published into the catalogued folder itself, pages never replace the user's files
// that share their names; they get other names, the links follow, the run says so,
// and a second run replaces its own pages instead of making more.
TEST_F(PublishSafety, PagesNeverReplaceFilesOfOthers) {
  const std::string site = dir_.Mkdir("cd");
  dir_.Write("cd/readme.html", "PRECIOUS");
  dir_.Write("cd/photos.html", "mine too");
  dir_.Write("cd/Readme/a.txt", "a");
  dir_.Write("cd/photos/b.txt", "b");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run(Args(site)), 0) << err_;
    EXPECT_EQ(ReadFile(site + "/readme.html"), "PRECIOUS");
    EXPECT_EQ(ReadFile(site + "/photos.html"), "mine too");
    EXPECT_TRUE(Contains(err_, site + "/readme.html was not written by this program")) << err_;
    const std::string index = ReadFile(site + "/index.html");
    EXPECT_TRUE(Contains(index, "href=\"readme_2.html\"")) << index;
    EXPECT_TRUE(Contains(index, "href=\"photos_2.html\"")) << index;
    EXPECT_TRUE(Contains(ReadFile(site + "/readme_2.html"), "a.txt"));
  }
  EXPECT_FALSE(fs::exists(site + "/readme_3.html"));
}

// Page names longer than a file name may be are shortened the same way every time;
// every page is written and every link leads to a page that exists.
TEST_F(PublishSafety, LongPageNamesAreShortenedAndEveryLinkResolves) {
  const std::string longName(200, 'n');
  dir_.Write("cd/" + longName + "/" + longName + "/x.txt", "x");
  std::string chain = "cd/chain";
  for (int i = 0; i < 80; ++i) chain += "/level" + std::to_string(i);
  dir_.Write(chain + "/y.txt", "y");
  const std::string site = dir_.Mkdir("site");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run(Args(site)), 0) << err_;
    EXPECT_FALSE(Contains(err_, "error")) << err_;
    size_t pages = 0;
    const std::regex href("href=\"([^\"]+\\.html)\"");
    for (const auto& e : fs::directory_iterator(site)) {
      if (!e.is_regular_file() || e.path().filename() == kPageRecord) continue;
      ++pages;
      EXPECT_LE(e.path().filename().string().size(), 255u);
      const std::string text = ReadFile(e.path());
      for (std::sregex_iterator m(text.begin(), text.end(), href), end; m != end; ++m)
        EXPECT_TRUE(fs::exists(site + "/" + (*m)[1].str())) << (*m)[1].str();
    }
    EXPECT_EQ(pages, 1u + 2u + 81u);  // index, the two long folders, the chain
  }
}

// A settings file too large to read is reported, the run goes on with defaults, and
// the file is never written over.
TEST_F(PublishSafety, OversizedSettingsFileIsReportedAndKept) {
  MakeTree(2, 2);
  const std::string ini = dir_ / "home/folidex.ini";
  fs::resize_file(ini, (size_t(16) << 20) + 1);  // sparse
  const std::string before = ReadFile(ini);
  EXPECT_EQ(Run(Args(dir_.Mkdir("site"))), 0) << err_;
  EXPECT_TRUE(Contains(err_, "The settings file " + ini + " cannot be read")) << err_;
  EXPECT_TRUE(ReadFile(ini) == before);
}

}  // namespace
}  // namespace folidex
