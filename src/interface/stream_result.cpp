#include "interface/stream_result.h"

namespace lumeno {

StreamResult MapStatus(int32_t status) {
  switch (status) {
    case 0: return STREAM_RESULT_OK;
    case -3: return STREAM_RESULT_AUDIO_DEVICE_GIVEN;
    case -4:
    case -5: return STREAM_RESULT_ARRAY_FULL;
    case -8: return STREAM_RESULT_UNSUPPORTED;
    case -9: return STREAM_RESULT_SDK_NOT_FOUND;
    case -15: return STREAM_RESULT_NO_URL;
    case -29: return STREAM_RESULT_LOG_FILE_FAILED;
    case -41: return STREAM_RESULT_PROCESS_NOT_FOUND;
    case -45: return STREAM_RESULT_INVALID_PARAMETERS;
    case -20001: return STREAM_RESULT_OUTPUT_NOT_OPENED;
    default: return STREAM_RESULT_FAILED;
  }
}

}  // namespace lumeno
