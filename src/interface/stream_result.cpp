#include "interface/stream_result.h"

#include "base/status.h"
#include "sdk/vexo_sdk.h"

namespace lumeno {

StreamResult MapStatus(int32_t status) {
  switch (status) {
    case kStatusOk: return STREAM_RESULT_OK;
    case kStatusAudioDeviceGiven: return STREAM_RESULT_AUDIO_DEVICE_GIVEN;
    case VEXO_STATUS_OUT_OF_RANGE:
    case kStatusArrayFull: return STREAM_RESULT_ARRAY_FULL;
    case VEXO_STATUS_UNSUPPORTED: return STREAM_RESULT_UNSUPPORTED;
    case kStatusNotFound: return STREAM_RESULT_SDK_NOT_FOUND;
    case kStatusNoUrl: return STREAM_RESULT_NO_URL;
    case kStatusLogFileFailed: return STREAM_RESULT_LOG_FILE_FAILED;
    case kStatusProcessNotFound: return STREAM_RESULT_PROCESS_NOT_FOUND;
    case kStatusInvalidArgument: return STREAM_RESULT_INVALID_PARAMETERS;
    case kStatusOutputNotOpened: return STREAM_RESULT_OUTPUT_NOT_OPENED;
    default: return STREAM_RESULT_FAILED;
  }
}

}  // namespace lumeno
