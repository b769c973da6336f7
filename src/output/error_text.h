// The text of an FFmpeg error code, as the output's failure messages print it.
#pragma once

#include <cstddef>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace lumeno {

// FFmpeg's text for an error code, at most `capacity` - 1 bytes. The
// network errors that a C library without their texts leaves as "Error
// number N occurred" (MinGW's, whose av_strerror names no socket error),
// and the Windows socket errors that FFmpeg passes on as they are, get
// the texts that glibc gives them, so a failure reads the same on every
// system.
std::string ErrorText(int error, size_t capacity = AV_ERROR_MAX_STRING_SIZE);

}  // namespace lumeno
