// The machine's scan thread policy.
#include "core/scan_threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace folidex {

ScanThreads ScanThreads::ForMachine(bool withSearch) {
  ScanThreads t;
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores <= 1) return t;
  // Two readers ahead of the scan; with the information search on, its thread takes
  // one core's share, and a reader fewer on two cores keeps the scan itself from
  // waiting for threads that wait for a core.
  unsigned readers = withSearch && cores <= 3 ? 1 : 2;
  if (const char* env = std::getenv("FOLIDEX_READERS")) readers = static_cast<unsigned>(std::atoi(env));
  t.Readers = std::min(readers, cores);
  t.SearchThread = withSearch;
  unsigned searchers = 2;
  if (const char* env = std::getenv("FOLIDEX_SEARCHERS")) searchers = static_cast<unsigned>(std::atoi(env));
  t.SearchThreads = std::clamp(searchers, 1u, std::max(cores, 1u));
  return t;
}

}  // namespace folidex
