#include "output/output_test_support.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "base/status.h"
#include "output/ffmpeg_log.h"
#include "platform/clock.h"

namespace lumeno::test {

namespace {

std::mutex ffmpegLogLock;
std::string ffmpegLog;

void CollectFfmpegLog(int, const char* text) {
  std::lock_guard<std::mutex> guard(ffmpegLogLock);
  ffmpegLog += text;
}

}  // namespace

std::string LogCapture::Text() const {
  std::string text;
  if (!stream_) return text;
  std::fflush(stream_);
  const long end = std::ftell(stream_);
  std::rewind(stream_);
  text.resize(end > 0 ? static_cast<size_t>(end) : 0);
  text.resize(std::fread(text.data(), 1, text.size(), stream_));
  std::fseek(stream_, 0, SEEK_END);
  return text;
}

FfmpegLogCapture::FfmpegLogCapture() {
  {
    std::lock_guard<std::mutex> guard(ffmpegLogLock);
    ffmpegLog.clear();
  }
  InstallFfmpegLogMask();
  SetLogTextWriter(CollectFfmpegLog);
}

FfmpegLogCapture::~FfmpegLogCapture() { SetLogTextWriter(nullptr); }

std::string FfmpegLogCapture::Text() const {
  std::lock_guard<std::mutex> guard(ffmpegLogLock);
  return ffmpegLog;
}

CaseTarget TargetFor(const TempDir& folder, const char* file, const std::string& stream) {
  CaseTarget target;
  if (file) {
    target.url = target.result = folder / file;
    return target;
  }
  target.server = RtmpServer::Start(&target.error);
  if (target.server) {
    target.url = target.server->PublishUrl(stream);
    target.result = target.server->RecordingPath(stream).string();
  }
  return target;
}

std::vector<char> UrlField(const std::string& url) {
  std::vector<char> field(256, '\0');
  url.copy(field.data(), field.size() - 1);
  return field;
}

int32_t PutFrames(FFrtmp& output, const std::vector<AccessUnit>& units, int64_t base90k, int64_t firstFrame,
                  int64_t interval90k) {
  int64_t frame = firstFrame;
  for (const AccessUnit& unit : units) {
    const int64_t time = base90k + frame++ * interval90k;
    const int32_t status = output.FFputBsData(unit.data(), unit.size(), time, time);
    if (status != 0) return status;
  }
  return 0;
}

int64_t CounterTo90k(int64_t ticks) {
  const int64_t frequency = platform::PerformanceFrequency();
  return ticks / frequency * 90000 + ticks % frequency * 90000 / frequency;
}

int64_t MsToTicks(double ms) {
  return static_cast<int64_t>(std::llround(ms * static_cast<double>(platform::PerformanceFrequency()) / 1000.0));
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void ExpectToReturn(const std::function<void()>& call, std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread caller([call, done] {
    call();
    *done = true;
  });
  if (!WaitFor([&] { return done->load(); }, limit)) {
    std::fprintf(stderr, "the call did not return within %lld ms\n", static_cast<long long>(limit.count()));
    std::fflush(nullptr);
    std::_Exit(1);
  }
  caller.join();
}

void StopOutput(FFrtmp& output) {
  const AccessUnit junk(100000, 0);
  ExpectToReturn([&] {
    WaitFor([&] { return output.FFputBsData(junk.data(), junk.size(), 0, 0) == kStatusGeneralFailure; });
  });
}

}  // namespace lumeno::test
