#include "output/parameter_sets.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/codec_par.h>
}

namespace lumeno {

bool ParameterSetsParse(const AVCodecParameters* parameters) {
  const char* filterName = nullptr;
  if (parameters->codec_id == AV_CODEC_ID_H264) filterName = "h264_metadata";
  else if (parameters->codec_id == AV_CODEC_ID_HEVC) filterName = "hevc_metadata";
  if (!filterName) return true;

  // The metadata filters parse the extradata completely when they start and
  // refuse what does not parse; with no options set they change nothing.
  const AVBitStreamFilter* filter = av_bsf_get_by_name(filterName);
  if (!filter) return true;  // a build without the filter: nothing to check with
  AVBSFContext* context = nullptr;
  if (av_bsf_alloc(filter, &context) < 0) return false;
  bool parsed = avcodec_parameters_copy(context->par_in, parameters) >= 0 && av_bsf_init(context) >= 0;
  av_bsf_free(&context);
  return parsed;
}

}  // namespace lumeno
