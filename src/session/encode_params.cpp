#include "session/encode_params.h"

#include <cstring>

namespace lumeno {

void FillEncodeParams(const SessionOptions& options, uint32_t inputFourcc, uint32_t inputWidth,
                      uint32_t inputHeight, const VexoRect& destination, VexoObject* core,
                      EncodeParams* params) {
  std::memset(params, 0, sizeof(*params));
  EncodeParams& p = *params;
  // Under a preset the SDK fills every field we leave 0.
  const bool preset = options.presetId != 0;
  auto orDefault = [preset](uint32_t value, uint32_t fallback) {
    return value != 0 || preset ? value : fallback;
  };
  p.codec = options.codec;
  p.bitrateKbps = orDefault(options.bitrateKbps, 6000);
  p.rateControl = orDefault(options.rateControl, VEXO_RATE_CONTROL_VBR);
  p.gopSize = orDefault(options.gopSize, 240);
  p.frameRate = orDefault(options.framesPerSecond, 30);
  p.presetId = options.presetId;
  p.inputFourcc = inputFourcc;
  p.inputWidth = inputWidth;
  p.inputHeight = inputHeight;
  p.destinationRect = destination;
  p.profile = orDefault(options.profile, VEXO_PROFILE_AVC_HIGH);
  p.lowPower = options.lowPower;
  p.colorRange = options.colorRange;
  p.core = core;
  p.temporalScalability = options.temporalScalability;
}

}  // namespace lumeno
