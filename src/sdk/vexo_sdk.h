// The Vexo capture-and-encode SDK's C interface as Lumeno uses it, and the
// typed holders and call wrappers through which Lumeno calls it.
//
// The SDK library exports two C entry points (vexoGetVersion and
// vexoCreateInstance). Every object it creates is a VexoObject: an opaque
// handle plus a table of C functions, each called with the handle first and
// returning a status. Entries 0..2 of every table are QueryInterface, AddRef
// and Release. softvexo (our software SDK) compiles against this same header.
//
// Where the SDK leaves a layout or an entry open, this header fixes one; such
// places are marked "(ours)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// ---------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------

extern "C" {

typedef int32_t VexoStatus;

struct VexoVersion {
  uint32_t major;
  uint16_t minor;
  uint16_t patch;
};

// 16-byte identifier in the usual GUID layout.
struct VexoGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// One entry of an object's function table. Entries are cast to their real
// signature, which always starts with the object's handle.
typedef void (*VexoProc)(void);

struct VexoObject {
  void* handle;
  const VexoProc* table;
};

typedef VexoStatus (*VexoGetVersionProc)(VexoVersion* version);
typedef VexoStatus (*VexoCreateInstanceProc)(VexoVersion version, const VexoGuid* iid, VexoObject** object);

}  // extern "C"

static_assert(sizeof(VexoVersion) == 8);
static_assert(sizeof(VexoGuid) == 16);
static_assert(sizeof(VexoObject*) == 8, "records carry objects as 64-bit values");

inline constexpr char kVexoGetVersionName[] = "vexoGetVersion";
inline constexpr char kVexoCreateInstanceName[] = "vexoCreateInstance";

constexpr bool operator==(const VexoGuid& a, const VexoGuid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Status values
// ---------------------------------------------------------------------------

inline constexpr VexoStatus VEXO_STATUS_OK = 0;
inline constexpr VexoStatus VEXO_STATUS_FAIL = -1;                 // (ours)
inline constexpr VexoStatus VEXO_STATUS_NULL_POINTER = -2;         // (ours)
inline constexpr VexoStatus VEXO_STATUS_INVALID_ARGUMENT = -3;     // (ours)
inline constexpr VexoStatus VEXO_STATUS_OUT_OF_RANGE = -4;         // (ours)
inline constexpr VexoStatus VEXO_STATUS_BUFFER_TOO_SMALL = -5;     // array too small, count set
inline constexpr VexoStatus VEXO_STATUS_OUT_OF_MEMORY = -6;        // (ours)
inline constexpr VexoStatus VEXO_STATUS_NOT_INITIALIZED = -7;      // (ours)
inline constexpr VexoStatus VEXO_STATUS_UNSUPPORTED = -8;          // (ours)
inline constexpr VexoStatus VEXO_STATUS_NOT_FOUND = -9;            // nothing at this index
inline constexpr VexoStatus VEXO_STATUS_NOT_READY = -10;           // nothing ready yet
inline constexpr VexoStatus VEXO_STATUS_TIMEOUT = -11;             // no frame within the time-out
inline constexpr VexoStatus VEXO_STATUS_ALREADY_INITIALIZED = -12; // (ours)
inline constexpr VexoStatus VEXO_STATUS_WRONG_STATE = -13;         // (ours) call out of order
inline constexpr VexoStatus VEXO_STATUS_NO_NEW_FRAME = -27;        // no new frame within the time-out
inline constexpr VexoStatus VEXO_STATUS_RESOLUTION_CHANGED = -43;  // render target resized
inline constexpr VexoStatus VEXO_STATUS_NO_PACKET = -105;          // no audio packet yet

// ---------------------------------------------------------------------------
// Constants of the parameter records
// ---------------------------------------------------------------------------

constexpr uint32_t VexoFourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
// Memory order of the pixel bytes: BGR4 is B,G,R,A; RGB4 is R,G,B,A;
// NV12 is a luma plane followed by an interleaved U,V plane of half height.
inline constexpr uint32_t VEXO_FOURCC_BGR4 = VexoFourcc('B', 'G', 'R', '4');
inline constexpr uint32_t VEXO_FOURCC_RGB4 = VexoFourcc('R', 'G', 'B', '4');
inline constexpr uint32_t VEXO_FOURCC_NV12 = VexoFourcc('N', 'V', '1', '2');

inline constexpr uint32_t VEXO_CODEC_AVC = 1;
inline constexpr uint32_t VEXO_CODEC_HEVC = 2;

inline constexpr uint32_t VEXO_RATE_CONTROL_CBR = 1;
inline constexpr uint32_t VEXO_RATE_CONTROL_VBR = 2;
inline constexpr uint32_t VEXO_RATE_CONTROL_CQP = 3;

inline constexpr uint32_t VEXO_PRESET_RECORDING = 1;
inline constexpr uint32_t VEXO_PRESET_GAME_STREAMING = 2;
inline constexpr uint32_t VEXO_PRESET_CLOUD_GAMING = 3;
inline constexpr uint32_t VEXO_PRESET_REMOTE_DESKTOP = 4;

inline constexpr uint32_t VEXO_PROFILE_AVC_BASELINE = 66;
inline constexpr uint32_t VEXO_PROFILE_AVC_MAIN = 77;
inline constexpr uint32_t VEXO_PROFILE_AVC_HIGH = 100;
inline constexpr uint32_t VEXO_PROFILE_AVC_CONSTRAINED_BASELINE = 578;
inline constexpr uint32_t VEXO_PROFILE_AVC_CONSTRAINED_HIGH = 12388;

inline constexpr uint32_t VEXO_RT_GRAB_MODE_SYNC = 0;
inline constexpr uint32_t VEXO_RT_GRAB_MODE_ASYNC = 2;

inline constexpr uint32_t VEXO_MOUSE_MODE_NONE = 1;
inline constexpr uint32_t VEXO_MOUSE_MODE_BLEND = 2;

inline constexpr uint32_t VEXO_FRC_MODE_NONE = 1;
inline constexpr uint32_t VEXO_FRC_MODE_FIXED = 2;

inline constexpr uint32_t VEXO_RESIZE_HANDLING_RESET = 1;
inline constexpr uint32_t VEXO_RESIZE_HANDLING_KEEP = 2;
inline constexpr uint32_t VEXO_RESIZE_HANDLING_UPSCALE = 3;

inline constexpr uint32_t VEXO_SYNC_MODE_OPTIMIZED = 3;

inline constexpr uint32_t VEXO_DEVICE_KIND_AUDIO_OUTPUT = 1;
inline constexpr uint32_t VEXO_DEVICE_KIND_AUDIO_INPUT = 2;

// FrameService::Lock flags (ours): 1 = read access.
inline constexpr uint32_t VEXO_LOCK_READ = 1;

// ---------------------------------------------------------------------------
// Parameter records
// ---------------------------------------------------------------------------

extern "C" {

#pragma pack(push, 4)

struct VexoRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct RenderTargetInfo {
  uint32_t processId;  // in
  uint32_t reserved;
  uint64_t adapterId;
  uint32_t fourcc;
  uint32_t width;
  uint32_t height;
};

struct RenderTargetCaptureParams {
  uint32_t version;  // 2
  uint32_t reserved0;
  uint32_t reserved1;
  uint32_t outputFourcc;
  uint32_t outputWidth;
  uint32_t outputHeight;
  VexoRect sourceRect;
  VexoRect destinationRect;
  uint32_t frcMode;
  uint32_t frameRateNumerator;
  uint32_t frameRateDenominator;
  uint32_t resizeHandling;
  uint32_t grabMode;
  VexoObject* core;
  uint32_t mouseMode;
};

struct DesktopCaptureParams {
  VexoObject* display;
  VexoRect sourceRect;
  uint32_t outputFourcc;
  uint32_t allocWidth;
  uint32_t allocHeight;
  VexoRect destinationRect;
  VexoObject* core;  // directly after destinationRect: 4-byte packing
  uint32_t mouseMode;
  uint32_t syncMode;
  uint32_t frameRateNumerator;
  uint32_t frameRateDenominator;
  uint32_t syncTimeoutEnable;
  uint32_t syncTimeoutMs;
  uint32_t autoDesktopSwitch;
  uint32_t resizeHandling;
};

#pragma pack(pop)

#pragma pack(push, 1)

// Offsets 0..11, 26..33, 38..41, 58..93, 134..145 and 178..181 are the SDK's;
// the fields marked (ours) sit in the gaps between them.
struct EncodeParams {
  uint32_t codec;             // 0
  uint32_t bitrateKbps;       // 4
  uint32_t rateControl;       // 8
  uint32_t maxBitrateKbps;    // 12 (ours) VBR peak, 0 = chosen by the SDK
  uint32_t vbvBufferKbits;    // 16 (ours) 0 = chosen by the SDK
  uint8_t qpI;                // 20 (ours) CQP quantiser of I frames, 0 = chosen
  uint8_t qpP;                // 21 (ours)
  uint8_t qpB;                // 22 (ours)
  uint8_t minQp;              // 23 (ours)
  uint8_t maxQp;              // 24 (ours)
  uint8_t reserved25;         // 25
  uint32_t gopSize;           // 26 (65535 = no periodic key frames)
  uint32_t frameRate;         // 30
  uint32_t bFrames;           // 34 (ours) 0 = chosen by the preset
  uint32_t presetId;          // 38
  uint32_t level;             // 42 (ours) 0 = automatic
  uint32_t slices;            // 46 (ours) 0 = automatic
  uint32_t refFrames;         // 50 (ours) 0 = automatic
  uint32_t reserved54;        // 54
  uint32_t inputFourcc;       // 58
  uint32_t inputWidth;        // 62
  uint32_t inputHeight;       // 66
  VexoRect destinationRect;   // 70
  uint32_t profile;           // 86
  uint32_t lowPower;          // 90
  uint8_t reserved94[40];     // 94
  uint32_t colorRange;        // 134 (1 full 0_255, 2 limited 16_235)
  VexoObject* core;           // 138
  uint8_t reserved146[32];    // 146
  uint32_t temporalScalability;  // 178
  uint8_t reserved182[16];    // 182
};

#pragma pack(pop)

// Filled by FrameService::Lock.
struct FrameInfo {
  uint32_t fourcc;       // 0
  uint32_t width;        // 4
  uint32_t height;       // 8
  uint32_t cropWidth;    // 12
  uint32_t cropHeight;   // 16
  uint32_t pitch;        // 20 bytes per row of every plane
  uint8_t* plane0;       // 24 BGR4 pixels, or NV12 luma
  uint8_t* plane1;       // 32 NV12 chroma
  uint8_t* rgb4;         // 40 RGB4 pixels
  int64_t timestamp;     // 48 (ours) capture time, 90 kHz clock
  uint64_t frameIndex;   // 56 (ours) the source's frame number
  uint8_t reserved64[48];
};

struct StatisticValues {
  int64_t count;
  double minimum;
  double maximum;
  double average;
  double frequency;
};

}  // extern "C"

static_assert(sizeof(VexoRect) == 16);
static_assert(sizeof(RenderTargetInfo) == 28);
static_assert(offsetof(RenderTargetInfo, adapterId) == 8);
static_assert(offsetof(RenderTargetInfo, fourcc) == 16);
static_assert(offsetof(RenderTargetInfo, height) == 24);
static_assert(sizeof(RenderTargetCaptureParams) == 88);
static_assert(offsetof(RenderTargetCaptureParams, sourceRect) == 24);
static_assert(offsetof(RenderTargetCaptureParams, destinationRect) == 40);
static_assert(offsetof(RenderTargetCaptureParams, frcMode) == 56);
static_assert(offsetof(RenderTargetCaptureParams, grabMode) == 72);
static_assert(offsetof(RenderTargetCaptureParams, core) == 76);
static_assert(offsetof(RenderTargetCaptureParams, mouseMode) == 84);
static_assert(sizeof(DesktopCaptureParams) == 92);
static_assert(offsetof(DesktopCaptureParams, sourceRect) == 8);
static_assert(offsetof(DesktopCaptureParams, outputFourcc) == 24);
static_assert(offsetof(DesktopCaptureParams, destinationRect) == 36);
static_assert(offsetof(DesktopCaptureParams, core) == 52);
static_assert(offsetof(DesktopCaptureParams, mouseMode) == 60);
static_assert(offsetof(DesktopCaptureParams, resizeHandling) == 88);
static_assert(sizeof(EncodeParams) == 198);
static_assert(offsetof(EncodeParams, codec) == 0);
static_assert(offsetof(EncodeParams, bitrateKbps) == 4);
static_assert(offsetof(EncodeParams, rateControl) == 8);
static_assert(offsetof(EncodeParams, gopSize) == 26);
static_assert(offsetof(EncodeParams, frameRate) == 30);
static_assert(offsetof(EncodeParams, presetId) == 38);
static_assert(offsetof(EncodeParams, inputFourcc) == 58);
static_assert(offsetof(EncodeParams, inputWidth) == 62);
static_assert(offsetof(EncodeParams, inputHeight) == 66);
static_assert(offsetof(EncodeParams, destinationRect) == 70);
static_assert(offsetof(EncodeParams, profile) == 86);
static_assert(offsetof(EncodeParams, lowPower) == 90);
static_assert(offsetof(EncodeParams, colorRange) == 134);
static_assert(offsetof(EncodeParams, core) == 138);
static_assert(offsetof(EncodeParams, temporalScalability) == 178);
static_assert(sizeof(FrameInfo) == 112);
static_assert(offsetof(FrameInfo, pitch) == 20);
static_assert(offsetof(FrameInfo, plane0) == 24);
static_assert(offsetof(FrameInfo, plane1) == 32);
static_assert(offsetof(FrameInfo, rgb4) == 40);
static_assert(sizeof(StatisticValues) == 40);

// ---------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------

inline constexpr VexoGuid VEXO_IID_ICAPTURE = {0x62930201, 0xAD25, 0x5E47, {0xA3, 0x4E, 0x35, 0xF3, 0xF5, 0x42, 0x17, 0xA6}};
inline constexpr VexoGuid VEXO_IID_IDTCAPTURE = {0x62A00201, 0xAD25, 0x5E47, {0xA3, 0x4E, 0x35, 0xF3, 0xF5, 0x42, 0x17, 0xA6}};
inline constexpr VexoGuid VEXO_IID_IENCODE = {0x62970201, 0xAD25, 0x5E47, {0xA3, 0x4E, 0x35, 0xF3, 0xF5, 0x42, 0x17, 0xA6}};
inline constexpr VexoGuid VEXO_IID_ICORE = {0xAA7B4421, 0x45EB, 0xA1B1, {0xBC, 0x4E, 0xAC, 0xB3, 0x3C, 0xD1, 0xD6, 0x06}};
inline constexpr VexoGuid VEXO_IID_DISPLAY_ENUMERATOR = {0x4B743422, 0x1145, 0xED4C, {0x85, 0xAF, 0x1D, 0x3F, 0x40, 0xAE, 0xD8, 0x87}};
inline constexpr VexoGuid VEXO_IID_DEVICE_ENUMERATOR = {0x4085BEB6, 0x7661, 0x4716, {0xB6, 0x3F, 0xAC, 0x68, 0x51, 0x35, 0xD0, 0x3A}};
inline constexpr VexoGuid VEXO_IID_IATTRIBUTES = {0x02F9E510, 0x3EE3, 0x8848, {0x92, 0x1E, 0x78, 0xDD, 0x91, 0xEE, 0x39, 0x89}};
inline constexpr VexoGuid VEXO_IID_MEMORY_BUFFER = {0x176433CE, 0x79B8, 0x2A48, {0x9E, 0x35, 0x5C, 0x52, 0xC9, 0xDC, 0xBA, 0x32}};
inline constexpr VexoGuid VEXO_IID_STATISTIC = {0xE37CBC20, 0x7A86, 0x5749, {0xA3, 0x18, 0xEE, 0xD7, 0xC6, 0x44, 0xC5, 0x5F}};

// Attribute keys.
//
// One clock serves every time the SDK gives: the performance counter. A
// bitstream's presentation and decoding times count it at 90 kHz (counter
// * 90000 / frequency); an audio capture's source timestamp and an audio
// packet's presentation time (the capture instant of its first sample) are
// counter ticks.
inline constexpr VexoGuid VEXO_ATTRIBUTE_PRESENTATION_TIME = {0xB84FAD17, 0x53DA, 0x7048, {0xB0, 0xFD, 0xF8, 0x2D, 0xBD, 0x6C, 0x2F, 0xC5}};
inline constexpr VexoGuid VEXO_ATTRIBUTE_DECODING_TIME = {0x358C89A5, 0x282C, 0xB045, {0xA1, 0xA5, 0xA1, 0x08, 0x90, 0xA6, 0x6A, 0xCA}};
inline constexpr VexoGuid VEXO_ATTRIBUTE_AVERAGE_QP = {0xD8C326EE, 0xC2EF, 0x5643, {0xA3, 0x3B, 0x42, 0x19, 0x3C, 0x86, 0x85, 0x91}};
inline constexpr VexoGuid VEXO_ATTRIBUTE_SAMPLE_RATE = {0x87304CF8, 0xCA26, 0x264C, {0x9C, 0xBA, 0x5E, 0x66, 0xCD, 0x15, 0x78, 0x25}};
inline constexpr VexoGuid VEXO_ATTRIBUTE_CHANNEL_COUNT = {0xC716710C, 0x272D, 0xE94E, {0xA4, 0x2C, 0x1B, 0x72, 0xBE, 0xA8, 0xD1, 0x5A}};
// On an audio capture, the same key as a bitstream's presentation time gives
// the source's start time in performance-counter ticks.
inline constexpr VexoGuid VEXO_ATTRIBUTE_SOURCE_TIMESTAMP = VEXO_ATTRIBUTE_PRESENTATION_TIME;

// Statistic types.
namespace VEXO_STATISTIC_TYPE {
inline constexpr VexoGuid TOTAL_CAPTURE = {0xC3A522CB, 0x9413, 0x0C4B, {0xB4, 0xF0, 0x97, 0xE5, 0x7A, 0x07, 0xD5, 0xB3}};
inline constexpr VexoGuid WAIT_FOR_RENDER = {0xCD70F0E5, 0x5A5B, 0x784C, {0x80, 0x21, 0x41, 0xCF, 0x85, 0x98, 0x1C, 0xD4}};
inline constexpr VexoGuid PROCESSING = {0x547F4145, 0x6D11, 0x3A46, {0x8B, 0xF1, 0x11, 0x53, 0xF7, 0x35, 0x60, 0x38}};
inline constexpr VexoGuid TOTAL_ENCODE = {0x1147C023, 0x1BF4, 0xDD42, {0x97, 0x4A, 0x22, 0x0D, 0xDF, 0xE8, 0xD3, 0xDD}};
inline constexpr VexoGuid GAME_RENDER = {0x4F913A55, 0x371D, 0xA74B, {0xAA, 0xBF, 0xC8, 0x5A, 0x29, 0x7B, 0x66, 0x1D}};
inline constexpr VexoGuid MOUSE_UPDATE_ONLY_RENDER = {0x29BC9A72, 0x59C8, 0x9E40, {0x8B, 0x0C, 0xB6, 0x08, 0x44, 0xD5, 0x41, 0x2A}};
inline constexpr VexoGuid FRC_GRAB_FRAME = {0x244EB94E, 0x6722, 0x8E4D, {0x96, 0xB1, 0x12, 0xE4, 0xBE, 0x35, 0x69, 0x45}};
inline constexpr VexoGuid FRC_SKIP_FRAME = {0x36D67F7D, 0xAEDE, 0xCF41, {0x81, 0xC8, 0xE9, 0x30, 0xD4, 0x40, 0xE9, 0x18}};
inline constexpr VexoGuid FRC_DUB_FRAME = {0x97CFA143, 0x6E29, 0x8344, {0xB3, 0xA8, 0xD1, 0x3A, 0xEC, 0x1A, 0x2B, 0x34}};
inline constexpr VexoGuid ONLY_ENCODE_OPERATION = {0xAC26E6C0, 0x1305, 0xC24C, {0x9F, 0x1F, 0xBA, 0x24, 0xB9, 0x55, 0x03, 0xC0}};
inline constexpr VexoGuid AUDIO_CAPTURE_GRAB = {0x4A844BE8, 0xA581, 0xD04A, {0x85, 0x0F, 0x3D, 0xE6, 0xB2, 0xC0, 0x4B, 0xFA}};
inline constexpr VexoGuid FIRST_CHUNK_ENCODING = {0x728175D7, 0xFAB8, 0xCC49, {0xB5, 0x66, 0x89, 0x19, 0xEB, 0x3B, 0x17, 0xD5}};
inline constexpr VexoGuid SYNC_WAITING = {0xD99A1598, 0x5104, 0x4F4E, {0xB4, 0xEF, 0x53, 0xC8, 0x23, 0xD7, 0x67, 0x06}};
inline constexpr VexoGuid RESET = {0xE596ED60, 0x7504, 0xAF46, {0xB9, 0x6A, 0xB9, 0x79, 0x9E, 0x3F, 0xA6, 0x22}};
}  // namespace VEXO_STATISTIC_TYPE

// ---------------------------------------------------------------------------
// Holders and call wrappers
// ---------------------------------------------------------------------------
//
// Services, in the order of their table entries (entries 0..2 are Unknown's
// in every table). A service's own entries continue its base's numbering.
// Texts that the SDK hands out are UTF-8 and stay owned by the object.

namespace vexo {

using Object = ::VexoObject;
using Guid = ::VexoGuid;
using Status = ::VexoStatus;

// The version Lumeno is built for, passed to every vexoCreateInstance.
inline constexpr VexoVersion RuntimeVersion = {0, 37, 1};

struct UnknownService { using Base = void; static constexpr size_t kEntries = 3; };
struct CaptureSourceService { using Base = UnknownService; static constexpr size_t kEntries = 4; };
struct PacketService { using Base = UnknownService; static constexpr size_t kEntries = 3; };

struct AttributesService { using Base = UnknownService; static constexpr size_t kEntries = 25; };
struct AudioDeviceService { using Base = CaptureSourceService; static constexpr size_t kEntries = 8; };
struct BitstreamService { using Base = UnknownService; static constexpr size_t kEntries = 6; };
struct CaptureService { using Base = UnknownService; static constexpr size_t kEntries = 6; };
struct CoreService { using Base = UnknownService; static constexpr size_t kEntries = 7; };
struct DeviceEnumeratorService { using Base = UnknownService; static constexpr size_t kEntries = 4; };
struct DisplayService { using Base = CaptureSourceService; static constexpr size_t kEntries = 4; };
struct DisplayEnumeratorService { using Base = UnknownService; static constexpr size_t kEntries = 5; };
struct DtCaptureService { using Base = UnknownService; static constexpr size_t kEntries = 9; };
struct EncodeService { using Base = UnknownService; static constexpr size_t kEntries = 9; };
struct FrameService { using Base = PacketService; static constexpr size_t kEntries = 7; };
struct MemoryBufferService { using Base = UnknownService; static constexpr size_t kEntries = 6; };
struct RtCaptureService { using Base = UnknownService; static constexpr size_t kEntries = 11; };
struct StatisticService { using Base = UnknownService; static constexpr size_t kEntries = 6; };

namespace detail {
// Calls entry `entry` of the object's table with the handle first. The
// argument types are those of the wrapper method, so they match the entry.
template <class... Args>
[[nodiscard]] inline Status Invoke(Object* object, size_t entry, Args... args) {
  using Entry = Status (*)(void*, Args...);
  return reinterpret_cast<Entry>(object->table[entry])(object->handle, args...);
}
}  // namespace detail

// Binding<Service, Base>: the methods of one service; entry n of the service
// is the method numbered n. Each binding derives from its base's binding.
template <class Service, class Base = typename Service::Base>
class Binding;

template <>
class Binding<UnknownService, void> {
 public:
  Object* Get() const { return object_; }

  // The identifier is copied; the entry gets a pointer to the copy.
  [[nodiscard]] Status QueryInterface(Guid iid, Object** out) const { return Call(0, static_cast<const Guid*>(&iid), out); }
  // Reference counting: the status carries nothing a caller can act on (a
  // release is the end of the caller's use), so these two may be ignored.
  Status AddRef() const { return Call(1); }
  Status Release() const { return Call(2); }

 protected:
  template <class... Args>
  [[nodiscard]] Status Call(size_t entry, Args... args) const { return detail::Invoke(object_, entry, args...); }
  Object* object_ = nullptr;
};

template <>
class Binding<CaptureSourceService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status CreateCapture(Object** capture) const { return Call(3, capture); }
};

template <>
class Binding<PacketService, UnknownService> : public Binding<UnknownService> {};

template <>
class Binding<AttributesService, UnknownService> : public Binding<UnknownService> {
 public:
  // Every key is copied; the entry gets a pointer to the copy.
  [[nodiscard]] Status GetUInt64(Guid key, uint64_t* value) const { return Call(3, K(key), value); }
  [[nodiscard]] Status GetInt64(Guid key, int64_t* value) const { return Call(4, K(key), value); }
  [[nodiscard]] Status SetUInt64(Guid key, uint64_t value) const { return Call(5, K(key), value); }
  [[nodiscard]] Status GetBlob(Guid key, void* buffer, uint32_t capacity, uint32_t* size) const { return Call(6, K(key), buffer, capacity, size); }
  [[nodiscard]] Status SetInt64(Guid key, int64_t value) const { return Call(7, K(key), value); }
  [[nodiscard]] Status GetDouble(Guid key, double* value) const { return Call(8, K(key), value); }
  [[nodiscard]] Status SetDouble(Guid key, double value) const { return Call(9, K(key), value); }
  [[nodiscard]] Status GetUInt32(Guid key, uint32_t* value) const { return Call(10, K(key), value); }
  [[nodiscard]] Status SetUInt32(Guid key, uint32_t value) const { return Call(11, K(key), value); }
  [[nodiscard]] Status GetInt32(Guid key, int32_t* value) const { return Call(12, K(key), value); }
  [[nodiscard]] Status SetInt32(Guid key, int32_t value) const { return Call(13, K(key), value); }
  [[nodiscard]] Status GetBool(Guid key, bool* value) const { return Call(14, K(key), value); }
  [[nodiscard]] Status SetBool(Guid key, bool value) const { return Call(15, K(key), value); }
  [[nodiscard]] Status GetGuid(Guid key, Guid* value) const { return Call(16, K(key), value); }
  [[nodiscard]] Status SetGuid(Guid key, const Guid* value) const { return Call(17, K(key), value); }
  [[nodiscard]] Status GetStringLength(Guid key, uint32_t* length) const { return Call(18, K(key), length); }
  [[nodiscard]] Status GetString(Guid key, char* buffer, uint32_t capacity) const { return Call(19, K(key), buffer, capacity); }
  [[nodiscard]] Status SetString(Guid key, const char* value) const { return Call(20, K(key), value); }
  [[nodiscard]] Status HasKey(Guid key, bool* present) const { return Call(21, K(key), present); }
  [[nodiscard]] Status DeleteKey(Guid key) const { return Call(22, K(key)); }
  [[nodiscard]] Status SetBlob(Guid key, const void* data, uint32_t size, uint32_t flags) const { return Call(23, K(key), data, size, flags); }
  [[nodiscard]] Status GetBlobSize(Guid key, uint32_t* size) const { return Call(24, K(key), size); }

 private:
  static const Guid* K(const Guid& key) { return &key; }
};

template <>
class Binding<AudioDeviceService, CaptureSourceService> : public Binding<CaptureSourceService> {
 public:
  // The texts are null-terminated UTF-16 (the SDK's wchar_t on Windows),
  // owned by the device and valid while it lives.
  [[nodiscard]] Status GetName(const char16_t** text) const { return Call(4, text); }
  [[nodiscard]] Status GetId(const char16_t** text) const { return Call(5, text); }
  [[nodiscard]] Status IsDefault(bool* isDefault) const { return Call(6, isDefault); }
  [[nodiscard]] Status IsActive(bool* active) const { return Call(7, active); }
};

template <>
class Binding<BitstreamService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status GetData(void** data, uint64_t* size) const { return Call(3, data, size); }
  [[nodiscard]] Status IsKeyFrame(bool* key) const { return Call(4, key); }        // (ours)
  [[nodiscard]] Status GetFrameIndex(uint64_t* index) const { return Call(5, index); }  // (ours)
};

template <>
class Binding<CaptureService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status Start() const { return Call(3); }
  [[nodiscard]] Status Stop() const { return Call(4); }
  // Waits up to `timeoutMs` for a packet (ours: the second argument).
  [[nodiscard]] Status ReadPacket(Object** packet, uint32_t timeoutMs) const { return Call(5, packet, timeoutMs); }
};

template <>
class Binding<CoreService, UnknownService> : public Binding<UnknownService> {
 public:
  // (ours) none of these is needed by Lumeno.
  [[nodiscard]] Status GetAdapterId(uint64_t* adapterId) const { return Call(3, adapterId); }
  // UTF-16, owned by the core object, like the devices' texts.
  [[nodiscard]] Status GetAdapterName(const char16_t** name) const { return Call(4, name); }
  [[nodiscard]] Status SetOption(uint32_t option, uint64_t value) const { return Call(5, option, value); }
  [[nodiscard]] Status GetOption(uint32_t option, uint64_t* value) const { return Call(6, option, value); }
};

template <>
class Binding<DeviceEnumeratorService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status EnumDevices(uint32_t kind, uint32_t index, Object** device) const { return Call(3, kind, index, device); }
};

template <>
class Binding<DisplayService, CaptureSourceService> : public Binding<CaptureSourceService> {};

template <>
class Binding<DisplayEnumeratorService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status GetDisplayBySequence(uint32_t number, Object** display) const { return Call(3, number, display); }
  [[nodiscard]] Status GetDisplayById(uint32_t id, Object** display) const { return Call(4, id, display); }
};

template <>
class Binding<DtCaptureService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status CaptureFrameInit(const DesktopCaptureParams* params) const { return Call(3, params); }
  [[nodiscard]] Status CaptureFrameReset(const DesktopCaptureParams* params) const { return Call(4, params); }
  [[nodiscard]] Status GrabFrame(Object** frame, uint32_t timeoutMs) const { return Call(5, frame, timeoutMs); }
  [[nodiscard]] Status CaptureFrameShutdown() const { return Call(6); }
  [[nodiscard]] Status GetFrameRate(uint32_t* numerator, uint32_t* denominator) const { return Call(7, numerator, denominator); }  // (ours)
  [[nodiscard]] Status GetCaptureParams(DesktopCaptureParams* params) const { return Call(8, params); }
};

template <>
class Binding<EncodeService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status EncodeFrameInit(const EncodeParams* params) const { return Call(3, params); }
  [[nodiscard]] Status EncodeFrame(Object* frame) const { return Call(4, frame); }
  [[nodiscard]] Status GetBitstream(Object** bitstream) const { return Call(5, bitstream); }
  [[nodiscard]] Status EndSequence() const { return Call(6); }
  [[nodiscard]] Status EncodeFrameShutdown() const { return Call(7); }  // (ours)
  [[nodiscard]] Status GetEncodeParams(EncodeParams* params) const { return Call(8, params); }
};

template <>
class Binding<FrameService, PacketService> : public Binding<PacketService> {
 public:
  [[nodiscard]] Status Lock(FrameInfo* info, uint32_t flags) const { return Call(3, info, flags); }
  [[nodiscard]] Status Unlock() const { return Call(4); }
  [[nodiscard]] Status GetTimestamp(int64_t* timestamp) const { return Call(5, timestamp); }  // (ours) 90 kHz
  [[nodiscard]] Status GetFrameIndex(uint64_t* index) const { return Call(6, index); }        // (ours)
};

template <>
class Binding<MemoryBufferService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status Lock(void** data, uint32_t* size) const { return Call(3, data, size); }
  [[nodiscard]] Status Unlock() const { return Call(4); }
  [[nodiscard]] Status GetSize(uint32_t* size) const { return Call(5, size); }  // (ours)
};

template <>
class Binding<RtCaptureService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status GetRenderTargetInfo(RenderTargetInfo* info) const { return Call(3, info); }
  [[nodiscard]] Status CaptureFrameInit(const RenderTargetCaptureParams* params) const { return Call(4, params); }
  [[nodiscard]] Status CaptureFrameReset(const RenderTargetCaptureParams* params) const { return Call(5, params); }
  [[nodiscard]] Status CaptureStart() const { return Call(6); }
  [[nodiscard]] Status CaptureStop() const { return Call(7); }
  [[nodiscard]] Status GrabFrame(Object** frame, uint32_t timeoutMs) const { return Call(8, frame, timeoutMs); }
  [[nodiscard]] Status CaptureFrameShutdown() const { return Call(9); }
  [[nodiscard]] Status GetCaptureParams(RenderTargetCaptureParams* params) const { return Call(10, params); }  // (ours)
};

template <>
class Binding<StatisticService, UnknownService> : public Binding<UnknownService> {
 public:
  [[nodiscard]] Status GetStatistic(const Guid* type, StatisticValues* values) const { return Call(3, type, values); }
  // With too small a capacity: VEXO_STATUS_BUFFER_TOO_SMALL and *count = needed.
  [[nodiscard]] Status GetStatisticTypes(Guid* types, uint32_t capacity, uint32_t* count) const { return Call(4, types, capacity, count); }
  [[nodiscard]] Status ResetStatistics() const { return Call(5); }  // (ours)
};

// SmartPtr_<Service>: owns at most one reference. Emptying or destroying it
// releases the reference once.
template <class Service>
class SmartPtr_ : public Binding<Service> {
 public:
  SmartPtr_() = default;
  // Takes over a reference the caller owns.
  explicit SmartPtr_(Object* object) { this->object_ = object; }
  ~SmartPtr_() { Reset(); }
  SmartPtr_(const SmartPtr_&) = delete;
  SmartPtr_& operator=(const SmartPtr_&) = delete;
  SmartPtr_(SmartPtr_&& other) noexcept { this->object_ = std::exchange(other.object_, nullptr); }
  SmartPtr_& operator=(SmartPtr_&& other) noexcept {
    if (this != &other) {
      Reset();
      this->object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  explicit operator bool() const { return this->object_ != nullptr; }

  void Reset() {
    // Releasing the reference ends the holder's use of it; nothing can be
    // done with a failing status here.
    if (Object* object = std::exchange(this->object_, nullptr)) static_cast<void>(detail::Invoke(object, 2));
  }

  // Empties the holder and returns the slot for an SDK call to fill.
  Object** Receive() {
    Reset();
    return &this->object_;
  }

  // Gives up ownership without releasing.
  Object* Detach() { return std::exchange(this->object_, nullptr); }
};

// Object kinds: what code declares, e.g. SmartPtr<RtCapture>.
struct Unknown { using Service = UnknownService; };
struct Attributes { using Service = AttributesService; };
struct AudioDevice { using Service = AudioDeviceService; };
struct Bitstream { using Service = BitstreamService; };
struct Capture { using Service = CaptureService; };
struct Core { using Service = CoreService; };
struct DeviceEnumerator { using Service = DeviceEnumeratorService; };
struct Display { using Service = DisplayService; };
struct DisplayEnumerator { using Service = DisplayEnumeratorService; };
struct DtCapture { using Service = DtCaptureService; };
struct Encode { using Service = EncodeService; };
struct Frame { using Service = FrameService; };
struct MemoryBuffer { using Service = MemoryBufferService; };
struct Packet { using Service = PacketService; };
struct RtCapture { using Service = RtCaptureService; };
struct Statistic { using Service = StatisticService; };

template <class Kind>
class SmartPtr : public SmartPtr_<typename Kind::Service> {
 public:
  using SmartPtr_<typename Kind::Service>::SmartPtr_;
};

}  // namespace vexo
