// The audio devices of a PulseAudio server as softvexo's callers see them:
// sinks as outputs, sources that are not monitors as inputs, the server's
// defaults, listed afresh at each call; which backend an enumerator takes;
// and the scripted failures, the same as with the synthetic devices.
#include <ostream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "softvexo_pulse.h"

namespace softvexo_pulse {
namespace {

struct DeviceView {
  std::u16string name, id;
  bool isDefault = false, active = false;
  bool operator==(const DeviceView&) const = default;
};

void PrintTo(const DeviceView& d, std::ostream* out) {
  *out << "{" << std::string(d.id.begin(), d.id.end()) << (d.isDefault ? ", default" : "")
       << (d.active ? ", active" : "") << ", name of " << d.name.size() << " units}";
}

// Every device of `kind` that `enumerator` gives, up to its NOT_FOUND.
std::vector<DeviceView> List(const vexo::SmartPtr<vexo::DeviceEnumerator>& enumerator, uint32_t kind) {
  std::vector<DeviceView> devices;
  for (uint32_t index = 0; enumerator && index < 64; ++index) {
    vexo::SmartPtr<vexo::AudioDevice> device;
    VexoStatus status = enumerator.EnumDevices(kind, index, device.Receive());
    if (status == VEXO_STATUS_NOT_FOUND) break;
    EXPECT_EQ(status, VEXO_STATUS_OK) << "index " << index;
    if (!device) break;
    DeviceView view;
    const char16_t* text = nullptr;
    EXPECT_EQ(device.GetName(&text), VEXO_STATUS_OK);
    view.name = text ? text : u"";
    EXPECT_EQ(device.GetId(&text), VEXO_STATUS_OK);
    view.id = text ? text : u"";
    EXPECT_EQ(device.IsDefault(&view.isDefault), VEXO_STATUS_OK);
    EXPECT_EQ(device.IsActive(&view.active), VEXO_STATUS_OK);
    devices.push_back(view);
  }
  return devices;
}

using PulseDevicesTest = PulseTest;

TEST_F(PulseDevicesTest, SinksAreOutputsAndSourcesThatAreNotMonitorsAreInputs) {
  auto enumerator = Enumerator();
  ASSERT_TRUE(enumerator);
  // Descriptions as names (UTF-16: é is U+00E9), the server's names as ids,
  // its defaults as the default devices.
  const std::vector<DeviceView> outputs = {
      {u"Fixture Headphones", Utf16(PulseServer::kHeadphones), false, true},
      {u"Fixture Speakers \u00E9", Utf16(PulseServer::kSpeakers), true, true},
  };
  const std::vector<DeviceView> inputs = {
      {u"Fixture Line In", Utf16(PulseServer::kLineIn), false, true},
      {u"Sine source at 1000 Hz", Utf16(PulseServer::kMicrophone), true, true},
  };
  EXPECT_EQ(List(enumerator, VEXO_DEVICE_KIND_AUDIO_OUTPUT), outputs);
  EXPECT_EQ(List(enumerator, VEXO_DEVICE_KIND_AUDIO_INPUT), inputs);
  vexo::SmartPtr<vexo::AudioDevice> device;
  EXPECT_EQ(enumerator.EnumDevices(7, 0, device.Receive()), VEXO_STATUS_INVALID_ARGUMENT);
}

// One enumerator, the server changed between two calls: each call lists the
// server as it is then.
TEST_F(PulseDevicesTest, EachCallListsTheServerAsItIsNow) {
  auto enumerator = Enumerator();
  ASSERT_TRUE(enumerator);
  ASSERT_EQ(List(enumerator, VEXO_DEVICE_KIND_AUDIO_OUTPUT).size(), 2u);
  ASSERT_EQ(server_->Control(std::string("set-default-sink ") + PulseServer::kHeadphones), 0);
  ASSERT_EQ(server_->Control("load-module module-null-sink sink_name=added "
                             "sink_properties=device.description=Added"),
            0);
  ASSERT_EQ(server_->Control(std::string("set-default-source ") + PulseServer::kLineIn), 0);
  const std::vector<DeviceView> outputs = List(enumerator, VEXO_DEVICE_KIND_AUDIO_OUTPUT);
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[2], (DeviceView{u"Added", u"added", false, true}));
  EXPECT_TRUE(outputs[0].isDefault);
  EXPECT_FALSE(outputs[1].isDefault);
  const std::vector<DeviceView> inputs = List(enumerator, VEXO_DEVICE_KIND_AUDIO_INPUT);
  ASSERT_EQ(inputs.size(), 2u) << "the new sink's monitor is no input";
  EXPECT_TRUE(inputs[0].isDefault);
  EXPECT_FALSE(inputs[1].isDefault);
}

// Which devices an enumerator gives: the server's when one answers, the
// synthetic ones otherwise; audio= forces either, and a forced server that
// is not there is a failure, not the synthetic devices.
TEST_F(PulseDevicesTest, TheBackendIsTheServerWhenOneAnswersUnlessTheControlsChoose) {
  struct Case {
    const char* controls;
    bool serverNamed;    // PULSE_SERVER names the running server, else a socket that is not there
    VexoStatus status;   // of EnumDevices(output, 0)
    std::u16string id;   // of that device
  };
  const Case cases[] = {
      {"", true, VEXO_STATUS_OK, Utf16(PulseServer::kHeadphones)},
      {"audio=pulse", true, VEXO_STATUS_OK, Utf16(PulseServer::kHeadphones)},
      {"audio=synthetic", true, VEXO_STATUS_OK, u"softvexo.audio.output.0"},
      {"", false, VEXO_STATUS_OK, u"softvexo.audio.output.0"},
      {"audio=synthetic", false, VEXO_STATUS_OK, u"softvexo.audio.output.0"},
      {"audio=pulse", false, VEXO_STATUS_NOT_INITIALIZED, u""},
  };
  const std::string none = "unix:" + ::testing::TempDir() + "/no-pulse-server-here";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.controls) + (c.serverNamed ? ", server" : ", no server"));
    lumeno::platform::SetEnvironment("PULSE_SERVER", c.serverNamed ? server_->Address().c_str() : none.c_str());
    softvexo_audio::SetControls(c.controls);
    auto enumerator = Enumerator();
    ASSERT_TRUE(enumerator);
    vexo::SmartPtr<vexo::AudioDevice> device;
    ASSERT_EQ(enumerator.EnumDevices(VEXO_DEVICE_KIND_AUDIO_OUTPUT, 0, device.Receive()), c.status);
    if (c.status != VEXO_STATUS_OK) {
      EXPECT_FALSE(device);
      continue;
    }
    const char16_t* text = nullptr;
    ASSERT_EQ(device.GetId(&text), VEXO_STATUS_OK);
    EXPECT_EQ(std::u16string(text ? text : u""), c.id);
  }
  lumeno::platform::SetEnvironment("PULSE_SERVER", server_->Address().c_str());
}

// The scripted failures answer for the server's devices as for the
// synthetic ones: each named call answers its status.
TEST_F(PulseDevicesTest, ScriptedFailuresAnswerForTheServersDevices) {
  struct Case {
    const char* controls;
    const char* call;
    int32_t expected;
  };
  const Case cases[] = {
      {"fail=EnumDevices:-8", "EnumDevices", -8}, {"fail=CreateCapture:-9", "CreateCapture", -9},
      {"fail=GetName:-8", "GetName", -8},         {"fail=GetId:-8", "GetId", -8},
      {"fail=IsDefault:-8", "IsDefault", -8},     {"fail=IsActive:-8", "IsActive", -8},
      {"fail=Start:-9", "Start", -9},             {"fail=ReadPacket:-8@2", "ReadPacket", -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    softvexo_audio::SetControls(c.controls);
    const int32_t expected = c.expected;
    auto enumerator = Enumerator();
    ASSERT_TRUE(enumerator);
    vexo::SmartPtr<vexo::AudioDevice> device;
    // The speakers: their monitor delivers in real time.
    VexoStatus status = enumerator.EnumDevices(VEXO_DEVICE_KIND_AUDIO_OUTPUT, 1, device.Receive());
    if (std::string(c.call) == "EnumDevices") {
      EXPECT_EQ(status, expected);
      continue;
    }
    ASSERT_EQ(status, VEXO_STATUS_OK);
    const char16_t* text = nullptr;
    bool flag = false;
    EXPECT_EQ(device.GetName(&text), std::string(c.call) == "GetName" ? expected : VEXO_STATUS_OK);
    EXPECT_EQ(device.GetId(&text), std::string(c.call) == "GetId" ? expected : VEXO_STATUS_OK);
    EXPECT_EQ(device.IsDefault(&flag), std::string(c.call) == "IsDefault" ? expected : VEXO_STATUS_OK);
    EXPECT_EQ(device.IsActive(&flag), std::string(c.call) == "IsActive" ? expected : VEXO_STATUS_OK);
    vexo::SmartPtr<vexo::Capture> capture;
    status = device.CreateCapture(capture.Receive());
    if (std::string(c.call) == "CreateCapture") {
      EXPECT_EQ(status, expected);
      continue;
    }
    ASSERT_EQ(status, VEXO_STATUS_OK);
    status = capture.Start();
    if (std::string(c.call) == "Start") {
      EXPECT_EQ(status, expected);
      continue;
    }
    ASSERT_EQ(status, VEXO_STATUS_OK);
    // ReadPacket:-8@2: two reads work (the server's audio), the third fails.
    vexo::SmartPtr<vexo::Packet> packet;
    EXPECT_EQ(capture.ReadPacket(packet.Receive(), 1000), VEXO_STATUS_OK);
    EXPECT_EQ(capture.ReadPacket(packet.Receive(), 1000), VEXO_STATUS_OK);
    EXPECT_EQ(capture.ReadPacket(packet.Receive(), 1000), std::string(c.call) == "ReadPacket" ? expected : VEXO_STATUS_OK);
    EXPECT_EQ(capture.Stop(), VEXO_STATUS_OK);
  }
}

}  // namespace
}  // namespace softvexo_pulse
