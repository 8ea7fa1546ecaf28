// Program entry point: hands the parameters to the command-line run.
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return folidex::RunFolidex(args, stdout, stderr);
}
