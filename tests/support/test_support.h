// Helpers for tests: temporary folders, small files, paths of shared test data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folidex::test {

/// A fresh folder under $TMPDIR, removed (with everything in it) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + rel
  std::string operator/(std::string_view rel) const;
  /// Writes a file (creating parent folders); returns its full path.
  std::string Write(std::string_view rel, std::string_view content) const;
  /// Creates a folder (and parents); returns its full path.
  std::string Mkdir(std::string_view rel) const;

 private:
  std::string path_;
};

/// Reads a file whole ("" when missing).
std::string ReadFile(const std::string& path);

/// The shared corpus folder, or "" when it is absent (tests then GTEST_SKIP).
std::string CorpusDir();
/// The project's source folder.
std::string SourceDir();
/// The built folidex program.
std::string FolidexBinary();

/// Runs a program (argv[0] searched on PATH) without a shell; returns its exit status
/// and captures stdout and stderr.
int RunProgram(const std::initializer_list<std::string>& argv, std::string* out = nullptr,
               std::string* err = nullptr);
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr,
               std::string* err = nullptr);

/// A folder to use as LOCPATH that holds the locale `name` ("de_DE.UTF-8"), built with
/// localedef from the installed locale sources once per test program; "" when it
/// cannot be built (tests then GTEST_SKIP).
std::string BuiltLocaleFolder(const std::string& name);

/// Makes the calling thread use locale `name` from folder (see BuiltLocaleFolder) until
/// the object ends; Active() is false when it cannot be loaded.
class ScopedThreadLocale {
 public:
  ScopedThreadLocale(const std::string& folder, const std::string& name);
  ~ScopedThreadLocale();
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;
  bool Active() const { return locale_ != nullptr; }

 private:
  void* locale_ = nullptr;
  void* previous_ = nullptr;
};

/// Waits up to five seconds for process pid to end; true when it is gone or a zombie.
bool GoneOrZombie(int pid);

}  // namespace folidex::test

/// Skips the current test when the shared corpus is absent.
#define FOLIDEX_REQUIRE_CORPUS()                                                   \
  do {                                                                            \
    if (::folidex::test::CorpusDir().empty())                                     \
      GTEST_SKIP() << "shared test corpus not found next to the project; skipped"; \
  } while (0)
