// Lumeno's own statuses.
//
// Almost every internal operation returns a signed 32-bit status: 0 for
// success, negative for a failure. The SDK's statuses (VEXO_STATUS_* in
// sdk/vexo_sdk.h) pass through unchanged, so Lumeno's own share the same
// space; three of them (-3, -5, -9) have the value of an SDK status with a
// related meaning on purpose. The values are printed in messages and mapped to the
// host's StreamResult codes (interface/stream_result.cpp, the only mapping),
// so they never change.
//
// A function that returns a status is marked [[nodiscard]]: a status that
// nobody looks at is a failure reported as success.
#pragma once

#include <cstdint>

namespace lumeno {

enum Status : int32_t {
  kStatusOk = 0,
  // A session failed without a status of its own; also a write of a raw
  // frame that failed.
  kStatusFailed = -1,
  // A required pointer argument was null.
  kStatusNullArgument = -2,
  // An audio device text was given together with system-audio capture.
  kStatusAudioDeviceGiven = -3,
  // A host's device array is full: more input devices than entries.
  kStatusArrayFull = -5,
  // Not found: the SDK library, an entry point, a display or a device.
  kStatusNotFound = -9,
  // The settings carry no URL.
  kStatusNoUrl = -15,
  // Audio capture or an audio device entry failed, the stream output object
  // cannot be created, or a task's wait or write failed.
  kStatusSetUpFailed = -16,
  // General failure: a thread or event was not created, no default audio
  // device, the stream output stopped or did not finish.
  kStatusGeneralFailure = -17,
  // The log file cannot be created.
  kStatusLogFileFailed = -29,
  // The SDK library is of a version this build does not support.
  kStatusWrongSdkVersion = -30,
  // No process, or more than one, carries the target's name; or no running
  // process has the target's ID.
  kStatusProcessNotFound = -41,
  // An invalid argument or command line.
  kStatusInvalidArgument = -45,
  // The stream output is in the wrong state for the call: not started yet,
  // stopped, or stopped on its own failure.
  kStatusOutputWrongState = -104,
  // The stream output cannot be opened (the server or file is unreachable).
  kStatusOutputNotOpened = -20001,
};

}  // namespace lumeno
