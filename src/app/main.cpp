// Program entry point: hands the parameters to the command-line run.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/window_start.h"

int main(int argc, char** argv) {
  // The user's locale from the environment: dates and times in pages and in the log
  // take its formats.
  std::setlocale(LC_ALL, "");
#ifdef FOLIDEX_HAVE_UI
  // Without batch arguments the program opens its window, from the window module.
  if (folidex::WantsWindow(argc, argv)) return folidex::StartWindow(argc, argv, stderr);
  // The cover is drawn with Qt's fonts and PDF and SVG writers: the window module runs
  // the batch run for it, on a platform without a display.
  if (folidex::WantsCover(argc, argv)) return folidex::StartWindow(argc, argv, stderr);
#endif
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return folidex::RunFolidex(args, stdout, stderr);
}
