#include "session/session_harness.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/target_program.h"
#include "options/option_parser.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/library.h"
#include "platform/process.h"
#include "session/capture_session.h"
#include "session/program_process.h"

namespace lumeno::test {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadText(const std::string& path) {
  std::string text = ReadFile(path);
  // Compacts in place: `kept` never passes `at`, so no unread character is overwritten. "a\r\nb"
  // keeps 3 of its 4 characters and becomes "a\nb"; a '\r' without a '\n' behind it stays.
  std::string::size_type kept = 0;
  for (std::string::size_type at = 0; at < text.size(); ++at)
    if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) text[kept++] = text[at];
  text.resize(kept);
  return text;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : uint64_t(size);
}

int64_t EncodedFrames(const std::string& log) {
  const size_t block = log.find("STATISTIC for VEXO_STATISTIC_TYPE::TOTAL_ENCODE");
  if (block == std::string::npos) return -1;
  const std::string key = "stats.count = ";
  // Searching from the block's start skips the counts of blocks printed before it. strtoll then
  // stops at the first character that is no digit.
  const size_t count = log.find(key, block);
  if (count == std::string::npos) return -1;
  return std::strtoll(log.c_str() + count + key.size(), nullptr, 10);
}

size_t CountOccurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Steps over the whole match, so matches do not overlap: three line ends in a row hold "\n\n"
  // once. `what` must not be empty, since the position would then never advance.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

void SetControls(const std::string& controls) {
  platform::SetEnvironment("SOFTVEXO_CONTROLS", controls.empty() ? nullptr : controls.c_str());
}

SessionOptions ParseSession(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"lumeno"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::vector<SessionOptions> sessions;
  EXPECT_TRUE(ParseOptions(argv.data(), int(argv.size()), sessions));
  EXPECT_EQ(sessions.size(), 1u);
  // A failed EXPECT lets the test go on, so front() needs this check against an empty list.
  return sessions.empty() ? SessionOptions{} : sessions.front();
}

std::string BuildPath(const std::string& relative) { return std::string(LUMENO_BUILD_DIR) + "/" + relative; }

void FindSoftvexo() {
  platform::SetLibrarySearchDirectory(BuildPath("lib"));
  // The build names the folder by its Unix path; the loader takes only an
  // absolute Windows path (Z:\... under Wine) for SystemRoot.
  const std::string systemRoot = LUMENO_SOFTVEXO_SYSTEM_ROOT;
  if (!systemRoot.empty())
    platform::SetEnvironment("SystemRoot", std::filesystem::absolute(systemRoot).string().c_str());
}

VexoUtilsPtr LoadSoftvexo() {
  FindSoftvexo();
  auto utils = std::make_shared<vexoUtils>();
  EXPECT_EQ(utils->Load(""), 0) << "softvexo not found in " << BuildPath("lib") << " " << LUMENO_SOFTVEXO_SYSTEM_ROOT;
  return utils;
}

CommandResult RunProgram(const std::vector<std::string>& arguments, const TempDir& dir) {
  static std::atomic<int> counter{0};
  const std::string outputPath = dir / ("program-" + std::to_string(counter.fetch_add(1)) + ".txt");
  CommandResult result;
  auto program = ProgramProcess::Start(arguments, dir.path().string(), outputPath);
  if (!program) return result;
  if (program->Wait(platform::kWaitForever) == platform::WaitResult::Signaled) program->ExitCode(&result.exitCode);
  result.output = ReadText(outputPath);
  return result;
}

std::string LumenoProgram() { return BuildPath("bin/lumeno" + ExecutableSuffix()); }

NamedProcesses::NamedProcesses(const TempDir& dir, const std::string& name)
    : dir_(dir),
      name_(name + ExecutableSuffix()),
      executable_(dir / name_),
      release_(dir / (name_ + "-release")) {
  std::filesystem::copy_file(TargetProgramPath(), executable_);
  std::filesystem::permissions(executable_, std::filesystem::perms::owner_all);
  output_ = platform::RedirectFile::OpenForAppend(dir / (name_ + "-output.txt"));
}

NamedProcesses::~NamedProcesses() {
  // The children hold until this file exists, so it must be written before the waits, which have
  // no time limit. Waiting for every child also means that none still runs from the folder when
  // its TempDir removes it.
  WriteFile(release_, "");
  for (auto& child : children_) child->Wait(platform::kWaitForever);
}

uint32_t NamedProcesses::Start() {
  // Its output goes to a file: a child must not hold the test's output open.
  auto child = platform::ChildProcess::Start(ChildCommandLine({executable_, "hold", release_}), output_.get());
  EXPECT_NE(child, nullptr);
  if (!child) return 0;
  const uint32_t id = child->ProcessId();
  children_.push_back(std::move(child));
  // A target that cannot make itself findable ends at once.
  for (int i = 0; i < 3000 && !Running(id) && children_.back()->Wait(0) == platform::WaitResult::TimedOut; ++i)
    platform::SleepMs(10);
  EXPECT_TRUE(Running(id)) << "the target program ended: " << ReadText(dir_ / (name_ + "-output.txt"));
  return id;
}

bool NamedProcesses::Running(uint32_t id) const {
  for (const auto& candidate : platform::ListProcessCandidates())
    if (candidate.processId == id && candidate.baseName == name_) return true;
  return false;
}

void SessionTest::SetUp() {
  // Small pictures keep the encoders quick.
  SetControls("target_size=320x240");
}

// The environment belongs to the process, so controls left set would reach the next test.
void SessionTest::TearDown() { SetControls(""); }

std::string SessionTest::OwnProcessId() { return std::to_string(platform::CurrentProcessId()); }

SessionResult SessionTest::RunSession(const std::vector<std::string>& arguments) {
  SessionOptions options = ParseSession(arguments);
  return RunSession(options);
}

SessionResult SessionTest::RunSession(SessionOptions& options) {
  return RunCaptureSession(run_, options, Path("session-log.txt"), true);
}

SessionResult RunCaptureSession(RunContext& run, SessionOptions& options, const std::string& logPath,
                                bool captureErrors) {
  SessionResult result;
  {
    // The inner scope ends the session data, with its reference to the library, before the result
    // is put together.
    SessionData data;
    data.index = 0;
    data.run = &run;
    data.utils = LoadSoftvexo();
    data.options = &options;
    data.log = std::fopen(logPath.c_str(), "w");
    EXPECT_NE(data.log, nullptr);
    // Starts after the library is loaded, so the recorded text holds what is printed during
    // CaptureSession and nothing from the loading.
    if (captureErrors) ::testing::internal::CaptureStderr();
    result.exitCode = CaptureSession(&data);
    if (captureErrors) result.errors = ::testing::internal::GetCapturedStderr();
    // Closing flushes the stream; ReadText below would otherwise miss buffered lines.
    if (data.log) std::fclose(data.log);
    data.log = nullptr;
  }
  result.log = ReadText(logPath);
  return result;
}

}  // namespace lumeno::test
