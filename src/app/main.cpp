// Program entry point.
#include <cstdio>

int main() {
  std::puts("folidex: not yet able to run");
  return 1;
}
