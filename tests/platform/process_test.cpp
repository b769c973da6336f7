// Process candidates and child processes. The children are this test program
// started again as a helper (see platform_test_support.h).
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/library.h"
#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

namespace fs = std::filesystem;
using testing::Eventually;
using test::TempDir;
using testing::StartHelperChild;

bool HasCandidate(const std::string& baseName, uint32_t* processId = nullptr) {
  for (const ProcessCandidate& candidate : ListProcessCandidates()) {
    if (candidate.baseName == baseName) {
      if (processId != nullptr) *processId = candidate.processId;
      return true;
    }
  }
  return false;
}

// As text: lines that a child (or the test) writes as text end in "\r\n" on
// Windows and read back as "\n".
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ProcessCandidates, IncludeThisProcessUnderItsExecutablesName) {
  const std::string ownName = fs::path(ExecutablePath()).filename().string();
  ASSERT_FALSE(ownName.empty());
  bool found = false;
  for (const ProcessCandidate& candidate : ListProcessCandidates()) {
    if (candidate.processId == CurrentProcessId()) {
      found = true;
      EXPECT_EQ(candidate.baseName, ownName);
    }
  }
  EXPECT_TRUE(found);
}

TEST(ProcessCandidates, IncludeAStartedChildUnderItsBaseName) {
  TempDir scratch;
  // A copy under a name that no other process carries.
  const std::string name = "lumeno-probe-" + std::to_string(CurrentProcessId()) +
                           fs::path(ExecutablePath()).extension().string();
  const fs::path program = scratch.path() / name;
  ASSERT_TRUE(fs::copy_file(ExecutablePath(), program));
  const fs::path release = scratch.path() / "release";

  ASSERT_FALSE(HasCandidate(name));
  auto child = StartHelperChild("hold " + release.string(), nullptr, program.string());
  ASSERT_NE(child, nullptr);
  uint32_t processId = 0;
  EXPECT_TRUE(Eventually([&] { return HasCandidate(name, &processId); }));
  EXPECT_NE(processId, 0u);
  EXPECT_NE(processId, CurrentProcessId());

  ASSERT_TRUE(testing::CreateFile(release));
  ASSERT_EQ(child->Wait(30000), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(child->ExitCode(&code));
  EXPECT_EQ(code, 0);
}

TEST(ProcessExists, TrueForThisProcessFalseForNoneAndForAReapedChild) {
  EXPECT_TRUE(ProcessExists(CurrentProcessId()));
  EXPECT_FALSE(ProcessExists(0));

  auto child = StartHelperChild("exit 0");
  ASSERT_NE(child, nullptr);
  const uint32_t processId = child->ProcessId();
  EXPECT_NE(processId, 0u);
  ASSERT_EQ(child->Wait(30000), WaitResult::Signaled);
  EXPECT_FALSE(ProcessExists(processId));
}

class ChildExitCodeTest : public ::testing::TestWithParam<int> {};

TEST_P(ChildExitCodeTest, ReportsTheChildsExitCodeOnceEnded) {
  auto child = StartHelperChild("exit " + std::to_string(GetParam()));
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->Wait(kWaitForever), WaitResult::Signaled);
  int code = -1;
  ASSERT_TRUE(child->ExitCode(&code));
  EXPECT_EQ(code, GetParam());
  EXPECT_EQ(child->Wait(0), WaitResult::Signaled);  // stays ended
}

INSTANTIATE_TEST_SUITE_P(Codes, ChildExitCodeTest, ::testing::Values(0, 1, 7, 255));

TEST(ChildProcess, WaitPollsWhileTheChildRuns) {
  TempDir scratch;
  const fs::path release = scratch.path() / "release";
  auto child = StartHelperChild("hold " + release.string());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Wait(0), WaitResult::TimedOut);
  int code = -1;
  EXPECT_FALSE(child->ExitCode(&code));
  EXPECT_TRUE(ProcessExists(child->ProcessId()));

  ASSERT_TRUE(testing::CreateFile(release));
  ASSERT_EQ(child->Wait(30000), WaitResult::Signaled);
  ASSERT_TRUE(child->ExitCode(&code));
  EXPECT_EQ(code, 0);
}

// The child keeps running without its handle, and is not left behind as a
// process that ended but was never collected.
TEST(ChildProcess, ClosingLeavesTheChildRunningAndNothingBehindItsEnd) {
  TempDir scratch;
  const fs::path release = scratch.path() / "release";
  auto child = StartHelperChild("hold " + release.string());
  ASSERT_NE(child, nullptr);
  const uint32_t processId = child->ProcessId();
  child.reset();
  EXPECT_TRUE(ProcessExists(processId));

  ASSERT_TRUE(testing::CreateFile(release));
  EXPECT_TRUE(Eventually([&] { return !ProcessExists(processId); }, 30000));
}

TEST(ChildProcess, BothOutputStreamsAreAppendedToTheRedirectFile) {
  TempDir scratch;
  const fs::path path = scratch.path() / "child-output.txt";
  { std::ofstream(path) << "existing\n"; }
  auto output = RedirectFile::OpenForAppend(path.string());
  ASSERT_NE(output, nullptr);
  for (const char* tag : {"first", "second"}) {
    auto child = StartHelperChild(std::string("write ") + tag, output.get());
    ASSERT_NE(child, nullptr) << tag;
    ASSERT_EQ(child->Wait(30000), WaitResult::Signaled) << tag;
  }
  output.reset();

  const std::string text = ReadFile(path);
  size_t from = 0;
  for (const char* expected : {"existing\n", "first-out\n", "first-err\n", "second-out\n",
                               "second-err\n"}) {
    const size_t at = text.find(expected, from);
    ASSERT_NE(at, std::string::npos) << expected << " missing or out of order in:\n" << text;
    from = at + 1;
  }
}

TEST(RedirectFile, CreatesAMissingFileButNotAMissingFolder) {
  TempDir scratch;
  const fs::path created = scratch.path() / "new.txt";
  EXPECT_NE(RedirectFile::OpenForAppend(created.string()), nullptr);
  EXPECT_TRUE(fs::exists(created));
  EXPECT_EQ(RedirectFile::OpenForAppend((scratch.path() / "no-folder" / "x.txt").string()), nullptr);
  EXPECT_EQ(RedirectFile::OpenForAppend(""), nullptr);
}

TEST(ChildProcess, RefusesAnEmptyCommandLine) {
  EXPECT_EQ(ChildProcess::Start("", nullptr), nullptr);
}

}  // namespace
}  // namespace lumeno::platform
