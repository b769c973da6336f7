// Whatever a host puts into the records: every text field absent, empty, at
// and past its limit, with a lone surrogate and with characters outside the
// BMP; every number at 0 and at its largest value; device arrays of every
// size. Each case gives the result that lumeno.h documents for it, and
// leaves no thread behind.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ffprobe.h"
#include "platform/process.h"
#include "reliability/reliability_support.h"
#include "support/lumeno_text.h"

namespace lumeno::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kMax32 = 0xFFFFFFFFu;

// The host's side of one case: the record and the texts it points to.
struct Inputs {
  StreamSettings settings = {};
  std::optional<LumenoString> processName;
  std::optional<LumenoString> url;
  std::optional<LumenoString> audioDevice;
  std::string output;  // the file a successful run writes, if any
};

LumenoString Units(size_t count, LumenoChar unit = LUMENO_TEXT('a')) { return LumenoString(count, unit); }

// An output path of exactly `bytes` bytes in UTF-8 (ASCII), in `dir`.
std::string PathOfBytes(const TempDir& dir, size_t bytes, const std::string& extension) {
  const std::string folder = dir / "";
  return folder + std::string(bytes - folder.size() - extension.size(), 'p') + extension;
}

struct BadInputCase {
  const char* name;
  void (*apply)(Inputs& in, const TempDir& dir);
  StreamResult expected;
};

void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

void ByName(Inputs& in, LumenoString name) {
  in.settings.processId = 0;
  in.processName = std::move(name);
}

void WithAudioDevice(Inputs& in, std::optional<LumenoString> device) {
  in.settings.captureAudio = 1;
  in.audioDevice = std::move(device);
}

void ToFile(Inputs& in, const std::string& path) {
  in.url = Utf16(path);
  in.output = path;
}

const BadInputCase kCases[] = {
    // processName, used when processId is 0.
    {"ProcessNameNull", [](Inputs& in, const TempDir&) { in.settings.processId = 0; },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"ProcessNameEmpty", [](Inputs& in, const TempDir&) { ByName(in, LUMENO_TEXT("")); }, STREAM_RESULT_PROCESS_NOT_FOUND},
    {"ProcessNameOf259Units", [](Inputs& in, const TempDir&) { ByName(in, Units(259)); },
     STREAM_RESULT_PROCESS_NOT_FOUND},
    {"ProcessNameOf260Units", [](Inputs& in, const TempDir&) { ByName(in, Units(260)); },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"ProcessNameWithLoneSurrogate", [](Inputs& in, const TempDir&) { ByName(in, LUMENO_TEXT("game\xD800.exe")); },
     STREAM_RESULT_PROCESS_NOT_FOUND},
    {"ProcessNameOutsideTheBmp", [](Inputs& in, const TempDir&) { ByName(in, LUMENO_TEXT("\U0001F3AEgame.exe")); },
     STREAM_RESULT_PROCESS_NOT_FOUND},

    // url: at most 255 bytes in UTF-8.
    {"UrlNull", [](Inputs& in, const TempDir&) { in.url.reset(); }, STREAM_RESULT_NO_URL},
    {"UrlEmpty", [](Inputs& in, const TempDir&) { in.url = LUMENO_TEXT(""); }, STREAM_RESULT_NO_URL},
    {"UrlOf259Units", [](Inputs& in, const TempDir&) { in.url = LUMENO_TEXT("/tmp/") + Units(254); },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"UrlOf260Units", [](Inputs& in, const TempDir&) { in.url = LUMENO_TEXT("/tmp/") + Units(255); },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"UrlOf255Bytes", [](Inputs& in, const TempDir& dir) { ToFile(in, PathOfBytes(dir, 255, ".flv")); },
     STREAM_RESULT_OK},
    {"UrlOf256Bytes", [](Inputs& in, const TempDir& dir) { ToFile(in, PathOfBytes(dir, 256, ".flv")); },
     STREAM_RESULT_INVALID_PARAMETERS},
    // A lone surrogate becomes U+FFFD. The expected names are UTF-8 appended
    // to the folder: a std::filesystem::path made of a narrow string reads
    // it in the ANSI code page on Windows.
    {"UrlWithLoneSurrogate",
     [](Inputs& in, const TempDir& dir) {
       in.url = Utf16(dir / "lone") + LUMENO_TEXT("\xDC00.flv");
       in.output = dir / "" + "lone\xEF\xBF\xBD.flv";
     },
     STREAM_RESULT_OK},
    {"UrlOutsideTheBmp",
     [](Inputs& in, const TempDir& dir) {
       in.url = Utf16(dir / "") + LUMENO_TEXT("\U0001F3AE.mp4");
       in.output = dir / "" + "\xF0\x9F\x8E\xAE.mp4";
     },
     STREAM_RESULT_OK},

    // audioDevice: must be empty with captureAudio; never longer than 259.
    {"AudioDeviceNull", [](Inputs& in, const TempDir&) { WithAudioDevice(in, std::nullopt); }, STREAM_RESULT_OK},
    {"AudioDeviceEmpty", [](Inputs& in, const TempDir&) { WithAudioDevice(in, LUMENO_TEXT("")); }, STREAM_RESULT_OK},
    {"AudioDeviceOf259Units", [](Inputs& in, const TempDir&) { WithAudioDevice(in, Units(259)); },
     STREAM_RESULT_AUDIO_DEVICE_GIVEN},
    {"AudioDeviceOf260Units", [](Inputs& in, const TempDir&) { WithAudioDevice(in, Units(260)); },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"AudioDeviceWithLoneSurrogate", [](Inputs& in, const TempDir&) { WithAudioDevice(in, LUMENO_TEXT("\xD800")); },
     STREAM_RESULT_AUDIO_DEVICE_GIVEN},
    {"AudioDeviceOutsideTheBmp", [](Inputs& in, const TempDir&) { WithAudioDevice(in, LUMENO_TEXT("\U0001F3A4")); },
     STREAM_RESULT_AUDIO_DEVICE_GIVEN},
    {"AudioDeviceOf259UnitsWithoutAudio", [](Inputs& in, const TempDir&) { in.audioDevice = Units(259); },
     STREAM_RESULT_OK},
    {"AudioDeviceOf260UnitsWithoutAudio", [](Inputs& in, const TempDir&) { in.audioDevice = Units(260); },
     STREAM_RESULT_INVALID_PARAMETERS},

    // Numbers at 0 and at their largest value.
    {"AllNumbersZeroButTheProcess", [](Inputs&, const TempDir&) {}, STREAM_RESULT_OK},
    // No process has the ID: the SDK does not find it, which names the
    // process, not the SDK library.
    {"ProcessIdLargest", [](Inputs& in, const TempDir&) { in.settings.processId = kMax32; },
     STREAM_RESULT_PROCESS_NOT_FOUND},
    // Settings that the SDK refuses (its -3, -4 and -5) are invalid
    // parameters, never "audio device given" or "array full".
    {"FramesPerSecondLargest", [](Inputs& in, const TempDir&) { in.settings.framesPerSecond = kMax32; },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"FramesPerSecondMillion", [](Inputs& in, const TempDir&) { in.settings.framesPerSecond = 1000000; },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"BitrateLargest", [](Inputs& in, const TempDir&) { in.settings.bitrateKbps = kMax32; }, STREAM_RESULT_OK},
    {"PresetId9", [](Inputs& in, const TempDir&) { in.settings.presetId = 9; }, STREAM_RESULT_FAILED},
    {"PresetIdLargest", [](Inputs& in, const TempDir&) { in.settings.presetId = 0xFFFF; }, STREAM_RESULT_FAILED},
    {"SizeLargest",
     [](Inputs& in, const TempDir&) {
       in.settings.width = kMax32;
       in.settings.height = kMax32;
     },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"SizeOne",
     [](Inputs& in, const TempDir&) {
       in.settings.width = 1;
       in.settings.height = 1;
     },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"Size16384",
     [](Inputs& in, const TempDir&) {
       in.settings.width = 16384;
       in.settings.height = 16384;
     },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"WidthLargestWithoutHeight", [](Inputs& in, const TempDir&) { in.settings.width = kMax32; },
     STREAM_RESULT_OK},
    {"CaptureMouseLargest", [](Inputs& in, const TempDir&) { in.settings.captureMouse = kMax32; },
     STREAM_RESULT_OK},
    {"CaptureDisplayLargest",
     [](Inputs& in, const TempDir&) {
       in.settings.captureDisplay = kMax32;
       in.settings.displayNumber = 1;
     },
     STREAM_RESULT_OK},
    {"DisplayNumberZero", [](Inputs& in, const TempDir&) { in.settings.captureDisplay = 1; },
     STREAM_RESULT_INVALID_PARAMETERS},
    // No such display: a bad setting.
    {"DisplayNumberLargest",
     [](Inputs& in, const TempDir&) {
       in.settings.captureDisplay = 1;
       in.settings.displayNumber = kMax32;
     },
     STREAM_RESULT_INVALID_PARAMETERS},
    {"CaptureAudioLargest", [](Inputs& in, const TempDir&) { in.settings.captureAudio = kMax32; },
     STREAM_RESULT_OK},
    {"AudioBitrateLargest",
     [](Inputs& in, const TempDir&) {
       in.settings.captureAudio = 1;
       in.settings.audioBitrate = kMax32;
     },
     STREAM_RESULT_OK},
};

class BadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, GivesTheDocumentedResult) {
  const ScopedControls controls("target_size=320x240");
  const TempDir dir;
  Inputs in;
  in.settings.processId = platform::CurrentProcessId();
  ToFile(in, dir / "stream.flv");
  GetParam().apply(in, dir);
  in.settings.processName = in.processName ? in.processName->c_str() : nullptr;
  in.settings.url = in.url ? in.url->c_str() : nullptr;
  in.settings.audioDevice = in.audioDevice ? in.audioDevice->c_str() : nullptr;

  const ProcessCounts before = BaselineCounts();
  {
    const Deadline deadline("StartStreaming", 60s);
    const StreamResult result = StartStreaming(&in.settings);
    EXPECT_EQ(result, GetParam().expected);
    if (result == STREAM_RESULT_OK) {
      EXPECT_EQ(GetCaptureStatus(), 1u);
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(StopStreaming(), STREAM_RESULT_OK);
  }
  EXPECT_EQ(GetCaptureStatus(), 0u);
  const ProcessCounts after = SettleTo(before, 5s);
  EXPECT_TRUE(HoldsAsBefore(after, before))
      << "threads or handles were left behind: " << testing::PrintToString(after) << " after, "
      << testing::PrintToString(before) << " before";

  if (GetParam().expected == STREAM_RESULT_OK && !in.output.empty()) {
    // The file has exactly the expected UTF-8 name. The probe gets a copy of
    // it under an ASCII name: the host shell's path of a narrow string
    // (fixtures/host_shell.h) reads it in the ANSI code page on Windows.
    const std::filesystem::path written(std::u8string(in.output.begin(), in.output.end()));
    ASSERT_TRUE(std::filesystem::exists(written)) << in.output << " is missing";
    std::string probed = in.output;
    if (std::any_of(in.output.begin(), in.output.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      probed = dir / ("probed" + written.extension().string());
      std::filesystem::copy_file(written, probed);
    }
    const ProbeResult probe = Probe(probed);
    ASSERT_TRUE(probe.ok) << in.output << ": " << probe.error;
    EXPECT_NE(probe.First("video"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, BadInputTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// EnumAudioDevices with arrays of every size. Entries past the devices, and
// the guard entry past the array, keep the host's bytes.
struct DeviceArrayCase {
  const char* name;
  uint32_t count;
  uint32_t devices;  // input devices the system has
  StreamResult expected;
};

void PrintTo(const DeviceArrayCase& c, std::ostream* out) { *out << c.name; }

const DeviceArrayCase kArrays[] = {
    {"CountZero", 0, 2, STREAM_RESULT_INVALID_PARAMETERS},
    {"CountOne", 1, 2, STREAM_RESULT_ARRAY_FULL},
    {"Count255", 255, 2, STREAM_RESULT_OK},
    {"Count256", 256, 2, STREAM_RESULT_OK},
    {"Count100000", 100000, 2, STREAM_RESULT_OK},
    {"Count255Of300Devices", 255, 300, STREAM_RESULT_ARRAY_FULL},
    {"Count256Of300Devices", 256, 300, STREAM_RESULT_ARRAY_FULL},
    {"Count100000Of300Devices", 100000, 300, STREAM_RESULT_OK},
};

class DeviceArrayTest : public testing::TestWithParam<DeviceArrayCase> {};

TEST_P(DeviceArrayTest, FillsNoMoreThanItsDevicesAndTheArray) {
  const DeviceArrayCase& c = GetParam();
  const ScopedControls controls("input_devices=" + std::to_string(c.devices));
  constexpr unsigned char kHostByte = 0xA5;
  std::vector<AudioDeviceEntry> entries(size_t(c.count) + 1);
  std::memset(entries.data(), kHostByte, entries.size() * sizeof(AudioDeviceEntry));

  const ProcessCounts before = BaselineCounts();
  EXPECT_EQ(EnumAudioDevices(entries.data(), c.count), c.expected);
  const ProcessCounts after = SettleTo(before, 5s);
  EXPECT_TRUE(HoldsAsBefore(after, before))
      << "threads or handles were left behind: " << testing::PrintToString(after) << " after, "
      << testing::PrintToString(before) << " before";

  const size_t filled = c.count == 0 ? 0 : std::min<size_t>(c.count, c.devices);
  for (size_t i = 0; i < filled; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const AudioDeviceEntry& entry = entries[i];
    // The record is packed: its texts are copied out bytewise.
    LumenoString name(256, LUMENO_TEXT('\0'));
    LumenoString id(256, LUMENO_TEXT('\0'));
    std::memcpy(name.data(), reinterpret_cast<const char*>(&entry) + offsetof(AudioDeviceEntry, deviceString1), 512);
    std::memcpy(id.data(), reinterpret_cast<const char*>(&entry) + offsetof(AudioDeviceEntry, deviceString2), 512);
    EXPECT_NE(name.find(LUMENO_TEXT('\0')), 0u) << "no name";
    EXPECT_NE(name.find(LUMENO_TEXT('\0')), LumenoString::npos) << "an unterminated name";
    EXPECT_NE(id.find(LUMENO_TEXT('\0')), LumenoString::npos) << "an unterminated identifier";
    EXPECT_TRUE(entry.deviceFlag7 == 0 || entry.deviceFlag7 == 1);
    EXPECT_TRUE(entry.isDefault == 0 || entry.isDefault == 1);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(entries.data());
  const size_t untouchedFrom = filled * sizeof(AudioDeviceEntry);
  const size_t total = entries.size() * sizeof(AudioDeviceEntry);
  size_t touched = 0;
  for (size_t i = untouchedFrom; i < total; ++i) touched += bytes[i] != kHostByte;
  EXPECT_EQ(touched, 0u) << "bytes past the listed devices were written";
}

INSTANTIATE_TEST_SUITE_P(Arrays, DeviceArrayTest, testing::ValuesIn(kArrays),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
