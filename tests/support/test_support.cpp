// Temporary folders and program runs for tests.
#include "support/test_support.h"

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

// Passed to posix_spawnp so the spawned program inherits the test's environment.
extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
// glibc's newlocale never frees the search path it builds from LOCPATH: a leak in the
// C library, not in the program, that the locale tests would otherwise report.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
#endif

namespace folidex::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/folidex-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place. On failure it throws, so a test never runs without its
  // folder.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again so removal works after permission tests.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped so chmod cannot follow one to a folder outside the temporary tree;
    // errors are collected in ec, so the destructor never throws.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  std::string p = *this / rel;
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string TempDir::Mkdir(std::string_view rel) const {
  std::string p = *this / rel;
  fs::create_directories(p);
  return p;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string CorpusDir() {
  std::string dir = std::string(FOLIDEX_SHARED_DIR) + "/corpus";
  return fs::is_directory(dir) ? dir : std::string();
}

std::string SourceDir() { return FOLIDEX_SOURCE_DIR; }
std::string FolidexBinary() { return FOLIDEX_BINARY; }

ScopedThreadLocale::ScopedThreadLocale(const std::string& folder, const std::string& name) {
  // The locale is looked up in LOCPATH when it is loaded; the process keeps it loaded.
  const char* old = std::getenv("LOCPATH");
  // The value is copied before setenv because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  ::setenv("LOCPATH", folder.c_str(), 1);
  locale_t loc = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  // LOCPATH is restored, or removed if it was unset, whether or not the locale loaded.
  if (old) ::setenv("LOCPATH", saved.c_str(), 1);
  else ::unsetenv("LOCPATH");
  // On failure locale_ stays null: Active() is false and the destructor does nothing.
  if (!loc) return;
  locale_ = loc;
  // The thread's previous locale is kept so the destructor can switch back before freeing this
  // one, which must not be freed while in use.
  previous_ = ::uselocale(loc);
}

ScopedThreadLocale::~ScopedThreadLocale() {
  if (!locale_) return;
  ::uselocale(static_cast<locale_t>(previous_));
  ::freelocale(static_cast<locale_t>(locale_));
}

std::string BuiltLocaleFolder(const std::string& name) {
  // One folder for the test program's life; each locale is built into it once.
  static TempDir folder;
  const std::string target = folder / name;
  // An existing folder means this locale was already built during this run.
  if (fs::is_directory(target)) return folder.path();
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return {};
  // The name splits at the first dot: "de_DE.UTF-8" gives source "de_DE" and charmap "UTF-8".
  const std::string source = name.substr(0, dot), charmap = name.substr(dot + 1);
  RunProgram({"localedef", "-i", source, "-f", charmap, target});
  // localedef's exit status is ignored; the build counts as done only when an LC_TIME file exists.
  return fs::is_regular_file(target + "/LC_TIME") ? folder.path() : std::string();
}

int RunProgram(const std::initializer_list<std::string>& argv, std::string* out, std::string* err) {
  return RunProgram(std::vector<std::string>(argv), out, err);
}

int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  TempDir tmp;
  std::string outPath = tmp / "out", errPath = tmp / "err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Stdin is /dev/null, so the program cannot wait for input; stdout and stderr go to files in a
  // fresh folder that is removed on return.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // -1 means the spawn itself failed, for example when argv[0] is not found on PATH.
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (out) *out = ReadFile(outPath);
  if (err) *err = ReadFile(errPath);
  // A program killed by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool GoneOrZombie(int pid) {
  // The loop makes 500 tries 10 ms apart, about five seconds in all; an empty read means /proc no
  // longer has the process, and ") Z" is the state field after the parenthesised command name.
  for (int i = 0; i < 500; ++i) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace folidex::test
