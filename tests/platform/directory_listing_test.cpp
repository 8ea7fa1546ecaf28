// Tests of the directory reader the scan and its read-ahead threads share.
#include "platform/directory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/unique_fd.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A folder of many files is read whole, and not at all once a stop was asked: the
// scan of a folder of 100,000 files must not read on for most of a second after Stop.
TEST(DirectoryListing, ReadsEveryItemAndEndsAtAStop) {
  TempDir tmp;
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i) std::ofstream(tmp / ("file-" + std::to_string(i) + ".txt")) << "x";
  fs::create_directory(tmp / "sub");
  const std::string path = tmp.path() + "/";

  TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(fd.fd, 0);
  std::atomic<bool> stop{false};
  DirectoryListing whole;
  ReadListing(fd.fd, path, whole, &stop);
  EXPECT_TRUE(whole.readable);
  EXPECT_EQ(whole.items.size(), size_t(kFiles + 1));
  ResolveNames(whole);
  size_t dirs = 0;
  for (const DirectoryItem& it : whole.items) dirs += it.isDir && it.name == "sub";
  EXPECT_EQ(dirs, 1u);

  TUniqueFd again(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  stop = true;
  DirectoryListing stopped;
  ReadListing(again.fd, path, stopped, &stop);
  EXPECT_TRUE(stopped.items.empty());
  EXPECT_TRUE(stopped.errors.empty());
}

}  // namespace
}  // namespace folidex
