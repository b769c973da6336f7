// The counts of the process's own threads and open handles: a thread or an
// open file shows while it is there and is gone from the count once ended
// or closed.
#include "platform/process_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

using testing::Eventually;
using testing::GatedThreads;
using test::TempDir;

ResourceCounts Now() {
  ResourceCounts counts;
  EXPECT_TRUE(CountOwnResources(&counts));
  return counts;
}

TEST(ProcessResources, CountsThisProcess) {
  const ResourceCounts counts = Now();
  EXPECT_GE(counts.threads, 1u);
  EXPECT_GE(counts.handles, 1u);
  EXPECT_FALSE(CountOwnResources(nullptr));
}

// Three threads that wait at a gate each, then end.
TEST(ProcessResources, ThreadsAreCountedWhileTheyRun) {
  std::thread([] {}).join();  // a runtime's own helper threads start with the first
  const size_t before = Now().threads;
  {
    GatedThreads threads(3);
    ASSERT_TRUE(threads.AllStarted());
    EXPECT_TRUE(Eventually([&] { return Now().threads == before + 3; }))
        << Now().threads << " threads, " << before << " before";
  }  // opens the gates and waits for the threads' ends
  // An ended thread leaves the system's list a moment after its end.
  EXPECT_TRUE(Eventually([&] { return Now().threads == before; })) << Now().threads << " threads, " << before
                                                                   << " before";
}

TEST(ProcessResources, OpenFilesAreCountedUntilClosed) {
  const TempDir dir;
  const size_t before = Now().handles;
  std::vector<std::FILE*> files;
  for (int i = 0; i < 4; ++i) {
    std::FILE* file = std::fopen((dir.path() / ("file-" + std::to_string(i))).string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    files.push_back(file);
  }
  EXPECT_EQ(Now().handles, before + 4);
  for (std::FILE* file : files) std::fclose(file);
  EXPECT_EQ(Now().handles, before);
}

}  // namespace
}  // namespace lumeno::platform
