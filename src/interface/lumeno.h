/*
 * Lumeno: stream a game or the desktop to an RTMP server or into a file.
 *
 * The library captures the frames that a game process renders (or a whole
 * display), has them encoded to H.264 by the Vexo SDK, optionally adds the
 * system's audio output as AAC, and sends the result to an RTMP server as
 * FLV, or writes it into an FLV or MP4 file.
 *
 * A host uses four functions:
 *
 *   StartStreaming    start a stream; returns once the first frame has been
 *                     captured or start-up has failed
 *   StopStreaming     stop the stream and wait for it to end
 *   GetCaptureStatus  whether a capture is running
 *   EnumAudioDevices  list the system's audio input devices
 *
 * One stream runs at a time. Once it has ended (after StopStreaming, after a
 * failed StartStreaming, or on its own after a failure) a new stream may be
 * started in the same process. Call StopStreaming before unloading the
 * library.
 *
 * Texts are null-terminated UTF-16 (LumenoChar). The records are packed and
 * have the same byte layout on every platform; the checks at the end of this
 * file hold the layout in place. This header is valid C11 and C++.
 */
#ifndef LUMENO_LUMENO_H
#define LUMENO_LUMENO_H

#include <stddef.h>
#include <stdint.h>

/* One UTF-16 code unit. wchar_t is 16 bits wide only on Windows; elsewhere
 * char16_t is, which C declares in <uchar.h>. */
#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t LumenoChar;
#elif defined(__cplusplus)
typedef char16_t LumenoChar;
#else
#include <uchar.h>
typedef char16_t LumenoChar;
#endif

#if defined(_WIN32)
#if defined(LUMENO_BUILDING_LIBRARY)
#define LUMENO_API __declspec(dllexport)
#else
#define LUMENO_API __declspec(dllimport)
#endif
#else
#define LUMENO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define LUMENO_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define LUMENO_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* Result of StartStreaming, StopStreaming and EnumAudioDevices. 1 and 2 are
 * never returned. */
typedef uint32_t StreamResult;

enum {
  /* Success. EnumAudioDevices: every input device was listed and at least
   * one entry was left over. */
  STREAM_RESULT_OK = 0,
  /* The SDK refused an operation as not supported (SDK status -8), for
   * example an encoder setting that the hardware lacks. */
  STREAM_RESULT_UNSUPPORTED = 3,
  /* Invalid parameters: a null settings pointer; a text of more than 259
   * units; processId 0 without processName (render-target capture); a
   * command line that the capture application rejects, e.g. a url whose
   * UTF-8 form needs more than 255 bytes or a displayNumber of 0; a
   * displayNumber beyond the system's displays; a setting that the SDK
   * refuses as out of its range (SDK status -3, -4 or -5), e.g. a width and
   * height of 1 or of 16384, or a framesPerSecond of 1000000.
   * EnumAudioDevices: a null array or a count of 0. */
  STREAM_RESULT_INVALID_PARAMETERS = 4,
  /* Any other failure: no start-up report within 60 s, a thread or event
   * that could not be created, audio capture that failed or found no default
   * audio output device, an unknown presetId, StartStreaming while a stream
   * (or an earlier stream's shutdown) is still running, StopStreaming whose
   * wait of 60 s for the stream ran out, an SDK status without a result of
   * its own. EnumAudioDevices: an SDK library of the wrong version, or a
   * device text longer than 255 units. */
  STREAM_RESULT_FAILED = 5,
  /* The process to capture is not running: no process has the ID processId
   * (or it has ended), or no running process, or more than one, has the
   * executable name processName. */
  STREAM_RESULT_PROCESS_NOT_FOUND = 6,
  /* A session's log file could not be created. */
  STREAM_RESULT_LOG_FILE_FAILED = 7,
  /* url is null or empty. */
  STREAM_RESULT_NO_URL = 8,
  /* audioDevice is not empty while captureAudio is set. */
  STREAM_RESULT_AUDIO_DEVICE_GIVEN = 9,
  /* The Vexo SDK library, or one of its entry points or objects, was not
   * found. StartStreaming: also an SDK library of the wrong version.
   * EnumAudioDevices: also when the system has no audio input device. */
  STREAM_RESULT_SDK_NOT_FOUND = 10,
  /* EnumAudioDevices only: all `count` entries were filled; more devices may
   * exist. */
  STREAM_RESULT_ARRAY_FULL = 11,
  /* The stream output (RTMP connection or file) could not be opened.
   * Windows: also an FFmpeg DLL of lumeno.dll's (avformat-59.dll,
   * avcodec-59.dll, avutil-57.dll, swresample-4.dll, avdevice-59.dll) that
   * could not be loaded from lumeno.dll's folder; a line on stderr names
   * it. */
  STREAM_RESULT_OUTPUT_NOT_OPENED = 12
};

#pragma pack(push, 1)

/* What to capture and where to send it. Zero-fill the record, then set what
 * you need: every field has a meaning for 0. The library copies the record
 * and its texts; they need to live only during the StartStreaming call. */
typedef struct StreamSettings {
  /* ID of the process whose rendered frames are captured.
   * 0: the process is chosen by processName. Ignored when captureDisplay is
   * set. */
  uint32_t processId;
  /* Executable file name of the process to capture (for example
   * u"game.exe"), compared ignoring case; exactly one running process must
   * have it. Used only when processId is 0 and captureDisplay is 0; then it
   * is required. Null: not given. */
  const LumenoChar* processName;
  /* Frames per second: frames are captured at this fixed rate, and the
   * encoder runs at it. 0: frames follow the game's own rate, and the
   * encoder's rate comes from the preset. */
  uint32_t framesPerSecond;
  /* Target video bit rate in kbit/s; values above 240000 count as 240000.
   * 0: chosen by the encoder preset. */
  uint32_t bitrateKbps;
  /* Encoder preset: 1 recording, 2 game streaming, 3 cloud gaming, 4 remote
   * desktop. Other values make the stream fail (result 5).
   * 0: 2, game streaming. */
  uint16_t presetId;
  /* Output size in pixels. Used only when width and height are both
   * non-zero: the picture is scaled into width x height (the encoder's
   * surfaces are rounded up to multiples of 16).
   * 0 (either of them): the size of the captured picture. */
  uint32_t width;
  uint32_t height;
  /* Non-zero: draw the mouse cursor into the picture. 0: no cursor. */
  uint32_t captureMouse;
  /* Required. Where the stream goes: an RTMP URL (rtmp://host/app/key), or
   * the path of a file, written as MP4 when the name ends in ".mp4" (in any
   * case) and as FLV otherwise. At most 255 bytes in UTF-8. Null or empty:
   * result 8. */
  const LumenoChar* url;
  /* Not used: audio always comes from the system's default output device.
   * Must be null or empty when captureAudio is set (result 9 otherwise). */
  const LumenoChar* audioDevice;
  /* Non-zero: capture the display displayNumber instead of a process.
   * 0: capture a process (processId, processName). */
  uint32_t captureDisplay;
  /* Display to capture when captureDisplay is set, counted from 1; 1 is the
   * primary display. 0 is refused (result 4). */
  uint32_t displayNumber;
  /* Non-zero: also capture what the default audio output device plays and
   * add it to the stream as AAC. 0: video only. */
  uint32_t captureAudio;
  /* Audio bit rate in bit/s; used only with captureAudio.
   * 0: 128000. */
  uint32_t audioBitrate;
} StreamSettings;

/* One audio input device, as EnumAudioDevices reports it. */
typedef struct AudioDeviceEntry {
  /* The device's display name, null-terminated, at most 255 units. */
  LumenoChar deviceString1[256];
  /* The device's system identifier, null-terminated, at most 255 units. */
  LumenoChar deviceString2[256];
  /* 1 when the device is active (present and enabled), else 0. */
  uint16_t deviceFlag7;
  /* 1 when the device is the system's default input device, else 0. */
  uint16_t isDefault;
} AudioDeviceEntry;

#pragma pack(pop)

/* Starts capturing, encoding and streaming as `settings` ask, and waits until
 * the first frame has been captured (STREAM_RESULT_OK; GetCaptureStatus is
 * then 1) or start-up has failed. It waits at most 60 s for start-up, and
 * after a failure up to 60 s more for the half-started stream to end: a
 * failed call leaves nothing running. The stream then runs on threads of the
 * library until StopStreaming, or until it fails (also when an RTMP server
 * takes no data for 10 s). An RTMP connect, with its handshake, that has not
 * finished after 10 s fails the start with STREAM_RESULT_OUTPUT_NOT_OPENED.
 * While a stream, or the shutdown of an earlier one, is still running, the
 * call returns STREAM_RESULT_FAILED and leaves it alone; so does a call with
 * null settings, which returns STREAM_RESULT_INVALID_PARAMETERS.
 * Windows: lumeno.dll loads FFmpeg on first use, here, from its own folder
 * (the process's DLL directory points there during the call and is put back
 * as it was before it returns), so the host needs no PATH entry for the
 * FFmpeg DLLs kept beside lumeno.dll. When one of them cannot be loaded,
 * nothing starts and the call returns STREAM_RESULT_OUTPUT_NOT_OPENED. */
LUMENO_API StreamResult StartStreaming(const StreamSettings* settings);

/* Stops the running stream and waits up to 60 s for it to end, its output
 * finished (an MP4 file is then complete). Every call waits, also one made
 * while another thread's StopStreaming waits, or while StartStreaming is
 * still starting the stream (which then ends). The stream ends within about
 * a second in every state: a capture still waiting for its first frame and
 * an RTMP server that is still being connected to are given up at once, and
 * the output has 0.75 s from the stop to send the rest of the stream and its
 * end (0.5 s while it hands on no data), after which the rest is dropped.
 * Returns STREAM_RESULT_OK when the stream finished cleanly, also when no
 * stream runs. Returns STREAM_RESULT_FAILED when the wait ran out (the
 * stream then ends on its own, and StartStreaming refuses until it has), and
 * when the stream that it stopped did not finish cleanly: it failed at the
 * stop or before it (on its own, GetCaptureStatus then 0), for example a
 * write, the file's last write or its close failed (a full disk, a server
 * gone or one that took no data for 10 s, the rest of the stream dropped at
 * the stop), or no frame reached the output; what was written before stays
 * playable (an MP4 or FLV file whose write failed is cut back to its last
 * complete fragment or tag). A stream that ended on its own is answered for by the first
 * StopStreaming after its end; later calls return STREAM_RESULT_OK. A start
 * that failed, also one that this call cut short, is answered for by
 * StartStreaming's result, not here. */
LUMENO_API StreamResult StopStreaming(void);

/* 1 from the first captured frame until the stream ends (stopped or
 * failed), else 0. */
LUMENO_API uint32_t GetCaptureStatus(void);

/* Fills up to `count` entries of `devices` with the system's audio input
 * devices, one per entry from entry 0; entries after the last device are
 * left untouched. Returns STREAM_RESULT_OK when every device was listed and
 * an entry was left over, STREAM_RESULT_ARRAY_FULL when all `count` entries
 * were filled (more devices may exist), STREAM_RESULT_SDK_NOT_FOUND when
 * there is no input device (or no SDK library), STREAM_RESULT_FAILED when a
 * device could not be described (its entry may then be partly written),
 * STREAM_RESULT_INVALID_PARAMETERS for a null array or a count of 0.
 * It may be called at any time, also while a stream runs. */
LUMENO_API StreamResult EnumAudioDevices(AudioDeviceEntry* devices, uint32_t count);

#ifdef __cplusplus
} /* extern "C" */
#endif

LUMENO_STATIC_ASSERT(sizeof(LumenoChar) == 2, "texts are UTF-16");
LUMENO_STATIC_ASSERT(sizeof(void*) == 8, "the records carry 64-bit pointers");

LUMENO_STATIC_ASSERT(sizeof(StreamSettings) == 66, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, processId) == 0, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, processName) == 4, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, framesPerSecond) == 12, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, bitrateKbps) == 16, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, presetId) == 20, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, width) == 22, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, height) == 26, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, captureMouse) == 30, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, url) == 34, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, audioDevice) == 42, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, captureDisplay) == 50, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, displayNumber) == 54, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, captureAudio) == 58, "StreamSettings layout");
LUMENO_STATIC_ASSERT(offsetof(StreamSettings, audioBitrate) == 62, "StreamSettings layout");

LUMENO_STATIC_ASSERT(sizeof(AudioDeviceEntry) == 1028, "AudioDeviceEntry layout");
LUMENO_STATIC_ASSERT(offsetof(AudioDeviceEntry, deviceString1) == 0, "AudioDeviceEntry layout");
LUMENO_STATIC_ASSERT(offsetof(AudioDeviceEntry, deviceString2) == 512, "AudioDeviceEntry layout");
LUMENO_STATIC_ASSERT(offsetof(AudioDeviceEntry, deviceFlag7) == 1024, "AudioDeviceEntry layout");
LUMENO_STATIC_ASSERT(offsetof(AudioDeviceEntry, isDefault) == 1026, "AudioDeviceEntry layout");

LUMENO_STATIC_ASSERT(sizeof(StreamResult) == 4, "StreamResult is 32 bits");

#endif /* LUMENO_LUMENO_H */
