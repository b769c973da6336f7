#include "output/ffmpeg_ptr.h"

namespace lumeno {

OutputContextPtr ShareOutputContext(AVFormatContext* context) {
  if (!context) return nullptr;
  return OutputContextPtr(context, [](AVFormatContext* owned) {
    // The output thread closes the I/O after the trailer; an output that
    // never got that far still has its file or connection open here.
    if (owned->oformat && !(owned->oformat->flags & AVFMT_NOFILE)) avio_closep(&owned->pb);
    avformat_free_context(owned);
  });
}

}  // namespace lumeno
