// A check of the video stream's parameter sets before they reach a muxer.
#pragma once

struct AVCodecParameters;

namespace lumeno {

// True when the H.264/HEVC parameter sets in `parameters` (its extradata)
// parse. Some muxers loop forever on malformed ones, so a stream whose sets
// do not parse must not be muxed. Other codecs pass unchecked.
bool ParameterSetsParse(const AVCodecParameters* parameters);

}  // namespace lumeno
