// Finding and loading the window module (dlopen), and the choice between window and
// command-line run.
#include "app/window_start.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/command_line.h"
#include "core/program_folder.h"
#include "localisation/messages.h"
#include "platform/file_system.h"

#ifndef FOLIDEX_MODULE_DIR
#define FOLIDEX_MODULE_DIR ""
#endif

namespace folidex {

bool WantsWindow(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  TCommandLine cl = ParseCommandLine(args);
  if (!cl.Errors.empty() || cl.Help || cl.Version) return false;
  if (cl.IsBatch() || cl.IsScanReport() || cl.IsLibraryRun()) return false;
  if (!cl.SavePath.empty() || !cl.ScanPath.empty() || !cl.CoverPath.empty()) return false;
  // Without a display the command-line run explains how to start a batch run.
  auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

bool WantsCover(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  TCommandLine cl = ParseCommandLine(args);
  return cl.Errors.empty() && !cl.Help && !cl.Version && cl.IsCover();
}

std::vector<std::string> WindowModulePaths(const std::string& executableDir) {
  std::vector<std::string> paths;
  auto add = [&](std::string path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  };
  if (!executableDir.empty()) {
    add(executableDir + "/" + kWindowModuleName);
    // bin/folidex of an installation finds lib/folidex/ of the same prefix, wherever
    // the prefix is.
    std::filesystem::path dir = std::filesystem::path(executableDir).lexically_normal();
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    const std::string parent = dir.parent_path().string();
    if (!parent.empty()) add((parent == "/" ? "" : parent) + "/lib/folidex/" + kWindowModuleName);
  }
  const std::string installed = FOLIDEX_MODULE_DIR;
  if (!installed.empty()) add(installed + "/" + kWindowModuleName);
  return paths;
}

int StartWindow(int argc, char** argv, std::FILE* err) {
  const MessageTable messages;
  const std::vector<std::string> paths = WindowModulePaths(ExecutableDir());
  std::string why;
  for (const std::string& path : paths) {
    if (!IsRegularFile(path)) continue;
    // Bound now and kept local: a library the window needs that is missing shows here,
    // with its name, and not later in the middle of the window's work.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* e = ::dlerror();
      why = e ? e : path;
      break;
    }
    using RunWindowFn = int (*)(int, char**);
    auto run = reinterpret_cast<RunWindowFn>(::dlsym(module, "folidex_run_window"));
    if (!run) {
      why = path + ": no folidex_run_window";
      break;
    }
    // The module stays loaded to the end of the process: Qt's exit handlers live in it.
    return run(argc, argv);
  }
  if (why.empty()) {
    why = std::string(kWindowModuleName) + " not found in";
    for (const std::string& path : paths) why += " " + path.substr(0, path.rfind('/'));
  }
  std::fprintf(err, "folidex: %s\n", messages.Format("SWindowModuleUnusable", why).c_str());
  return 1;
}

}  // namespace folidex
