/*
 * Runs one streaming job, either through library calls in this process or as a child program, and
 * reads the session's figures back from the printed log. Both ways share Controls for the driver's
 * settings and ReadCounts for the log, which is parsed only after the run has ended. RunStream
 * changes the environment and descriptors 1 and 2 of the whole process, so two such runs must not
 * overlap. A run found to have failed throws instead of returning counts.
 */
#include "common/stream_run.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/child_process.h"
#include "common/shell.h"
#include "interface/lumeno.h"

namespace lumeno::bench {

namespace {

// Each char becomes one UTF-16 unit without decoding, so the text has to be ASCII.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Standard output and error into a file while it lives: the library prints
// its session log (a QP line per frame, the statistics at the end) and
// FFmpeg its messages to standard error, the driver its versions to
// standard output.
class OutputToFile {
 public:
  explicit OutputToFile(const std::filesystem::path& path) {
    // Text still buffered from before would otherwise end up in the new file.
    std::fflush(nullptr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (savedOut_ < 0 || savedErr_ < 0 || fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
      throw std::runtime_error("cannot redirect the output to " + path.string());
    // Descriptors 1 and 2 keep the file open from here on.
    close(fd);
  }
  ~OutputToFile() {
    // What is still buffered belongs to the log, so it is flushed before the old descriptors
    // return.
    std::fflush(nullptr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
  }
  // A copy would restore and close the same saved descriptors a second time.
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;

 private:
  int savedOut_ = -1;
  int savedErr_ = -1;
};

// A field ("stats.count = ", "stats.max = ") of the first block
// "STATISTIC for VEXO_STATISTIC_TYPE::<type>".
double StatisticField(const std::string& log, const std::string& type, const std::string& field) {
  // The newline is part of the match, so a type whose name merely begins with this one is not
  // taken for it.
  const std::string head = "STATISTIC for VEXO_STATISTIC_TYPE::" + type + "\n";
  const size_t at = log.find(head);
  if (at == std::string::npos) return -1;
  // Takes the first match after the heading, so the block itself has to contain the field.
  const size_t value = log.find(field, at);
  if (value == std::string::npos) return -1;
  return std::atof(log.c_str() + value + field.size());
}

int64_t StatisticCount(const std::string& log, const std::string& type) {
  return static_cast<int64_t>(StatisticField(log, type, "stats.count = "));
}

int64_t CountLines(const std::string& log, const std::string& prefix) {
  int64_t n = 0;
  // Counts occurrences wherever they stand in a line; two on one line count as two.
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++n;
  return n;
}

// The benchmarks measure the synthetic sources, whatever the machine's
// desktop and sound server: video=synthetic;audio=synthetic come first (a
// job's own controls may still name others after them).
std::string Controls(const StreamJob& job) {
  std::string controls = "video=synthetic;audio=synthetic;target_size=" + std::to_string(job.targetWidth) + "x" +
                         std::to_string(job.targetHeight);
  // With grab_timeouts=30 and a 1280x720 target the string ends in
  // target_size=1280x720;grab_timeouts=30.
  if (!job.controls.empty()) controls += ";" + job.controls;
  return controls;
}

// Without a report the statistics stay at -1, but framesDelivered is counted from the log and
// becomes 0.
SessionCounts ReadCounts(const std::string& log) {
  SessionCounts c;
  c.framesMade = StatisticCount(log, "FRC_GRAB_FRAME");
  c.framesGrabbed = StatisticCount(log, "TOTAL_CAPTURE");
  c.framesEncoded = StatisticCount(log, "TOTAL_ENCODE");
  c.framesSkipped = StatisticCount(log, "FRC_SKIP_FRAME");
  c.framesDubbed = StatisticCount(log, "FRC_DUB_FRAME");
  c.framesDelivered = CountLines(log, "Average frame QP = ");
  c.longestEncodeMs = StatisticField(log, "TOTAL_ENCODE", "stats.max = ");
  c.longestGrabMs = StatisticField(log, "TOTAL_CAPTURE", "stats.max = ");
  return c;
}

}  // namespace

uint64_t ResidentBytes() {
  std::ifstream file("/proc/self/status");
  std::string line;
  while (std::getline(file, line)) {
    // The kernel gives the figure in kB: 2048 kB becomes 2097152 bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

HeapBytes AllocatorBytes() {
  const struct mallinfo2 info = mallinfo2();
  HeapBytes bytes;
  // Large blocks that malloc maps on their own are counted in hblkhd, not in uordblks, so both are
  // needed.
  bytes.inUse = info.uordblks + info.hblkhd;
  bytes.kept = info.fordblks;
  return bytes;
}

StreamRunResult RunStream(const StreamJob& job, const std::filesystem::path& logPath) {
  // Has to be set before StartStreaming; a value already present is replaced.
  setenv("SOFTVEXO_CONTROLS", Controls(job).c_str(), 1);

  // settings.url only points into this string, so it has to outlive the calls below.
  const std::u16string url = Utf16(job.url);
  StreamSettings settings = {};
  settings.processId = static_cast<uint32_t>(getpid());
  settings.framesPerSecond = job.framesPerSecond;
  settings.bitrateKbps = job.bitrateKbps;
  settings.presetId = job.presetId;
  settings.url = url.c_str();
  settings.captureAudio = job.captureAudio ? 1 : 0;

  StreamRunResult result;
  StreamResult started = STREAM_RESULT_FAILED;
  StreamResult stopped = STREAM_RESULT_FAILED;
  {
    // The redirection ends with this block, so the log is complete on disk before ReadText opens
    // it.
    OutputToFile redirect(logPath);
    Stopwatch whole;
    const auto callAt = std::chrono::steady_clock::now();
    result.callAt = callAt;
    started = StartStreaming(&settings);
    const auto returnAt = std::chrono::steady_clock::now();
    result.startSeconds = std::chrono::duration<double>(returnAt - callAt).count();
    if (started == STREAM_RESULT_OK) {
      if (job.onStarted) job.onStarted(callAt);
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(job.seconds));
      auto next = std::chrono::steady_clock::now();
      // A capture status other than 1 ends the stretch early; whether that was a failure is
      // decided by the checks after the stop.
      while (std::chrono::steady_clock::now() < end && GetCaptureStatus() == 1) {
        // Steps from the previous target, not from the moment of waking, so delays do not add up.
        // The min keeps the last sleep within the stretch: 0.25 s is woken at 100, 200 and 250 ms.
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(std::min(next, end));
        if (job.onTick)
          job.onTick(std::chrono::duration<double>(std::chrono::steady_clock::now() - returnAt).count());
      }
    }
    const auto stopAt = std::chrono::steady_clock::now();
    // Also called after a failed start, whose error is then the one reported because it is checked
    // first.
    stopped = StopStreaming();
    result.stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
    result.whole = whole.Elapsed();
  }
  // Removed ahead of the throws below, so a failed start or stop leaves no controls behind.
  unsetenv("SOFTVEXO_CONTROLS");

  result.log = ReadText(logPath);
  if (started != STREAM_RESULT_OK)
    throw std::runtime_error("StartStreaming returned " + std::to_string(started) + "; the library printed:\n" +
                             result.log.substr(0, 4000));
  if (stopped != STREAM_RESULT_OK) throw std::runtime_error("StopStreaming returned " + std::to_string(stopped));
  // Catches a session that broke off although both calls returned OK.
  if (result.log.find("is cancelled due to errors") != std::string::npos)
    throw std::runtime_error("the session failed; the library printed:\n" + result.log.substr(0, 4000));

  result.counts = ReadCounts(result.log);
  return result;
}

StreamRunResult RunProgram(const StreamJob& job, const std::string& program, const std::string& libraryDir,
                           const std::string& extraOptions, const std::filesystem::path& logPath) {
  // Rounded because the product can fall just short: 0.29 s at 100 fps is slightly under 29 in
  // floating point and would be cut to 28.
  const long frames = std::lround(job.seconds * job.framesPerSecond);
  // Each assignment is quoted whole, or the shell would take the semicolons in the controls as
  // ends of commands.
  std::string command = "env " + ShellQuote("SOFTVEXO_CONTROLS=" + Controls(job)) + " " +
                        ShellQuote("LD_LIBRARY_PATH=" + libraryDir) + " " + ShellQuote(program) +
                        " -enc_texture -n " + std::to_string(frames) + " -rhs:keep -rt_capture " +
                        std::to_string(getpid()) + " -mode 2 -frc 2 -fps " + std::to_string(job.framesPerSecond) +
                        " -b " + std::to_string(job.bitrateKbps) + " -url " + ShellQuote(job.url) +
                        (job.captureAudio ? " -audio" : "") + " -enc_preset_only " + std::to_string(job.presetId);
  // Not quoted, so it can hold several options; the caller quotes what needs it.
  if (!extraOptions.empty()) command += " " + extraOptions;
  // The order matters: standard error follows standard output only once that goes to the file.
  command += " >" + ShellQuote(logPath.string()) + " 2>&1";

  StreamRunResult result;
  Stopwatch whole;
  result.callAt = std::chrono::steady_clock::now();
  ChildProcess child(command);
  if (!child.Started()) throw std::runtime_error("cannot start: " + command);
  const auto deadline = result.callAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(job.seconds + 60));
  // The 20 ms polling can lengthen the measured wall time by about that much.
  while (child.Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Asked once more, so a program that ended during the last pause does not count as overrun.
  const bool overran = child.Running();
  if (overran) child.Interrupt();
  const int code = child.Wait();
  result.whole = whole.Elapsed();
  result.log = ReadText(logPath);
  // An overrun throws even if the interrupted program exits with 0.
  if (overran || code != 0)
    throw std::runtime_error(std::string(overran ? "the program ran past its time" : "the program failed") +
                             " (exit code " + std::to_string(code) + "): " + command + "\nit printed:\n" +
                             result.log.substr(0, 4000));
  result.counts = ReadCounts(result.log);
  return result;
}

}  // namespace lumeno::bench
