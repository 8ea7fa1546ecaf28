// The entry point of the window module (folidex-window.so), the one symbol it exports.
// The program loads the module only to open its window.
#include "ui/run_window.h"

extern "C" __attribute__((visibility("default"))) int folidex_run_window(int argc, char** argv) {
  return folidex::RunWindow(argc, argv);
}
