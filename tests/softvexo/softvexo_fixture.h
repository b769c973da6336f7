// What the softvexo video tests share: the library opened as a caller opens
// it, the controls of a test, objects set up the usual way, readers of
// frames, and an FFmpeg decoder to judge bitstreams with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/library.h"
#include "platform/process.h"
#include "sdk/vexo_sdk.h"

namespace softvexo_test {

// The entry points of softvexo's library (SOFTVEXO_LIBRARY, its build's
// target file); the library stays loaded.
struct Library {
  lumeno::platform::Library* handle = nullptr;  // kept, so that the load stays reachable
  VexoGetVersionProc getVersion = nullptr;
  VexoCreateInstanceProc createInstance = nullptr;
};

inline const Library& Vexo() {
  static const Library library = [] {
    Library l;
    l.handle = lumeno::platform::LoadLibrary(SOFTVEXO_LIBRARY);
    if (l.handle) {
      l.getVersion =
          reinterpret_cast<VexoGetVersionProc>(lumeno::platform::ResolveSymbol(l.handle, kVexoGetVersionName));
      l.createInstance =
          reinterpret_cast<VexoCreateInstanceProc>(lumeno::platform::ResolveSymbol(l.handle, kVexoCreateInstanceName));
    }
    return l;
  }();
  return library;
}

// Each case runs in a process of its own, so it may set the controls freely.
inline void SetControls(const std::string& text) {
  lumeno::platform::SetEnvironment("SOFTVEXO_CONTROLS", text.c_str());
}
// A test starts without controls, also when cases share a process.
inline void ClearControls() { lumeno::platform::SetEnvironment("SOFTVEXO_CONTROLS", nullptr); }

template <class Kind>
vexo::SmartPtr<Kind> Create(const VexoGuid& iid, VexoStatus* status = nullptr) {
  vexo::SmartPtr<Kind> object;
  VexoStatus s = Vexo().createInstance(vexo::RuntimeVersion, &iid, object.Receive());
  if (status) *status = s;
  return object;
}

template <class Kind, class Holder>
vexo::SmartPtr<Kind> Query(const Holder& object, const VexoGuid& iid) {
  vexo::SmartPtr<Kind> result;
  EXPECT_EQ(object.QueryInterface(iid, result.Receive()), VEXO_STATUS_OK);
  return result;
}

// Parameters as a session fills them, zeros left for the SDK to fill.
inline RenderTargetCaptureParams RtParams(VexoObject* core, uint32_t fourcc = 0, uint32_t width = 0,
                                          uint32_t height = 0) {
  RenderTargetCaptureParams p{};
  p.version = 2;
  p.outputFourcc = fourcc;
  p.outputWidth = width;
  p.outputHeight = height;
  p.core = core;
  p.mouseMode = VEXO_MOUSE_MODE_NONE;
  return p;
}

inline EncodeParams EncParams(VexoObject* core, uint32_t codec, uint32_t fourcc, uint32_t width, uint32_t height) {
  EncodeParams p{};
  p.codec = codec;
  p.inputFourcc = fourcc;
  p.inputWidth = width;
  p.inputHeight = height;
  p.core = core;
  return p;
}

// A core and a render-target capture of this test process.
class RtFixture : public ::testing::Test {
 public:
  void SetUp() override {
    ClearControls();
    ASSERT_NE(Vexo().createInstance, nullptr) << "cannot load " SOFTVEXO_LIBRARY;
    core = Create<vexo::Core>(VEXO_IID_ICORE);
    ASSERT_TRUE(core);
  }

  // Creates the capture (after the test set its controls) and reads the
  // target of this process.
  void OpenCapture() {
    capture = Create<vexo::RtCapture>(VEXO_IID_ICAPTURE);
    ASSERT_TRUE(capture);
    target.processId = lumeno::platform::CurrentProcessId();
    ASSERT_EQ(capture.GetRenderTargetInfo(&target), VEXO_STATUS_OK);
  }

  void Init(const RenderTargetCaptureParams& params) {
    if (!capture) OpenCapture();
    ASSERT_EQ(capture.CaptureFrameInit(&params), VEXO_STATUS_OK);
  }

  VexoStatus Grab(vexo::SmartPtr<vexo::Frame>& frame, uint32_t timeoutMs = 1000) {
    return capture.GrabFrame(frame.Receive(), timeoutMs);
  }

  // Grabs `count` frames in a row, noting each one's frame number and
  // timestamp; every grab must succeed (use under ASSERT_NO_FATAL_FAILURE).
  void GrabSeries(int count, std::vector<uint64_t>* indexes, std::vector<int64_t>* stamps);

  vexo::SmartPtr<vexo::Core> core;
  vexo::SmartPtr<vexo::RtCapture> capture;
  RenderTargetInfo target{};
};

// A locked frame's pixels.
struct LockedFrame {
  explicit LockedFrame(const vexo::SmartPtr<vexo::Frame>& f) : frame(f) {
    status = frame.Lock(&info, VEXO_LOCK_READ);
  }
  ~LockedFrame() {
    if (status == VEXO_STATUS_OK) {
      EXPECT_EQ(frame.Unlock(), VEXO_STATUS_OK);
    }
  }
  // Bytes of pixel (x, y): 4 for BGR4/RGB4, the luma byte for NV12.
  const uint8_t* At(uint32_t x, uint32_t y) const {
    if (info.fourcc == VEXO_FOURCC_NV12) return info.plane0 + size_t(y) * info.pitch + x;
    const uint8_t* base = info.fourcc == VEXO_FOURCC_RGB4 ? info.rgb4 : info.plane0;
    return base + size_t(y) * info.pitch + size_t(x) * 4;
  }
  // Brightness 0..255 of pixel (x, y) whatever the format.
  int Luma(uint32_t x, uint32_t y) const;
  // Whether the pixel is the black of the surface's format.
  bool IsBlack(uint32_t x, uint32_t y) const;

  const vexo::SmartPtr<vexo::Frame>& frame;
  FrameInfo info{};
  VexoStatus status;
};

// Reads text line `line` of the picture's overlay: `digits` digits from
// character cell `column` on, from a brightness function. -1 when a cell is
// no digit.
int64_t ReadNumber(const std::function<int(int x, int y)>& luma, int line, int column, int digits);

int64_t ReadFrameNumber(const LockedFrame& frame);
int64_t ReadCaptureMs(const LockedFrame& frame);

// Statistic types and values of an object's Statistic interface, read as
// a caller does (the -5 protocol first).
struct StatisticsReport {
  std::vector<VexoGuid> types;
  StatisticValues Of(const VexoGuid& type) const;
  vexo::SmartPtr<vexo::Statistic> statistic;
};
StatisticsReport ReadStatistics(const vexo::Binding<vexo::UnknownService>& object);

// One encoded access unit as a caller sees it.
struct Unit {
  std::vector<uint8_t> data;
  uint64_t pts = 0;
  int64_t dts = 0;
  uint64_t qp = 0;
  bool key = false;
  uint64_t frameIndex = 0;
};
// Takes a bitstream's data and attributes.
Unit ReadUnit(const vexo::SmartPtr<vexo::Bitstream>& bitstream);
// Drains GetBitstream until -10.
std::vector<Unit> Collect(const vexo::SmartPtr<vexo::Encode>& encoder);

// What FFmpeg makes of a sequence of access units.
struct Decoded {
  bool ok = false;
  int frames = 0;
  int width = 0;
  int height = 0;
  int profile = -1;
  std::vector<bool> keyFrames;          // per decoded frame
  std::vector<int64_t> frameNumbers;    // read from each decoded picture's overlay
  int parsedUnits = 0;                  // access units the parser finds in the concatenation
};
Decoded Decode(uint32_t codec, const std::vector<Unit>& units);

// A process of its own for a capture to target: this test program started
// again, which holds until `release` exists (or a minute has passed) and
// then ends with exit code 0, running no tests. Its output goes to
// `release` + ".log". Null when it cannot be started.
std::unique_ptr<lumeno::platform::ChildProcess> StartHoldingChild(const std::filesystem::path& release);

// A release file for StartHoldingChild of this process's own, named by
// `tag`, removed first so that the child holds until the test creates it.
std::filesystem::path FreshReleasePath(const std::string& tag);

// A process ID that belonged to a child that has ended; 0 when no child
// could be started.
uint32_t EndedProcessId();

// NAL unit types in an Annex B access unit, in order.
std::vector<int> NalTypes(uint32_t codec, const std::vector<uint8_t>& data);

}  // namespace softvexo_test
