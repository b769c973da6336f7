// RunSessions and PrintVersions. Sessions here capture a process that does
// not exist, so they fail at once, after writing into their log stream;
// where a session must keep running, it captures this test process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/session_driver.h"
#include "base/run_context.h"
#include "interface/scoped_controls.h"
#include "interface/stream_result.h"
#include "platform/environment.h"
#include "platform/library.h"
#include "platform/process.h"

namespace lumeno::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Far above any process ID the system hands out.
const std::string kDeadPid = "2147480000";
// Marks a run that left no start-up report. It differs from the statuses these tests expect (-9,
// -29, -45), so a missing report cannot pass for one of them.
constexpr int32_t kNoReport = 123456;

std::string OwnPid() { return std::to_string(platform::CurrentProcessId()); }

// A file that cannot be opened reads as an empty text. A missing log therefore fails a HasSubstr
// check but would satisfy a Not(HasSubstr) check, so pair the second kind with one of the first.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the test in `dir` as the current directory.
class ScopedCurrentDirectory {
 public:
  // The initialiser runs before the body, so saved_ holds the old directory and not `dir`.
  explicit ScopedCurrentDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // The tests declare this object after their TempDir, so it is destroyed first and the process
  // has left the folder by the time the TempDir goes.
  ~ScopedCurrentDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// `count` sessions that fail at once.
std::vector<std::string> DeadSessions(size_t count) {
  // "-next" only stands between sessions: a count of 2 gives -rt_capture, pid, -next, -rt_capture,
  // pid, and a count of 0 gives no options.
  std::vector<std::string> options;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) options.push_back("-next");
    options.insert(options.end(), {"-rt_capture", kDeadPid});
  }
  return options;
}

struct RunOutput {
  // What RunSessions returned, which is separate from `reported`: a session that fails once it
  // runs leaves 0 here beside a non-zero report, while a failed set-up gives -1.
  int32_t result;
  int32_t reported;  // the start-up report afterwards, or kNoReport
  std::string out;
  std::string err;
};

class SessionDriver : public testing::Test {
 protected:
  // The SDK is found where the system's place for it is: on POSIX the
  // process-wide search directory, build/lib beside liblumeno.so; on
  // Windows System32 under SystemRoot, a folder of the tests' own that the
  // build gives a copy of VEXO.dll (LUMENO_DRIVER_SYSTEM_ROOT).
  void SetUp() override {
    // Both settings belong to the whole process, so they are saved before FindSdkIn changes one of
    // them, and TearDown puts them back for the tests that follow.
    savedDirectory_ = platform::LibrarySearchDirectory();
    savedRootSet_ = platform::ReadEnvironment("SystemRoot", &savedRoot_) == platform::EnvironmentResult::Found;
#if defined(_WIN32)
    FindSdkIn(LUMENO_DRIVER_SYSTEM_ROOT);
#else
    FindSdkIn(LUMENO_BUILD_DIR "/lib");
#endif
  }
  void TearDown() override {
    platform::SetLibrarySearchDirectory(savedDirectory_);
    // savedRootSet_ keeps a variable that was not set apart from one that was set to an empty
    // text; the first is restored with null, not with "".
    platform::SetEnvironment("SystemRoot", savedRootSet_ ? savedRoot_.c_str() : nullptr);
  }

  // Points the loader's system step at `folder` (on Windows the SystemRoot
  // whose System32 it searches).
  static void FindSdkIn(const std::string& folder) {
#if defined(_WIN32)
    // The build names its folders by their Unix paths; the loader takes only
    // an absolute Windows path (Z:\... under Wine) for SystemRoot.
    ASSERT_TRUE(platform::SetEnvironment("SystemRoot", std::filesystem::absolute(folder).string().c_str()));
#else
    ASSERT_TRUE(platform::SetLibrarySearchDirectory(folder));
#endif
  }

  // Runs the driver once and collects what it returned, reported and printed. argv holds pointers
  // into `options`, so those strings must stay alive and unchanged until RunSessions returns.
  RunOutput RunWith(const std::vector<std::string>& options) {
    std::vector<const char*> argv = {"lumeno"};
    for (const std::string& option : options) argv.push_back(option.c_str());
    // Each capture must be ended by its GetCaptured call before the same stream can be captured
    // again, so nothing between here and the return may leave early.
    CaptureStdout();
    CaptureStderr();
    const int32_t result = RunSessions(context_, static_cast<int32_t>(argv.size()), argv.data());
    std::string err = GetCapturedStderr();
    // StartResult is read only once StartReported says that there is a result; otherwise kNoReport
    // takes its place.
    const int32_t reported = context_.StartReported() ? context_.StartResult() : kNoReport;
    return {result, reported, GetCapturedStdout(), err};
  }

  // GoogleTest builds a new fixture for each test, so a stop request or start-up report from one
  // test's run does not reach the next. A second RunWith in the same test would meet the first
  // run's state.
  RunContext context_;  // the run that RunWith drives

 private:
  std::string savedDirectory_;
  std::string savedRoot_;
  bool savedRootSet_ = false;
};

TEST_F(SessionDriver, OneSessionWritesItsLogFile) {
  const TempDir dir;
  const std::string log = dir / "capture.log";
  // The temporary stream is closed at the end of this statement, so the old text is on disk before
  // the run. Its absence afterwards shows that the log is replaced and not appended to.
  std::ofstream(log) << "left from before\n";

  const RunOutput run = RunWith({"-rt_capture", kDeadPid, "-log_file", log});

  // A failing session stops the run but is no failure of the driver's own.
  EXPECT_EQ(run.result, 0);
  // The report must exist and be a failure; the exact status is left open. The first check matters
  // because kNoReport is itself non-zero and would satisfy the second.
  EXPECT_NE(run.reported, kNoReport);
  EXPECT_NE(run.reported, 0);
  EXPECT_TRUE(context_.SessionFailed());
  const std::string text = ReadFile(log);
  EXPECT_THAT(text, HasSubstr("GetRenderTargetInfo failed"));
  EXPECT_THAT(text, Not(HasSubstr("left from before")));
  EXPECT_THAT(run.err, HasSubstr("Capture session #0 is cancelled due to errors\n"));
  // The session's own error text belongs in its log file, and standard error gets only the
  // driver's line about the cancelled session.
  EXPECT_THAT(run.err, Not(HasSubstr("GetRenderTargetInfo failed")));
  EXPECT_EQ(run.out, "Runtime version: 0.37.1\nVexo dynamic library version: 0.37.1\n");
}

TEST_F(SessionDriver, SeveralSessionsLogIntoNumberedFilesInTheCurrentDirectory) {
  const TempDir dir;
  const ScopedCurrentDirectory cwd(dir.path());

  // Session 0 names a log file, but with more than one session the numbered names are used
  // instead, so named.log must not appear.
  const RunOutput run = RunWith({"-rt_capture", kDeadPid, "-log_file", "named.log", "-next", "-rt_capture", kDeadPid});

  EXPECT_EQ(run.result, 0);
  EXPECT_THAT(ReadFile(dir.path() / "session_0.txt"), HasSubstr("GetRenderTargetInfo failed"));
  EXPECT_THAT(ReadFile(dir.path() / "session_1.txt"), HasSubstr("GetRenderTargetInfo failed"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "named.log"));
  EXPECT_THAT(run.err, HasSubstr("Capture session #0 is cancelled due to errors\n"));
  EXPECT_THAT(run.err, HasSubstr("Capture session #1 is cancelled due to errors\n"));
}

TEST_F(SessionDriver, LogFileInAMissingDirectory) {
  const TempDir dir;
  // The parent folder does not exist, so the log file cannot be created and set-up fails before
  // the session starts.
  const RunOutput run = RunWith({"-rt_capture", kDeadPid, "-log_file", dir / "missing/capture.log"});

  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.reported, -29);
  EXPECT_EQ(MapStatus(run.reported), STREAM_RESULT_LOG_FILE_FAILED);
  EXPECT_THAT(run.err, HasSubstr("Unable to create log file for capture session #0.\r!\n"
                                 "Error in initialization. Terminating threads...\n"));
  // The session's thread was never started.
  EXPECT_THAT(run.err, Not(HasSubstr("Capture session #0")));
}

// Session 0 runs until stopped; session 1 cannot open its log file; session
// 2 is never set up.
TEST_F(SessionDriver, SetUpFailureStopsTheSessionsAlreadyRunning) {
  const TempDir dir;
  const ScopedCurrentDirectory cwd(dir.path());
  // A folder that already has the log file's name makes opening session 1's log fail, while
  // session 0's log can still be created.
  std::filesystem::create_directory(dir.path() / "session_1.txt");

  const RunOutput run = RunWith({"-rt_capture", OwnPid(), "-n", "inf", "-next", "-rt_capture", kDeadPid, "-next",
                           "-rt_capture", kDeadPid});

  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.reported, -29);
  // The failed set-up has to raise the stop request: session 0 has "-n inf" and a live process to
  // capture, so it would not end by itself.
  EXPECT_TRUE(context_.StopRequested());
  EXPECT_THAT(run.err, HasSubstr("Unable to create log file for capture session #1.\r!\n"));
  EXPECT_THAT(run.err, HasSubstr("Capture session #0 "));
  EXPECT_THAT(run.err, Not(HasSubstr("Unexpected error in sessions cancellation")));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "session_0.txt"));
  // The missing file shows that set-up ends at the first failure and does not go on to later
  // sessions.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "session_2.txt"));
}

TEST_F(SessionDriver, FailingSessionStopsTheOthers) {
  const TempDir dir;
  const ScopedCurrentDirectory cwd(dir.path());

  const RunOutput run = RunWith({"-rt_capture", OwnPid(), "-n", "inf", "-next", "-rt_capture", kDeadPid});

  // Here set-up succeeds and session 1 fails while running, so the result is 0, unlike the -1 of a
  // set-up failure, although the other session is stopped in both cases.
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(context_.StopRequested());
  EXPECT_THAT(run.err, HasSubstr("Capture session #1 is cancelled due to errors\n"));
  // Session 0 ended within the grace period.
  EXPECT_THAT(run.err, HasSubstr("Capture session #0 "));
  EXPECT_THAT(run.err, Not(HasSubstr("Unexpected error in sessions cancellation")));
}

// The upper limit from the accepted side, with sessions numbered 0 to 63. The SixtyFiveSessions
// case below checks the first count that is refused.
TEST_F(SessionDriver, SixtyFourSessionsAreAccepted) {
  const TempDir dir;
  const ScopedCurrentDirectory cwd(dir.path());

  const RunOutput run = RunWith(DeadSessions(64));

  EXPECT_EQ(run.result, 0);
  EXPECT_THAT(ReadFile(dir.path() / "session_63.txt"), HasSubstr("GetRenderTargetInfo failed"));
  EXPECT_THAT(run.err, HasSubstr("Capture session #63 is cancelled due to errors\n"));
}

struct RejectedCase {
  const char* name;
  std::vector<std::string> options;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const RejectedCase& c, std::ostream* out) { *out << c.name; }

class SessionDriverRejects : public SessionDriver, public testing::WithParamInterface<RejectedCase> {};

// A rejected command line is reported before the SDK is loaded: no version
// lines, no loader message, no session.
TEST_P(SessionDriverRejects, CommandLine) {
  const TempDir dir;
  // Default log files would land in the current directory. Making it a new, empty folder lets the
  // is_empty check at the end catch any file the run creates.
  const ScopedCurrentDirectory cwd(dir.path());

  const RunOutput run = RunWith(GetParam().options);

  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.reported, -45);
  EXPECT_EQ(MapStatus(run.reported), STREAM_RESULT_INVALID_PARAMETERS);
  EXPECT_THAT(run.err, HasSubstr("ERROR: Incorrect command line parameters!\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("Failed to load")));
  EXPECT_THAT(run.err, Not(HasSubstr("Capture session #")));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The case names become part of the test names, so they must be unique and contain only letters,
// digits and underscores. In UnknownOptionInSecondSession the first session is well formed, yet
// the whole command line is refused.
INSTANTIATE_TEST_SUITE_P(
    Options, SessionDriverRejects,
    testing::Values(RejectedCase{"NoOptions", {}}, RejectedCase{"UnknownOption", {"-no_such_option"}},
                    RejectedCase{"UnknownOptionInSecondSession", {"-rt_capture", "1", "-next", "-no_such_option"}},
                    RejectedCase{"SixtyFiveSessions", DeadSessions(65)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionDriver, SdkLibraryMissing) {
  const TempDir empty;
  // Replaces the place chosen by SetUp with an empty folder; TearDown still restores the setting
  // saved before both changes.
  FindSdkIn(empty.path().string());

  const RunOutput run = RunWith({"-rt_capture", kDeadPid});

  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.reported, -9);
  EXPECT_EQ(MapStatus(run.reported), STREAM_RESULT_SDK_NOT_FOUND);
  // The whole text is compared, so any further message on standard error fails the test. No
  // version line is attempted when the library is not found.
  EXPECT_EQ(run.err, "\n\nFailed to load Farcast SDK library!\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(SessionDriver, SdkLibraryOfWrongVersion) {
  // The library is found but reports 0.37.0, below the runtime's 0.37.1. The status is -9 as for a
  // missing library, but here both streams also carry a version message.
  const ScopedControls controls("version=0.37.0");

  const RunOutput run = RunWith({"-rt_capture", kDeadPid});

  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.reported, -9);
  EXPECT_EQ(run.err, "\n\nFailed to load Farcast SDK library!\nFailed to print version!\n");
  EXPECT_EQ(run.out, "Failed to get version!\n");
}

TEST_F(SessionDriver, PrintsBothVersionsOnStandardOutput) {
  // A library newer than the runtime is accepted. The two differing numbers also show that each
  // line prints its own version, which equal ones could not.
  const ScopedControls controls("version=0.37.5");
  const TempDir dir;

  const RunOutput run = RunWith({"-rt_capture", kDeadPid, "-log_file", dir / "capture.log"});

  EXPECT_EQ(run.out, "Runtime version: 0.37.1\nVexo dynamic library version: 0.37.5\n");
  EXPECT_THAT(run.err, Not(HasSubstr("version")));
}

// Returns what PrintVersions wrote to a temporary file and puts its status in `status`, which
// stays unchanged if the file cannot be made.
std::string PrintedVersions(const vexoUtils& utils, int32_t* status) {
  FILE* stream = std::tmpfile();
  EXPECT_NE(stream, nullptr);
  // EXPECT_NE does not leave the function, and ASSERT_NE cannot be used in one that returns a
  // value, so the null stream needs its own return.
  if (stream == nullptr) return {};
  *status = PrintVersions(utils, stream);
  // C requires a flush or a repositioning between writing and reading the same stream; this also
  // goes back to the start.
  std::rewind(stream);
  std::string text;
  // `c` is an int so that EOF stays distinct from a byte of value 0xFF.
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  std::fclose(stream);
  return text;
}

TEST_F(SessionDriver, PrintVersionsToTheGivenStream) {
  int32_t status = 0;
  // Never loaded, so PrintVersions must report failure on the given stream and through its status.
  const vexoUtils empty;
  EXPECT_EQ(PrintedVersions(empty, &status), "Failed to get version!\n");
  EXPECT_EQ(status, -9);

  vexoUtils loaded;
  ASSERT_EQ(loaded.Load(""), 0);
  EXPECT_EQ(PrintedVersions(loaded, &status), "Runtime version: 0.37.1\nVexo dynamic library version: 0.37.1\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace lumeno::test
