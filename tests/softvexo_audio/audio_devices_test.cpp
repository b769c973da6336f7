// The audio device enumerator and its devices, as a caller sees them.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "softvexo_audio.h"

namespace softvexo_audio {
namespace {

// The texts as the SDK gives them: UTF-16.
struct DeviceView {
  // Owned copies of the texts, so a view can still be compared after the device that gave them has
  // gone out of scope.
  std::u16string name, id;
  bool isDefault = false, active = false;
};

// Turns the enumerator's index-by-index calls into plain vectors that tests can compare. List
// opens an enumerator of its own on each call, so controls must be set before it; Defaults then
// reduces the list to the positions that carry the default flag, which tells none, one and several
// defaults apart.
class AudioDevicesTest : public SoftvexoTest {
 protected:
  // Every device of `kind`, up to the enumerator's NOT_FOUND.
  static std::vector<DeviceView> List(uint32_t kind) {
    std::vector<DeviceView> devices;
    auto enumerator = Enumerator();
    // The cap of 64 ends the loop even when NOT_FOUND never comes; the largest list asked for here
    // has four devices. A null enumerator yields an empty list.
    for (uint32_t index = 0; enumerator && index < 64; ++index) {
      // Declared inside the loop, so each round starts empty and the null checks below speak of
      // this call alone.
      vexo::SmartPtr<vexo::AudioDevice> device;
      VexoStatus status = enumerator.EnumDevices(kind, index, device.Receive());
      if (status == VEXO_STATUS_NOT_FOUND) {
        EXPECT_FALSE(device);
        break;
      }
      EXPECT_EQ(status, VEXO_STATUS_OK);
      // An unexpected status has been recorded as a failure by now; without a device the calls
      // below have nothing to work on.
      if (!device) break;
      DeviceView view;
      const char16_t* text = nullptr;
      EXPECT_EQ(device.GetName(&text), VEXO_STATUS_OK);
      // Building a string from a null pointer is undefined, so a null text becomes an empty one.
      // The copy is made before GetId reuses the same pointer variable.
      view.name = text ? text : u"";
      EXPECT_EQ(device.GetId(&text), VEXO_STATUS_OK);
      view.id = text ? text : u"";
      EXPECT_EQ(device.IsDefault(&view.isDefault), VEXO_STATUS_OK);
      EXPECT_EQ(device.IsActive(&view.active), VEXO_STATUS_OK);
      devices.push_back(view);
    }
    return devices;
  }

  // Positions instead of a count: four devices with the last one marked give {3}, and a list
  // without a default gives {}.
  static std::vector<size_t> Defaults(const std::vector<DeviceView>& devices) {
    std::vector<size_t> defaults;
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].isDefault) defaults.push_back(i);
    return defaults;
  }
};

TEST_F(AudioDevicesTest, DefaultTableHasTwoDevicesOfEachKindWithTheFirstDefault) {
  for (uint32_t kind : {VEXO_DEVICE_KIND_AUDIO_OUTPUT, VEXO_DEVICE_KIND_AUDIO_INPUT}) {
    SCOPED_TRACE(kind);
    auto devices = List(kind);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(Defaults(devices), std::vector<size_t>{0});
    // Two devices with a name and an id each make four texts. The set merges equal ones, so a size
    // below 4 means that two of them coincide.
    std::set<std::u16string> texts;
    for (const DeviceView& d : devices) {
      EXPECT_FALSE(d.name.empty());
      EXPECT_FALSE(d.id.empty());
      EXPECT_TRUE(d.active);
      texts.insert(d.name);
      texts.insert(d.id);
    }
    EXPECT_EQ(texts.size(), 4u) << "names and ids are distinct";
  }
  // Outputs and inputs are different devices.
  EXPECT_NE(List(VEXO_DEVICE_KIND_AUDIO_OUTPUT)[0].id, List(VEXO_DEVICE_KIND_AUDIO_INPUT)[0].id);
}

// A kind that the controls do not mention keeps two devices with the first as default. A default
// index that matches no position, such as -1, or 1 in a list of one, leaves the list without a
// default and does not fall back to the first device.
TEST_F(AudioDevicesTest, ControlsShapeTheCountsAndTheDefaults) {
  struct Case {
    const char* controls;
    size_t outputs, inputs;
    std::vector<size_t> outputDefault, inputDefault;
  };
  const Case cases[] = {
      {"output_devices=0;input_devices=3", 0, 3, {}, {0}},
      {"output_devices=4;default_output=3;default_input=1", 4, 2, {3}, {1}},
      {"default_output=-1;default_input=-1", 2, 2, {}, {}},
      {"input_devices=1;default_input=1", 2, 1, {0}, {}},  // default past the end: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    // Replaces the whole controls string, so settings of the previous row do not carry over. It
    // has to precede both List calls, whose enumerators are expected to answer by the controls in
    // force when they are opened.
    SetControls(c.controls);
    auto outputs = List(VEXO_DEVICE_KIND_AUDIO_OUTPUT);
    auto inputs = List(VEXO_DEVICE_KIND_AUDIO_INPUT);
    EXPECT_EQ(outputs.size(), c.outputs);
    EXPECT_EQ(inputs.size(), c.inputs);
    EXPECT_EQ(Defaults(outputs), c.outputDefault);
    EXPECT_EQ(Defaults(inputs), c.inputDefault);
  }
}

TEST_F(AudioDevicesTest, IndexPastTheEndAndUnknownKindsAreRefused) {
  auto enumerator = Enumerator();
  ASSERT_TRUE(enumerator);
  struct Case {
    uint32_t kind, index;
    VexoStatus status;
  };
  // With two devices of each kind, index 2 is the first one past the end. For an unknown kind the
  // index does not matter: even 0 answers INVALID_ARGUMENT, not NOT_FOUND.
  const Case cases[] = {
      {VEXO_DEVICE_KIND_AUDIO_OUTPUT, 2, VEXO_STATUS_NOT_FOUND},
      {VEXO_DEVICE_KIND_AUDIO_INPUT, 2, VEXO_STATUS_NOT_FOUND},
      {VEXO_DEVICE_KIND_AUDIO_INPUT, 255, VEXO_STATUS_NOT_FOUND},
      {0, 0, VEXO_STATUS_INVALID_ARGUMENT},
      {3, 0, VEXO_STATUS_INVALID_ARGUMENT},
  };
  // The rows share one enumerator, so a refused call must also leave it able to answer the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.index);
    vexo::SmartPtr<vexo::AudioDevice> device;
    EXPECT_EQ(enumerator.EnumDevices(c.kind, c.index, device.Receive()), c.status);
    EXPECT_FALSE(device);
  }
}

// UTF-16 writes a character past U+FFFF as a high unit from this range followed by a low unit from
// the range below.
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Characters of a UTF-16 text: a surrogate pair counts once.
size_t CodePoints(const std::u16string& text) {
  // Leaving out low surrogates counts a pair once, at its high unit: U+1F600 is D83D DE00, two
  // units but one character.
  size_t count = 0;
  for (char16_t unit : text)
    if (!IsLowSurrogate(unit)) ++count;
  return count;
}

// The length control counts characters, not UTF-8 bytes or UTF-16 units. U+00E9 takes two bytes in
// the controls but one unit in the text, so 255 characters are 255 units. With a padding character
// that needs a surrogate pair, the unit count depends on how long the natural start is, so that
// row checks characters alone.
TEST_F(AudioDevicesTest, TextLengthControlGivesTextsOfExactlyThatManyCharacters) {
  struct Case {
    const char* controls;
    size_t characters;
    size_t units;  // 0: not checked (padding after an ASCII start)
  };
  const Case cases[] = {
      {"device_text_length=0", 0, 0},
      {"device_text_length=5", 5, 5},
      {"device_text_length=255", 255, 255},
      {"device_text_length=256", 256, 256},
      {"device_text_length=255;device_text_char=\xC3\xA9", 255, 255},
      {"device_text_length=256;device_text_char=\xC3\xA9", 256, 256},
      {"device_text_length=100;device_text_char=\xF0\x9F\x98\x80", 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    SetControls(c.controls);
    for (uint32_t kind : {VEXO_DEVICE_KIND_AUDIO_OUTPUT, VEXO_DEVICE_KIND_AUDIO_INPUT}) {
      auto devices = List(kind);
      ASSERT_EQ(devices.size(), 2u);
      for (const DeviceView& d : devices) {
        EXPECT_EQ(CodePoints(d.name), c.characters) << testing::PrintToString(d.name);
        EXPECT_EQ(CodePoints(d.id), c.characters) << testing::PrintToString(d.id);
        if (c.units) {
          EXPECT_EQ(d.name.size(), c.units);
        }
      }
    }
  }
}

// The padding character arrives whole in UTF-16: U+00E9 as one unit, a
// character past U+FFFF as a surrogate pair, the natural start unchanged.
TEST_F(AudioDevicesTest, NonAsciiPaddingArrivesAsUtf16) {
  struct Case {
    const char* controls;
    std::u16string pad;
  };
  const Case cases[] = {
      {"device_text_length=40;device_text_char=\xC3\xA9", u"\u00E9"},
      {"device_text_length=40;device_text_char=\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    SetControls(c.controls);
    auto devices = List(VEXO_DEVICE_KIND_AUDIO_INPUT);
    ASSERT_FALSE(devices.empty());
    const std::u16string natural = u"Microphone (Soft Audio)";
    std::u16string expected = natural;
    // The natural name is ASCII, so its 23 units are 23 characters and 17 paddings follow. That
    // makes 40 units with U+00E9, and 23 + 34 = 57 with the surrogate pair.
    for (size_t i = natural.size(); i < 40; ++i) expected += c.pad;
    EXPECT_EQ(devices[0].name, expected);
    // The natural start of the id is not spelled out here, so the id is checked just for
    // well-formed pairs.
    for (size_t i = 0; i < devices[0].id.size(); ++i) {
      if (IsHighSurrogate(devices[0].id[i])) {
        // Stops the test before the next line would read past the end when a text was cut in the
        // middle of a pair.
        ASSERT_LT(i + 1, devices[0].id.size());
        // The increment steps over the low half, so the branch below does not mistake it for a
        // lone one.
        EXPECT_TRUE(IsLowSurrogate(devices[0].id[++i]));
      } else {
        EXPECT_FALSE(IsLowSurrogate(devices[0].id[i])) << "lone low surrogate at " << i;
      }
    }
  }
}

TEST_F(AudioDevicesTest, NullTextControlMakesTextCallsSucceedWithoutText) {
  SetControls("null_device_text=1");
  auto device = Device(VEXO_DEVICE_KIND_AUDIO_INPUT, 0);
  ASSERT_TRUE(device);
  // Starting from a non-null pointer shows that the call itself wrote null and did not merely
  // leave the variable alone.
  const char16_t* name = u"unchanged";
  const char16_t* id = u"unchanged";
  EXPECT_EQ(device.GetName(&name), VEXO_STATUS_OK);
  EXPECT_EQ(device.GetId(&id), VEXO_STATUS_OK);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(id, nullptr);
}

TEST_F(AudioDevicesTest, FailingDefaultQueryLeavesTheOtherCallsWorking) {
  SetControls("default_query_fails=1");
  auto device = Device(VEXO_DEVICE_KIND_AUDIO_OUTPUT, 0);
  ASSERT_TRUE(device);
  bool isDefault = false;
  // The control names no status, so a negative one of whatever value is accepted.
  EXPECT_LT(device.IsDefault(&isDefault), 0);
  const char16_t* name = nullptr;
  EXPECT_EQ(device.GetName(&name), VEXO_STATUS_OK);
  EXPECT_NE(name, nullptr);
  bool active = false;
  EXPECT_EQ(device.IsActive(&active), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Capture> capture;
  EXPECT_EQ(device.CreateCapture(capture.Receive()), VEXO_STATUS_OK);
}

// Objects needed on the way to the named call are made with the control already in force, and
// Device and Capture record a failure if one of those steps fails. A row therefore also shows that
// the control hits its own call and not the ones before it.
TEST_F(AudioDevicesTest, FailControlMakesTheNamedCallAnswerItsStatus) {
  struct Case {
    const char* controls;
    // Run twice per row, with and without the control, so it builds its objects anew on each run.
    std::function<VexoStatus()> call;
  };
  const Case cases[] = {
      {"fail=EnumDevices:-8",
       [] {
         vexo::SmartPtr<vexo::AudioDevice> device;
         VexoStatus status = Enumerator().EnumDevices(VEXO_DEVICE_KIND_AUDIO_INPUT, 0, device.Receive());
         // The second run, without the control, does hand out a device, so emptiness is expected
         // just on failure.
         if (status != VEXO_STATUS_OK) {
           EXPECT_FALSE(device);
         }
         return status;
       }},
      {"fail=CreateCapture:-8",
       [] {
         vexo::SmartPtr<vexo::Capture> capture;
         VexoStatus status = Device(VEXO_DEVICE_KIND_AUDIO_INPUT, 0).CreateCapture(capture.Receive());
         if (status != VEXO_STATUS_OK) {
           EXPECT_FALSE(capture);
         }
         return status;
       }},
      {"fail=GetName:-8",
       [] {
         const char16_t* text = nullptr;
         return Device(VEXO_DEVICE_KIND_AUDIO_OUTPUT, 1).GetName(&text);
       }},
      {"fail=GetId:-8",
       [] {
         const char16_t* text = nullptr;
         return Device(VEXO_DEVICE_KIND_AUDIO_OUTPUT, 1).GetId(&text);
       }},
      {"fail=IsDefault:-8",
       [] {
         bool flag = false;
         return Device(VEXO_DEVICE_KIND_AUDIO_INPUT, 0).IsDefault(&flag);
       }},
      {"fail=IsActive:-8",
       [] {
         bool flag = false;
         return Device(VEXO_DEVICE_KIND_AUDIO_INPUT, 0).IsActive(&flag);
       }},
      {"fail=Start:-8", [] { return Capture().Start(); }},
      {"fail=Stop:-8",
       [] {
         auto capture = Capture();
         EXPECT_EQ(capture.Start(), VEXO_STATUS_OK);
         return capture.Stop();
       }},
      {"fail=ReadPacket:-8",
       [] {
         auto capture = Capture();
         EXPECT_EQ(capture.Start(), VEXO_STATUS_OK);
         vexo::SmartPtr<vexo::Packet> packet;
         // The run without the control must return OK, so a packet has to arrive within these 50
         // ms.
         VexoStatus status = capture.ReadPacket(packet.Receive(), 50);
         if (status != VEXO_STATUS_OK) {
           EXPECT_FALSE(packet);
         }
         return status;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    SetControls(c.controls);
    EXPECT_EQ(c.call(), -8);
    // Without the control the same call succeeds.
    SetControls("");
    EXPECT_EQ(c.call(), VEXO_STATUS_OK);
  }
}

}  // namespace
}  // namespace softvexo_audio
