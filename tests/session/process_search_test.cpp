// Choosing the render target by the name of its process's executable.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "session/process_search.h"
#include "session/session_harness.h"

namespace lumeno::test {
namespace {

// Checks how a session finds its target by executable name, first on the matching function alone,
// with a made-up candidate list, then through whole sessions against real processes started under
// a name unique to the test. Exactly one process may carry the name; none, several or no name
// given end in this same message, exit code 1 and start-up report -41.
constexpr char kNotUnique[] = "ERROR: target process with specified name not found or found more than one instance \n";

TEST(FindProcessByNameTest, CountsDistinctProcessesIgnoringCase) {
  ProcessSearch search;
  search.name = "Game.exe";
  const std::vector<platform::ProcessCandidate> candidates = {
      {5, "game.exe"}, {6, "other.exe"}, {5, "GAME.EXE"}, {7, "gAmE.ExE"}, {8, "game.exe.old"}};
  for (const auto& candidate : candidates) FindProcessByName(candidate, &search);
  // Process 5 is listed twice but counts once, and 7 is the second match; 6 and 8 differ in name,
  // 8 only by its suffix. The id kept is that of the later match.
  EXPECT_EQ(search.matches, 2u);
  EXPECT_EQ(search.foundProcessId, 7u);
}

TEST(FindProcessByNameTest, NamelessProcessesNeverMatch) {
  ProcessSearch search;  // no name given
  // Both names are empty and would compare equal, so emptiness has to be ruled out separately.
  FindProcessByName({11, ""}, &search);
  EXPECT_EQ(search.matches, 0u);
  EXPECT_EQ(search.foundProcessId, 0u);
}

class ProcessByNameTest : public SessionTest {
 protected:
  // The process id keeps test programs running at the same time apart, the test name the tests
  // within one program.
  static std::string UniqueName() {
    return "lumenoTarget" + OwnProcessId() + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  NamedProcesses targets_{dir_, UniqueName()};
  // Refers into targets_, so it must stay declared after it: members are initialised in
  // declaration order.
  const std::string& name_ = targets_.name();
};

TEST_F(ProcessByNameTest, UniqueProcessIsCapturedWhateverTheCase) {
  const uint32_t target = targets_.Start();
  std::string upper = name_;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

  SessionOptions options = ParseSession({"-n", "2", "-rt_name", upper, "-alloc", "32", "16", "-out_format", "bgr4",
                                         "-out", Path("frames.raw")});
  const SessionResult result = RunSession(options);

  EXPECT_EQ(result.exitCode, 0u) << result.log;
  EXPECT_EQ(options.processId, target);  // written back into the record
  EXPECT_EQ(FileSize(Path("frames.raw")), 2u * 32 * 16 * 4);
  EXPECT_EQ(StartReport(), 0);
}

TEST_F(ProcessByNameTest, MissingProcessIsRefused) {
  const SessionResult result = RunSession({"-n", "2", "-rt_name", name_, "-out", Path("frames.raw")});

  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find(kNotUnique), std::string::npos) << result.log;
  EXPECT_EQ(StartReport(), -41);
  EXPECT_NE(result.errors.find("Capture session #0 is cancelled due to errors\n"), std::string::npos);
  // The refusal must come before the output is opened, or an empty file would be left behind.
  EXPECT_FALSE(std::filesystem::exists(Path("frames.raw")));
}

TEST_F(ProcessByNameTest, TwoProcessesOfTheNameAreRefused) {
  targets_.Start();
  targets_.Start();
  const SessionResult result = RunSession({"-n", "2", "-rt_name", name_, "-out", Path("frames.raw")});

  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find(kNotUnique), std::string::npos) << result.log;
  EXPECT_EQ(StartReport(), -41);
}

TEST_F(ProcessByNameTest, NoTargetAtAllIsRefused) {
  const SessionResult result = RunSession({"-n", "2", "-out", Path("frames.raw")});

  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.log.find(kNotUnique), std::string::npos) << result.log;
  EXPECT_EQ(StartReport(), -41);
}

}  // namespace
}  // namespace lumeno::test
