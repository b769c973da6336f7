// fail=Op:s@N: an object's first N calls of Op work, every later one
// answers s, and each object counts its own calls.
#include <ostream>
#include <string>

#include "softvexo/softvexo_fixture.h"

namespace softvexo_test {
namespace {

// The objects a case calls into: the render-target capture (RtFixture's),
// a display capture, an encoder and one captured frame.
class FailAfterTest : public RtFixture {
 public:
  void OpenRenderTarget() {
    capture.Reset();
    Init(RtParams(core.Get()));
  }

  void OpenDisplay() {
    auto enumerator = Create<vexo::DisplayEnumerator>(VEXO_IID_DISPLAY_ENUMERATOR);
    ASSERT_TRUE(enumerator);
    display.Reset();
    ASSERT_EQ(enumerator.GetDisplayBySequence(0, display.Receive()), VEXO_STATUS_OK);
    displayCapture = Create<vexo::DtCapture>(VEXO_IID_IDTCAPTURE);
    ASSERT_TRUE(displayCapture);
    DesktopCaptureParams params{};
    params.display = display.Get();
    params.core = core.Get();
    ASSERT_EQ(displayCapture.CaptureFrameInit(&params), VEXO_STATUS_OK);
  }

  void OpenEncoder() {
    ASSERT_NO_FATAL_FAILURE(OpenRenderTarget());
    RenderTargetCaptureParams effective{};
    ASSERT_EQ(capture.GetCaptureParams(&effective), VEXO_STATUS_OK);
    const EncodeParams params = EncParams(core.Get(), VEXO_CODEC_AVC, effective.outputFourcc,
                                          effective.outputWidth, effective.outputHeight);
    encoder = Create<vexo::Encode>(VEXO_IID_IENCODE);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder.EncodeFrameInit(&params), VEXO_STATUS_OK);
  }

  void OpenFrame() {
    ASSERT_NO_FATAL_FAILURE(OpenRenderTarget());
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
  }

  // Grabs a frame and encodes it.
  VexoStatus Encode() {
    vexo::SmartPtr<vexo::Frame> grabbed;
    if (const VexoStatus status = Grab(grabbed)) return status;
    return encoder.EncodeFrame(grabbed.Get());
  }

  vexo::SmartPtr<vexo::Display> display;
  vexo::SmartPtr<vexo::DtCapture> displayCapture;
  vexo::SmartPtr<vexo::Encode> encoder;
  vexo::SmartPtr<vexo::Frame> frame;
};

struct FailAfterCase {
  const char* name;
  const char* operation;
  void (FailAfterTest::*open)();          // makes the objects afresh
  VexoStatus (*call)(FailAfterTest&);     // one call of the operation
  VexoStatus alsoWorks = VEXO_STATUS_OK;  // the other answer of a call that works
};

void PrintTo(const FailAfterCase& c, std::ostream* out) { *out << c.name; }

const FailAfterCase kCases[] = {
    {"RenderTargetGrab", "GrabFrame", &FailAfterTest::OpenRenderTarget,
     [](FailAfterTest& t) {
       vexo::SmartPtr<vexo::Frame> frame;
       return t.Grab(frame);
     }},
    {"DisplayGrab", "GrabFrame", &FailAfterTest::OpenDisplay,
     [](FailAfterTest& t) {
       vexo::SmartPtr<vexo::Frame> frame;
       return t.displayCapture.GrabFrame(frame.Receive(), 1000);
     }},
    // Each call grabs first: the grabs do not count for EncodeFrame.
    {"Encode", "EncodeFrame", &FailAfterTest::OpenEncoder, [](FailAfterTest& t) { return t.Encode(); }},
    // A bitstream that is not ready yet (-10) counts as a call too.
    {"Bitstream", "GetBitstream", &FailAfterTest::OpenEncoder,
     [](FailAfterTest& t) {
       if (const VexoStatus status = t.Encode()) return status;
       vexo::SmartPtr<vexo::Bitstream> bitstream;
       return t.encoder.GetBitstream(bitstream.Receive());
     },
     VEXO_STATUS_NOT_READY},
    {"CaptureQuery", "QueryInterface", &FailAfterTest::OpenRenderTarget,
     [](FailAfterTest& t) {
       vexo::SmartPtr<vexo::Statistic> statistic;
       return t.capture.QueryInterface(VEXO_IID_STATISTIC, statistic.Receive());
     }},
    // A frame counts its own locks, not its capture's frames.
    {"FrameLock", "Lock", &FailAfterTest::OpenFrame,
     [](FailAfterTest& t) {
       FrameInfo info{};
       const VexoStatus status = t.frame.Lock(&info, VEXO_LOCK_READ);
       if (status == VEXO_STATUS_OK) {
         EXPECT_EQ(t.frame.Unlock(), VEXO_STATUS_OK);
       }
       return status;
     }},
};

class FailAfterCallsTest : public FailAfterTest, public ::testing::WithParamInterface<FailAfterCase> {};

TEST_P(FailAfterCallsTest, FirstCallsWorkThenEveryCallFails) {
  const FailAfterCase& c = GetParam();
  SetControls(std::string("target_size=320x180;render_fps=240;display_fps=240;fail=") + c.operation + ":-77@3");
  ASSERT_NO_FATAL_FAILURE((this->*c.open)());
  for (int call = 0; call < 3; ++call) {
    const VexoStatus status = c.call(*this);
    EXPECT_TRUE(status == VEXO_STATUS_OK || status == c.alsoWorks) << "call " << call << ": " << status;
  }
  for (int call = 3; call < 6; ++call) EXPECT_EQ(c.call(*this), -77) << "call " << call;

  // The count belongs to the object: a new one works again.
  ASSERT_NO_FATAL_FAILURE((this->*c.open)());
  const VexoStatus status = c.call(*this);
  EXPECT_TRUE(status == VEXO_STATUS_OK || status == c.alsoWorks) << "new object: " << status;
}

INSTANTIATE_TEST_SUITE_P(SoftvexoFailAfter, FailAfterCallsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace softvexo_test
