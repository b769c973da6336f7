/*
 * Measures capture and encoding with no output behind them: it turns a job into session options,
 * drives the SDK objects directly and returns counts, bytes, first and last timestamps and the
 * cost of the run. Setup runs from loading the SDK through capture and encoder initialisation to
 * the capture start. Each grabbed frame then goes to the encoder, and finished bitstreams are
 * drained before the next grab. The synthetic sources are chosen through a process-wide
 * environment variable, so runs must not overlap.
 */
#include "pipeline/encoder_alone.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "options/option_parser.h"
#include "sdk/vexo_sdk.h"
#include "sdk/vexo_utils.h"
#include "session/capture_params.h"
#include "session/encode_params.h"

namespace lumeno::bench {

namespace {

// Only negative statuses throw; zero and positive ones pass, so callers that care about a
// particular status test it before calling this.
void Check(const char* what, int32_t status) {
  if (status < 0) throw std::runtime_error(std::string("encoder alone: ") + what + " returned " + std::to_string(status));
}

// The session options of the command line that StartStreaming builds for
// this job (render target by process ID, async grabs, fixed rate, bit rate,
// preset); the URL only has to be present.
SessionOptions OptionsFor(const StreamJob& job) {
  std::vector<std::string> words = {"Lumeno.exe", "-enc_texture", "-n", "inf", "-rhs:keep",
                                    "-rt_capture", std::to_string(getpid()), "-mode", "2"};
  // A zero rate or bit rate leaves its options out; 60 fps adds "-frc 2 -fps 60".
  if (job.framesPerSecond) words.insert(words.end(), {"-frc", "2", "-fps", std::to_string(job.framesPerSecond)});
  if (job.bitrateKbps) words.insert(words.end(), {"-b", std::to_string(job.bitrateKbps)});
  words.insert(words.end(), {"-url", "unused.mp4", "-enc_preset_only", std::to_string(job.presetId)});
  std::vector<const char*> argv;
  // These pointers refer into the strings of words, which must not change until the parser has
  // returned.
  for (const std::string& w : words) argv.push_back(w.c_str());
  std::vector<SessionOptions> sessions;
  if (!ParseOptions(argv.data(), static_cast<int>(argv.size()), sessions) || sessions.size() != 1)
    throw std::runtime_error("encoder alone: the option parser refused the command line");
  return sessions.front();
}

}  // namespace

EncoderAloneResult RunEncoderAlone(const StreamJob& job) {
  const std::string controls =
      "video=synthetic;audio=synthetic;target_size=" + std::to_string(job.targetWidth) + "x" + std::to_string(job.targetHeight);
  // Set before the SDK is loaded, replacing any value already there; a 1280x720 job ends it with
  // target_size=1280x720.
  setenv("SOFTVEXO_CONTROLS", controls.c_str(), 1);
  SessionOptions options = OptionsFor(job);

  EncoderAloneResult result;
  Stopwatch watch;
  {
    // Declared before the smart pointers so that it is destroyed after them: the objects are
    // released while the SDK wrapper still exists.
    vexoUtils sdk;
    Check("Load", sdk.Load(""));
    vexo::SmartPtr<vexo::RtCapture> capture;
    vexo::SmartPtr<vexo::Core> core;
    vexo::SmartPtr<vexo::Encode> encoder;
    Check("CreateInstance(ICAPTURE)", sdk.CreateInstance(VEXO_IID_ICAPTURE, capture.Receive()));
    Check("CreateInstance(ICORE)", sdk.CreateInstance(VEXO_IID_ICORE, core.Receive()));
    Check("CreateInstance(IENCODE)", sdk.CreateInstance(VEXO_IID_IENCODE, encoder.Receive()));

    RenderTargetInfo target = {};
    target.processId = options.processId;
    Check("GetRenderTargetInfo", capture.GetRenderTargetInfo(&target));
    RenderTargetCaptureParams rt = {};
    FillRenderTargetParams(options, target, TakeFirstCrop(options), &rt);
    // Assigned after the fill, so these three values stand whatever the fill wrote.
    rt.core = core.Get();
    rt.mouseMode = VEXO_MOUSE_MODE_NONE;
    rt.grabMode = options.grabMode == 2 ? VEXO_RT_GRAB_MODE_ASYNC : VEXO_RT_GRAB_MODE_SYNC;
    Check("CaptureFrameInit", capture.CaptureFrameInit(&rt));
    EncodeParams params;
    const VexoRect destination = rt.destinationRect;
    FillEncodeParams(options, rt.outputFourcc, rt.outputWidth, rt.outputHeight, destination, core.Get(), &params);
    Check("EncodeFrameInit", encoder.EncodeFrameInit(&params));
    Check("CaptureStart", capture.CaptureStart());

    bool first = true;
    auto collect = [&] {
      for (;;) {
        vexo::SmartPtr<vexo::Bitstream> bitstream;
        const int32_t status = encoder.GetBitstream(bitstream.Receive());
        // The normal way out of the loop, tested before Check so that it ends the drain and not
        // the run.
        if (status == VEXO_STATUS_NOT_READY) return;
        Check("GetBitstream", status);
        void* data = nullptr;
        uint64_t size = 0;
        Check("GetData", bitstream.GetData(&data, &size));
        vexo::SmartPtr<vexo::Attributes> attributes;
        uint64_t pts = 0;
        if (bitstream.QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()) == VEXO_STATUS_OK)
          Check("GetUInt64(PRESENTATION_TIME)", attributes.GetUInt64(VEXO_ATTRIBUTE_PRESENTATION_TIME, &pts));
        // Timestamps count 90000 per second, so 180000 becomes 2.0 s.
        if (first) result.firstPts = pts / 90000.0;
        first = false;
        result.lastPts = pts / 90000.0;
        ++result.bitstreams;
        result.bytes += static_cast<int64_t>(size);
      }
    };

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                             std::chrono::duration<double>(job.seconds));
    while (std::chrono::steady_clock::now() < end) {
      vexo::SmartPtr<vexo::Frame> frame;
      const int32_t status = capture.GrabFrame(frame.Receive(), 30000);
      // Nothing to encode, so the frame is not counted and the deadline is tested again.
      if (status == VEXO_STATUS_NO_NEW_FRAME || status == VEXO_STATUS_TIMEOUT) continue;
      Check("GrabFrame", status);
      ++result.framesGrabbed;
      Check("EncodeFrame", encoder.EncodeFrame(frame.Get()));
      // Gives the frame back before the drain instead of at the end of the iteration.
      frame.Reset();
      collect();
    }
    Check("EndSequence", encoder.EndSequence());
    // Picks up bitstreams that become ready only after the end of the sequence; left out, they
    // would count as lost in the caller's grabbed minus bitstreams.
    collect();
    Check("CaptureStop", capture.CaptureStop());
    Check("CaptureFrameShutdown", capture.CaptureFrameShutdown());
  }
  // Read after the block has closed, so the measurement includes releasing the SDK objects.
  result.whole = watch.Elapsed();
  unsetenv("SOFTVEXO_CONTROLS");
  return result;
}

}  // namespace lumeno::bench
