// The scanner against real temporary trees.
#include "core/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry_list.h"
#include "core/error_log.h"
#include "core/progress.h"
#include "core/session.h"
#include "core/scan_threads.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::TempDir;

// Every scan test runs under both thread policies: readers ahead of the scan, and
// everything on the scan's own thread.
class ScannerTest : public ::testing::TestWithParam<bool> {
 protected:
  // Every file matches, files are listed as well as folders, and the depth of 99 reaches all the
  // small trees below; tests change these fields before calling Scan.
  ScannerTest() {
    options.Searchfiles = {"*.*"};
    options.OnlyDirs = false;
    options.Searchdepth = 99;
  }

  // Each call builds a fresh TScanner over the fixture's shared session, options, log and stop
  // token, so one test can rescan after changing options, while log lines pile up across calls.
  // The parameter picks two read-ahead threads or a single thread. Caption and EntryTotal are kept
  // in fields for later checks, and only the root node is returned.
  std::unique_ptr<DirNode> Scan(const std::string& path, JobObserver* observer = nullptr) {
    ScanContext ctx{session, options, general, messages, log, observer, nullptr};
    ctx.stop = &stop;
    ctx.threads = GetParam() ? ScanThreads{2, true} : ScanThreads::SingleThread();
    Catalogue cat = TScanner(ctx).Scan(path);
    caption = cat.Caption;
    entryTotal = cat.EntryTotal;
    return std::move(cat.Root);
  }

  // Index 0 is the folder's own entry and is skipped. A node without a list, as below the search
  // depth or after an early stop, gives an empty vector.
  static std::vector<std::string> Names(const DirNode& node) {
    std::vector<std::string> names;
    if (!node.Entries) return names;
    for (size_t i = 1; i < node.Entries->Count(); ++i) names.push_back((*node.Entries)[i]->GetName());
    return names;
  }

  // Only direct children are searched, by exact caption; nullptr when none matches.
  static const DirNode* Child(const DirNode& node, const std::string& caption) {
    for (const auto& c : node.Children)
      if (c->Caption == caption) return c.get();
    return nullptr;
  }

  Session session;
  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  std::string caption;
  int64_t entryTotal = 0;
  StopToken stop;
  TempDir tmp;
};

using NameList = std::vector<std::string>;

// The hidden file counts towards the size but is never listed, and the hidden folder gets neither
// an entry nor a node; directories come before files.
TEST_P(ScannerTest, ListsDirectoriesThenFilesWithSubtreeSizes) {
  tmp.Write("cd/b.txt", std::string(100, 'b'));
  tmp.Write("cd/a.txt", std::string(10, 'a'));
  tmp.Write("cd/.hidden", std::string(1000, 'h'));  // never listed, still counted
  tmp.Write("cd/sub/x.dat", std::string(7, 'x'));
  tmp.Write("cd/sub/deeper/y.dat", std::string(3, 'y'));
  tmp.Mkdir("cd/.git/objects");
  auto root = Scan(tmp / "cd");
  ASSERT_TRUE(root->Entries);
  EXPECT_EQ(root->Caption, tmp / "cd");
  const TEObjList& L = *root->Entries;
  EXPECT_EQ(Names(*root), (NameList{"sub", "a.txt", "b.txt"}));
  // Own entry: the whole subtree, 100 + 10 + 1000 + 7 + 3 = 1120 bytes.
  EXPECT_EQ(L[0]->Size, 100 + 10 + 1000 + 7 + 3);
  EXPECT_EQ(L[0]->LinkPath(), tmp / "cd/");
  EXPECT_EQ(L[0]->Level, 1);
  EXPECT_EQ(L[1]->Size, 10);
  EXPECT_TRUE(L[1]->IsDirectory);
  EXPECT_EQ(L[1]->Attributes & 0x10u, 0x10u);
  EXPECT_EQ(L[2]->Attributes, 0x20u);
  EXPECT_EQ(L[2]->FullPath(), tmp / "cd/a.txt");
  EXPECT_EQ(L.Number, 1);
  // The root list is its own parent list, so walking up ParentList ends here.
  EXPECT_EQ(L.ParentList, &L);

  const DirNode* sub = Child(*root, "sub");
  ASSERT_TRUE(sub && sub->Entries);
  EXPECT_EQ(sub->Entries->At(0)->Level, 2);
  EXPECT_EQ(sub->Entries->At(0)->Size, 10);
  // Every sub-list points to the list one level up.
  EXPECT_EQ(sub->Entries->ParentList, &L);
  EXPECT_EQ(sub->Entries->At(1)->ParentEntry, sub->Entries->At(0));
  EXPECT_EQ(Child(*root, ".git"), nullptr);
  // Pre-order numbering in reading order, and the entry total.
  const DirNode* deeper = Child(*sub, "deeper");
  ASSERT_TRUE(deeper && deeper->Entries);
  EXPECT_EQ(sub->Entries->Number, 2);
  EXPECT_EQ(deeper->Entries->Number, 3);
  // Root list: own entry, sub, a.txt and b.txt make 4; sub: own entry, deeper and x.dat make 3;
  // deeper: own entry and y.dat make 2.
  EXPECT_EQ(entryTotal, 4 + 3 + 2);
  // 1120 bytes show as "1 KB" in the caption, whose path keeps a trailing separator.
  EXPECT_EQ(caption, "Folidex " FOLIDEX_BUILD_VERSION " [" + tmp / "cd/" + " (1 KB)]");
  EXPECT_TRUE(log.lines.empty());
}

// With depth 1 only the start folder gets a list; sub still gets a node, and its entry still
// carries the 7 + 3 bytes read below it.
TEST_P(ScannerTest, DepthOneKeepsSubdirectoriesAsNodesWithoutLists) {
  tmp.Write("cd/sub/x.dat", std::string(7, 'x'));
  tmp.Write("cd/sub/deeper/y.dat", std::string(3, 'y'));
  options.Searchdepth = 1;
  auto root = Scan(tmp / "cd");
  EXPECT_EQ(Names(*root), (NameList{"sub"}));
  EXPECT_EQ(root->Entries->At(1)->Size, 10);  // full subtree size
  ASSERT_EQ(root->Children.size(), 1u);
  EXPECT_FALSE(root->Children[0]->Entries);
  EXPECT_TRUE(root->Children[0]->Children.empty());
  // Own entry plus sub.
  EXPECT_EQ(entryTotal, 2);
}

TEST_P(ScannerTest, OnlyDirsListsNoFilesButCountsThem) {
  tmp.Write("cd/a.txt", "12345");
  tmp.Write("cd/sub/b.txt", "123");
  options.OnlyDirs = true;
  auto root = Scan(tmp / "cd");
  EXPECT_EQ(Names(*root), (NameList{"sub"}));
  // 5 + 3 bytes, though neither file is listed.
  EXPECT_EQ(root->Entries->At(0)->Size, 8);
}

// The minimum is compared in units of 1024 bytes and must be exceeded. With 0 the empty file drops
// out; with 10 the file of exactly 10240 bytes drops out and only the one of 10241 remains.
TEST_P(ScannerTest, MinimalFileSize) {
  tmp.Write("cd/empty", "");
  tmp.Write("cd/exact", std::string(10240, 'x'));
  tmp.Write("cd/bigger", std::string(10241, 'x'));
  options.MinimalFileSize = 0;
  EXPECT_EQ(Names(*Scan(tmp / "cd")), (NameList{"bigger", "exact"}));
  options.MinimalFileSize = 10;
  auto root = Scan(tmp / "cd");
  EXPECT_EQ(Names(*root), (NameList{"bigger"}));
  // 0 + 10240 + 10241 bytes: files under the minimum still count.
  EXPECT_EQ(root->Entries->At(0)->Size, 20481);  // sizes ignore the minimum
}

// "Temp" excludes the folder "temp" but not "temporary", and "thumbs.DB" excludes "Thumbs.db": the
// whole name must match, ignoring case; "*.bak" shows that wildcards apply too.
TEST_P(ScannerTest, ExclusionsByWholeNameIgnoringCase) {
  tmp.Write("cd/temp/t.txt", "1234");
  tmp.Write("cd/temporary/u.txt", "12");
  tmp.Write("cd/Thumbs.db", "x");
  tmp.Write("cd/notes.bak", "xx");
  tmp.Write("cd/keep.txt", "abc");
  general.ExcludeDirs = {"Temp"};
  general.ExcludeFiles = {"thumbs.DB", "*.bak"};
  auto root = Scan(tmp / "cd");
  EXPECT_EQ(Names(*root), (NameList{"temporary", "keep.txt"}));
  // 4 + 2 + 1 + 2 + 3 = 12 bytes, every file included.
  EXPECT_EQ(root->Entries->At(0)->Size, 4 + 2 + 1 + 2 + 3);  // excluded still counted
  EXPECT_EQ(Child(*root, "temp"), nullptr);
}

// a.txt matches both patterns, so it gets two entries and its 4 bytes are added twice: 4 + 2 + 4 =
// 10.
TEST_P(ScannerTest, TwoPatternsListAFileTwiceAndCountItTwice) {
  tmp.Write("cd/a.txt", "1234");
  tmp.Write("cd/b.dat", "12");
  options.Searchfiles = {"*.*", "*.txt"};
  options.ItemOrder = kDefaultOrder;
  session.CurrentItemOrder = kDefaultOrder;
  auto root = Scan(tmp / "cd");
  auto names = Names(*root);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a.txt"), 2);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(root->Entries->At(0)->Size, 4 + 2 + 4);

  // With no pattern nothing is listed and nothing is counted, so sizes only cover matching files.
  options.Searchfiles = {};
  root = Scan(tmp / "cd");
  EXPECT_TRUE(Names(*root).empty());
  EXPECT_EQ(root->Entries->At(0)->Size, 0);

  // Pattern matching ignores case.
  options.Searchfiles = {"*.TXT"};
  root = Scan(tmp / "cd");
  EXPECT_EQ(Names(*root), (NameList{"a.txt"}));
}

// Asks for a stop when the scan has listed its first files.
class StopInFileLoop : public JobObserver {
 public:
  // Keeps a reference, so the stop token must outlive the observer.
  explicit StopInFileLoop(StopToken& s) : s_(s) {}
  void Item(const std::string&) override { s_.RequestStop(); }

 private:
  StopToken& s_;
};

// The first listed file triggers the stop, so the later patterns never run and the sort step is
// skipped; SortedBy stays kUnsorted.
TEST_P(ScannerTest, StopDuringTheFileLoopLeavesTheListUnsorted) {
  for (const char* n : {"c.txt", "a.txt", "b.txt"}) tmp.Write(std::string("cd/") + n, "x");
  options.Searchfiles = {"c*", "a*", "b*"};  // one file per pattern, in pattern order
  StopInFileLoop stopper(stop);
  auto root = Scan(tmp / "cd", &stopper);
  ASSERT_TRUE(root->Entries);
  EXPECT_EQ(Names(*root), (NameList{"c.txt"}));
  EXPECT_EQ(root->Entries->SortedBy, TEObjList::kUnsorted);
  EXPECT_TRUE(stop.StopRequested());
}

// The names hold invalid UTF-8 bytes, a newline, quotes and an accented letter, and none may be
// altered or dropped. The two symlinks point back at the folder itself and would loop forever if
// followed.
TEST_P(ScannerTest, StrangeNamesAndSpecialFiles) {
  std::string cd = tmp.Mkdir("cd");
  tmp.Write("cd/bad\xff\xfe.txt", "1");
  tmp.Write("cd/line\nbreak.txt", "22");
  tmp.Write("cd/\"quoted\" 'name'.txt", "333");
  tmp.Write("cd/Café.txt", "4444");
  ASSERT_EQ(::mkfifo((cd + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(".", (cd + "/loop").c_str()), 0);
  ASSERT_EQ(::symlink(cd.c_str(), (cd + "/up").c_str()), 0);
  options.MinimalFileSize = -1;  // list the empty FIFO too
  auto root = Scan(cd);
  auto names = Names(*root);
  std::sort(names.begin(), names.end());
  NameList expected{"\"quoted\" 'name'.txt", "Café.txt", "bad\xff\xfe.txt", "line\nbreak.txt", "loop", "pipe", "up"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(root->Children.empty());  // links are never followed
  for (size_t i = 1; i < root->Entries->Count(); ++i) {
    const TEObj* e = root->Entries->At(i);
    if (e->GetName() == "pipe") {
      EXPECT_EQ(e->Attributes & 0x04u, 0x04u);
    }
    // Symlinks to folders are still listed as non-directories.
    EXPECT_FALSE(e->IsDirectory) << e->GetName();
  }
}

// Three hundred nested folders named d, and a sparse file whose size comes from its length, not
// from its allocated blocks.
TEST_P(ScannerTest, DeepNestingAndSparseFiles) {
  std::string rel = "cd";
  for (int i = 0; i < 300; ++i) rel += "/d";
  tmp.Write(rel + "/leaf.txt", "leaf");
  std::string sparse = tmp / "cd/sparse.bin";
  int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 5 << 30 = 5,368,709,120 bytes.
  const int64_t fiveGiB = int64_t(5) << 30;
  ASSERT_EQ(::ftruncate(fd, fiveGiB), 0);
  ::close(fd);
  // Above 300, so the chain's deepest folder still gets a list.
  options.Searchdepth = 400;
  auto root = Scan(tmp / "cd");
  EXPECT_EQ(root->Entries->At(0)->Size, fiveGiB + 4);
  const DirNode* n = root.get();
  int depth = 0;
  while (!n->Children.empty()) {
    n = n->Children[0].get();
    ++depth;
  }
  // One child per level, 300 levels down.
  EXPECT_EQ(depth, 300);
  ASSERT_TRUE(n->Entries);
  EXPECT_EQ(Names(*n), (NameList{"leaf.txt"}));
  // Pre-order numbering: the start folder is 1 and each of the 300 levels adds one.
  EXPECT_EQ(n->Entries->Number, 301);
  bool found = false;
  for (size_t i = 1; i < root->Entries->Count(); ++i)
    if (root->Entries->At(i)->GetName() == "sparse.bin") {
      found = true;
      EXPECT_EQ(root->Entries->At(i)->Size, fiveGiB);
      // GetSizeText(1) groups the exact byte count with dots.
      EXPECT_EQ(root->Entries->At(i)->GetSizeText(1), "5.368.709.120 Byte");
    }
  EXPECT_TRUE(found);
}

TEST_P(ScannerTest, PathsLongerThanPathMaxAreRead) {
  // Chains of twenty levels of 250-character names, made one level at a time relative
  // to the previous one: the deepest paths are over 5,000 bytes, beyond PATH_MAX.
  // Several chains, scanned several times, so the read-ahead threads get to some of
  // the long paths first.
  const std::string cd = tmp.Mkdir("cd");
  // Each level is made relative to an open descriptor of the level above, so no absolute path is
  // ever passed to the system. The first level's letter differs per chain, while deeper levels
  // share the letters b to t.
  for (int chain = 0; chain < 6; ++chain) {
    int fd = ::open(cd.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 20; ++i) {
      const std::string name(250, static_cast<char>((i == 0 ? 'a' + chain : 'a' + i)));
      ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
      int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      ASSERT_GE(sub, 0);
      int f = ::openat(sub, "f.txt", O_CREAT | O_WRONLY, 0644);
      ASSERT_EQ(::write(f, "x", 1), 1);
      ::close(f);
      fd = sub;
    }
    ::close(fd);
  }
  // Deeper than the 20 levels, so every folder gets a list.
  options.Searchdepth = 99;
  // Repeated runs vary which thread reaches a long path first; any error line fails at once.
  for (int run = 0; run < 5; ++run) {
    auto root = Scan(cd);
    ASSERT_TRUE(log.lines.empty()) << log.lines.front();
    // Six chains of twenty one-byte files.
    EXPECT_EQ(root->Entries->At(0)->Size, 6 * 20) << "run " << run;
    // Every folder's list: own entry, its subfolder (but the last) and f.txt; the
    // start folder: own entry and six subfolders.
    EXPECT_EQ(entryTotal, 7 + 6 * (20 * 3 - 1)) << "run " << run;
  }
}

// Makes a chain of `levels` folders named "d" below dir, one level at a time relative
// to the previous one (the paths soon exceed PATH_MAX), with a file of `leafBytes`
// bytes at the bottom; RemoveChain takes it down again without recursion.
void MakeChain(const std::string& dir, int levels, int leafBytes) {
  // ASSERT in a void helper returns from it only; the calling test then goes on with a partial
  // chain.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << i;
    int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(sub, 0) << i;
    fd = sub;
  }
  int f = ::openat(fd, "leaf.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_EQ(::write(f, std::string(leafBytes, 'x').data(), leafBytes), leafBytes);
  ::close(f);
  ::close(fd);
}
// Walks down by opening "d" relative to the current descriptor, removes the leaf, then climbs
// through ".." and removes each emptied "d". Nothing recurses, so 100,000 levels need no deep
// stack; if a level can't be opened, nothing is removed.
void RemoveChain(const std::string& dir, int levels) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = sub;
  }
  if (fd < 0) return;
  ::unlinkat(fd, "leaf.txt", 0);
  for (int i = 0; i < levels; ++i) {
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    ::unlinkat(fd, "d", AT_REMOVEDIR);
  }
  ::close(fd);
}

// The chain is made and removed level by level to keep every path relative.
TEST_P(ScannerTest, HundredThousandNestedFoldersAtEverySearchDepth) {
  constexpr int kLevels = 100000;
  // In memory where possible: 100,000 folders on a loaded disk take minutes to make.
  char shm[] = "/dev/shm/folidex-test-XXXXXX";
  // When /dev/shm can't be used the chain goes under the fixture's temporary folder instead.
  const std::string cd = ::mkdtemp(shm) ? std::string(shm) : tmp.Mkdir("cd");
  MakeChain(cd, kLevels, 7);
  for (int depth : {1, 2, 99}) {
    options.Searchdepth = depth;
    log.lines.clear();
    auto root = Scan(cd);
    // The 7-byte leaf's size must reach the top even when most levels are below the search depth.
    EXPECT_EQ(root->Entries->At(0)->Size, 7) << depth;  // the leaf, summed through every level
    // Only the first 200 characters are shown, since an error path here can be hundreds of
    // kilobytes long.
    EXPECT_TRUE(log.lines.empty()) << depth << ": " << log.lines.front().substr(0, 200);
    int listed = 0;
    for (const DirNode* n = root.get(); n; n = n->Children.empty() ? nullptr : n->Children[0].get())
      if (n->Entries) ++listed;
    // With depth 1 only the start folder has a list, with 2 also the first "d", with 99 the first
    // 99 levels; the cap of kLevels + 1 counts the start folder and every chain folder.
    EXPECT_EQ(listed, std::min(depth, kLevels + 1)) << depth;
  }
  RemoveChain(cd, kLevels);
  ::rmdir(shm);
}

// Checks that both the scan and GetDirectorySize clamp instead of wrapping.
TEST_P(ScannerTest, HugeSparseFilesSaturateTheSizeSum) {
  // Three files of 4 EiB overflow a 64-bit sum; tmpfs can hold such sparse files.
  char shm[] = "/dev/shm/folidex-test-XXXXXX";
  if (!::mkdtemp(shm)) GTEST_SKIP() << "no /dev/shm";
  // 2^62 bytes each; three make 3 × 2^62, above INT64_MAX = 2^63 − 1.
  const int64_t each = int64_t(1) << 62;
  bool made = true;
  for (const char* name : {"/a.bin", "/b.bin", "/c.bin"}) {
    int fd = ::open((std::string(shm) + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    made = made && fd >= 0 && ::ftruncate(fd, each) == 0;
    if (fd >= 0) ::close(fd);
  }
  std::unique_ptr<DirNode> root;
  int64_t size = 0;
  if (made) {
    root = Scan(shm);
    size = GetDirectorySize(shm, {"*.*"}, log, messages);
  }
  // The files are removed before any skip or check, so none is left behind.
  for (const char* name : {"/a.bin", "/b.bin", "/c.bin"}) ::unlink((std::string(shm) + name).c_str());
  ::rmdir(shm);
  if (!made) GTEST_SKIP() << "/dev/shm holds no files of 4 EiB";
  EXPECT_EQ(root->Entries->At(0)->Size, INT64_MAX);
  EXPECT_EQ(size, INT64_MAX);
  // Full 19-digit byte count, grouped by dots.
  EXPECT_EQ(root->Entries->At(0)->GetSizeText(1), "9.223.372.036.854.775.807 Byte");
}

// A start path that can't be read still yields a root with its own entry, and the error names the
// path.
TEST_P(ScannerTest, MissingStartPathGivesOnlyTheOwnEntryAndAReport) {
  auto root = Scan(tmp / "does-not-exist");
  ASSERT_TRUE(root->Entries);
  EXPECT_EQ(root->Entries->Count(), 1u);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines[0].find("File access error"), std::string::npos);
  EXPECT_NE(log.lines[0].find("does-not-exist"), std::string::npos);
}

// Extra trailing separators are dropped from the caption.
TEST_P(ScannerTest, RelativeAndTrailingSeparatorStartPaths) {
  tmp.Write("cd/a.txt", "1");
  auto root = Scan(tmp / "cd///");
  EXPECT_EQ(root->Caption, tmp / "cd");
  // GetDir takes the last path component, splitting at either separator; a bare drive or the root
  // gives an empty string.
  EXPECT_EQ(GetDir(tmp / "cd"), "cd");
  EXPECT_EQ(GetDir("c:\\data\\cd1"), "cd1");
  EXPECT_EQ(GetDir("c:"), "");
  EXPECT_EQ(GetDir("/"), "");
}

// An unreadable directory is listed without entries and the scan goes on. Root may read
// anything, so the scan runs in a child process that gives up root first.
TEST_P(ScannerTest, UnreadableDirectoryIsListedEmptyAndReported) {
  // Only ok.txt, 2 bytes, can be read; the 6 bytes of secret.txt behind the locked folder must not
  // count.
  tmp.Write("cd/locked/secret.txt", "secret");
  tmp.Write("cd/open/ok.txt", "ok");
  ASSERT_EQ(::chmod((tmp / "cd/locked").c_str(), 0), 0);
  ::chmod(tmp.path().c_str(), 0755);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit code 90 marks a failed privilege drop.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(90);
    auto root = Scan(tmp / "cd");
    int bad = 0;
    const DirNode* locked = Child(*root, "locked");
    const DirNode* open = Child(*root, "open");
    if (!locked || !locked->Entries || locked->Entries->Count() != 1) bad |= 1;
    if (!open || Names(*open) != NameList{"ok.txt"}) bad |= 2;
    if (log.lines.empty() || log.lines[0].find("locked") == std::string::npos) bad |= 4;
    if (root->Entries->At(0)->Size != 2) bad |= 8;
    // Each failed check sets one bit; _exit skips the test framework's exit handlers in the forked
    // copy.
    _exit(bad);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod((tmp / "cd/locked").c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks bitmask";
}

// A session order of names ascending is applied to the new lists, folders first, and recorded in
// SortedBy.
TEST_P(ScannerTest, NamesAscendingAfterLoadingASet) {
  tmp.Write("cd/b.txt", "1");
  tmp.Write("cd/A.txt", "1");
  tmp.Write("cd/c.txt", "1");
  tmp.Mkdir("cd/zdir");
  session.CurrentItemOrder = kNamesAscending;
  auto root = Scan(tmp / "cd");
  EXPECT_EQ(Names(*root), (NameList{"zdir", "A.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(root->Entries->SortedBy, kNamesAscending);
}

// Nothing is read, so there are no lists, no children and no errors.
TEST_P(ScannerTest, StopRequestedBeforeTheScanEndsItAtOnce) {
  tmp.Write("cd/a.txt", "a");
  tmp.Write("cd/sub/b.txt", "b");
  // Records the events; a stop already asked must end the scan before any directory.
  struct Recorder : JobObserver {
    std::vector<std::string> events;
    void Started(const JobStart&) override { events.push_back("started"); }
    void DirectoryEntered(const std::string& p) override { events.push_back("dir " + p); }
    void Item(const std::string& p) override { events.push_back("item " + p); }
    void Finished(const JobTotals& t, bool stopped) override {
      events.push_back(std::string("finished ") + (stopped ? "stopped " : "") + std::to_string(t.Entries));
    }
  } recorder;
  stop.RequestStop();
  auto root = Scan(tmp / "cd", &recorder);
  EXPECT_FALSE(root->Entries);
  EXPECT_TRUE(root->Children.empty());
  EXPECT_EQ(entryTotal, 0);
  EXPECT_EQ(recorder.events, (NameList{"started", "finished stopped 0"}));
  // Later Scan calls in the same test would also stop at once.
  EXPECT_TRUE(stop.StopRequested());  // the scan never clears its caller's token
  EXPECT_TRUE(log.lines.empty());
}

// Passes every event to a consumer thread through a queue, as a window does; notes
// which thread reported it.
class QueueingObserver : public JobObserver {
 public:
  struct Event {
    std::string what;
    std::thread::id from;
  };
  // Each event becomes one queued string, in the order the scan reports it.
  void Started(const JobStart& s) override { Push("started " + s.Path); }
  void DirectoryEntered(const std::string& p) override { Push("dir " + p); }
  void Counts(const JobCounts& c) override { Push("counts " + std::to_string(c.Entries)); }
  void Item(const std::string& p) override { Push("item " + p); }
  void Finished(const JobTotals& t, bool stopped) override {
    Push("finished " + std::to_string(t.Entries) + (stopped ? " stopped" : ""));
  }
  // The next event, waiting for it.
  Event Pop() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty(); });
    Event e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }

 private:
  // The lock is released before notifying, so the waiting consumer doesn't wake into a held mutex.
  void Push(std::string what) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back({std::move(what), std::this_thread::get_id()});
    }
    cv_.notify_one();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> queue_;
};

// Lists are numbered in the tree's order (folders by name), the order a catalogue file
// keeps them in, whatever order the system lists the folders in; numbered page names
// come from these numbers.
TEST_P(ScannerTest, ListsAreNumberedInTheTreesOrderNotTheListingOrder) {
  for (const char* d : {"h", "g", "f", "e", "d", "c", "b", "a"}) {
    tmp.Mkdir(std::string("cd/") + d + "/inner");
    tmp.Write(std::string("cd/") + d + "/file.txt", "x");
  }
  NameList listed;
  DIR* dir = ::opendir((tmp / "cd").c_str());
  ASSERT_TRUE(dir);
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') listed.push_back(e->d_name);
  ::closedir(dir);
  // If the system already lists the folders by name, the check below could not tell the two orders
  // apart.
  ASSERT_NE(listed, (NameList{"a", "b", "c", "d", "e", "f", "g", "h"}))
      << "the file system lists these folders by name";
  auto root = Scan(tmp / "cd");
  std::vector<int32_t> numbers;
  root->ForEachPreOrder([&](DirNode& n) {
    if (n.Entries) numbers.push_back(n.Entries->Number);
  });
  // The start folder, eight folders and their eight "inner" folders.
  ASSERT_EQ(numbers.size(), 17u);
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], int32_t(i + 1)) << i;
}

// Eight folders: cd, m, m/n, m/o, b, b/c, b/c/d and b/c/d/e.
TEST_P(ScannerTest, ScanOnAWorkerDeliversEventsInOrderToAnotherThread) {
  for (const char* f : {"cd/x.txt", "cd/m/y.txt", "cd/m/n/z.txt", "cd/m/o/w.txt", "cd/b/v.txt",
                        "cd/b/c/d/e/u.txt"})
    tmp.Write(f, "data");
  QueueingObserver observer;
  std::unique_ptr<DirNode> root;
  std::thread::id worker;
  std::thread scan([&] {
    worker = std::this_thread::get_id();
    root = Scan(tmp / "cd", &observer);
  });
  std::vector<std::string> events;
  for (;;) {
    QueueingObserver::Event e = observer.Pop();
    // Every event must come from the scan's thread, never from the consumer.
    EXPECT_NE(e.from, std::this_thread::get_id());
    events.push_back(e.what);
    // The finished event is last, so the loop ends without a timeout.
    if (e.what.rfind("finished", 0) == 0) break;
  }
  scan.join();
  ASSERT_TRUE(root && root->Entries);
  // Started first, finished last with the number of entries listed.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), "started " + tmp / "cd");
  // The finished count leaves out the eight folders' own entries: 21 entries in all (cd 4, m 4, b
  // 3 and five lists of 2) give 13.
  EXPECT_EQ(events.back(), "finished " + std::to_string(entryTotal - 8));
  // The directories in scan order: each listed one once, depth first (siblings in the
  // order the system lists them), so each comes right after its parent or after a
  // directory below that parent.
  NameList expected, seen;
  root->ForEachPreOrder([&](DirNode& n) {
    if (n.Entries) expected.push_back("dir " + n.Entries->At(0)->LinkPath());
  });
  for (const auto& e : events)
    if (e.rfind("dir ", 0) == 0) seen.push_back(e);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen.front(), "dir " + tmp / "cd/");
  for (size_t i = 1; i < seen.size(); ++i) {
    // The parent prefix ends at the separator before the trailing one: "dir /t/cd/m/n/" gives "dir
    // /t/cd/m/", which the previous directory must start with.
    const std::string parent = seen[i].substr(0, seen[i].rfind('/', seen[i].size() - 2) + 1);
    EXPECT_EQ(seen[i - 1].compare(0, parent.size(), parent), 0) << seen[i - 1] << " then " << seen[i];
  }
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  // A listed subfolder is reported as an item with a trailing separator.
  EXPECT_NE(std::find(events.begin(), events.end(), "item " + tmp / "cd/m/n/"), events.end());
}

// Headline, set name, separator, start path and totals all come back in the returned catalogue.
TEST_P(ScannerTest, TheScanReturnsTheWholeCatalogue) {
  tmp.Write("cd/a.txt", std::string(2000, 'a'));
  tmp.Write("cd/sub/b.txt", std::string(48, 'b'));
  options.Header = "Index of";
  struct Case {
    bool dir2Head;
    std::string start, headline;
  };
  // Without Dir2Head the headline is the configured header; with it, the start folder's name. The
  // start path comes back without the trailing separator either way.
  for (const Case& c : {Case{false, tmp / "cd/", "Index of"}, Case{true, tmp / "cd", "cd"}}) {
    general.Dir2Head = c.dir2Head;
    ScanContext ctx{session, options, general, messages, log, nullptr, nullptr};
    ctx.setName = "Music";
    ctx.stop = &stop;
    ctx.threads = ScanThreads::SingleThread();
    Catalogue cat = TScanner(ctx).Scan(c.start);
    EXPECT_EQ(cat.Headline, c.headline) << c.start;
    EXPECT_EQ(cat.SetName, "Music");
    EXPECT_EQ(cat.Separator, '/');
    EXPECT_EQ(cat.StartPath, tmp / "cd");
    EXPECT_EQ(cat.Totals.Directories, 2);
    EXPECT_EQ(cat.Totals.Files, 2);
    // 2000 + 48 bytes, shown as "2 KB" in the caption.
    EXPECT_EQ(cat.Totals.BytesFound, 2048);
    EXPECT_EQ(cat.EntryTotal, 3 + 2);
    EXPECT_EQ(cat.Caption, "Folidex " FOLIDEX_BUILD_VERSION " [" + tmp / "cd/" + " (2 KB)]");
    EXPECT_FALSE(cat.Empty());
  }
}

// Names each instance after its thread policy instead of its bool.
INSTANTIATE_TEST_SUITE_P(ThreadPolicies, ScannerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ReadersAndSearchThread" : "SingleThread";
                         });

// Both patterns match every .txt file, so each is summed twice: 2 × (4 + 2 + 1) = 14. The file in
// the hidden folder is not counted, though the hidden file directly in d is. A missing folder
// gives 0 and one log line.
TEST(DirectorySize, SumsPatternsAndReportsUnreadableParts) {
  TempDir tmp;
  tmp.Write("d/a.txt", "1234");
  tmp.Write("d/.dot.txt", "12");
  tmp.Write("d/s/b.txt", "1");
  tmp.Write("d/.skip/c.txt", "1000");
  MessageTable messages;
  RecordingErrorLog log;
  EXPECT_EQ(GetDirectorySize(tmp / "d", {"*.txt", "*.*"}, log, messages), 2 * (4 + 2 + 1));
  EXPECT_EQ(GetDirectorySize(tmp / "missing", {"*.*"}, log, messages), 0);
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace folidex
