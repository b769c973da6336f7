#include "session/capture_params.h"

namespace lumeno {
namespace {

uint32_t GivenFourcc(const SessionOptions& options) {
  const char* f = options.outFourcc;
  if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0) return 0;
  return VexoFourcc(f[0], f[1], f[2], f[3]);
}

// Fixed-rate capture asks for fps/1 as a fraction over 1000.
void FixedRate(const SessionOptions& options, uint32_t* numerator, uint32_t* denominator) {
  *numerator = 0;
  *denominator = 0;
  if (options.frcMode != VEXO_FRC_MODE_FIXED) return;
  *numerator = options.framesPerSecond * 1000;
  *denominator = 1000;
}

}  // namespace

VexoRect ToRect(const CropBox& box) { return VexoRect{box.x, box.y, box.width, box.height}; }

CropEntry TakeFirstCrop(SessionOptions& options) {
  if (options.crops.empty()) return CropEntry{};
  CropEntry first = options.crops.front();
  options.crops.erase(options.crops.begin());
  return first;
}

void FillRenderTargetParams(const SessionOptions& options, const RenderTargetInfo& target,
                            const CropEntry& frameZero, RenderTargetCaptureParams* params) {
  RenderTargetCaptureParams& p = *params;
  p.version = 2;
  p.reserved0 = 0;
  p.reserved1 = 0;
  const uint32_t fourcc = GivenFourcc(options);
  p.outputFourcc = fourcc != 0 ? fourcc : target.fourcc;
  p.outputWidth = options.allocWidth != 0 ? options.allocWidth : target.width;
  p.outputHeight = options.allocHeight != 0 ? options.allocHeight : target.height;
  p.sourceRect = frameZero.source.width != 0
                     ? ToRect(frameZero.source)
                     : VexoRect{0, 0, int32_t(target.width), int32_t(target.height)};
  p.destinationRect = frameZero.destination.width != 0
                          ? ToRect(frameZero.destination)
                          : VexoRect{0, 0, int32_t(p.outputWidth), int32_t(p.outputHeight)};
  p.frcMode = options.frcMode;
  if (options.frcMode == VEXO_FRC_MODE_FIXED && options.framesPerSecond != 0) {
    p.frameRateNumerator = options.framesPerSecond * 1000;
    p.frameRateDenominator = 1000;
  } else {
    p.frameRateNumerator = 0;
    p.frameRateDenominator = 0;
  }
  p.resizeHandling = options.resizeHandling;
}

void FillDesktopParams(const SessionOptions& options, VexoObject* display, const CropEntry& frameZero,
                       DesktopCaptureParams* params) {
  DesktopCaptureParams& p = *params;
  p.display = display;
  const uint32_t fourcc = GivenFourcc(options);
  p.outputFourcc = fourcc != 0 ? fourcc : VEXO_FOURCC_RGB4;
  if (options.syncTimeoutMs >= 0) {
    p.syncTimeoutEnable = 1;
    p.syncTimeoutMs = uint32_t(uint64_t(options.syncTimeoutMs) & 0xFFFFFFFFu);
  }
  if (options.optimizedSync) p.syncMode = VEXO_SYNC_MODE_OPTIMIZED;
  if (options.autoSwitchDesktop) p.autoDesktopSwitch = 1;
  if (options.allocWidth != 0 && options.allocHeight != 0) {
    p.allocWidth = options.allocWidth;
    p.allocHeight = options.allocHeight;
  }
  if (frameZero.destination.width != 0 && frameZero.destination.height != 0)
    p.destinationRect = ToRect(frameZero.destination);
  FixedRate(options, &p.frameRateNumerator, &p.frameRateDenominator);
  p.resizeHandling = options.resizeHandling;
}

}  // namespace lumeno
