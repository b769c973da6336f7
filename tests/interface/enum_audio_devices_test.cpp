// EnumAudioDevices through liblumeno.so, with softvexo's input devices.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "interface/lumeno.h"
#include "interface/scoped_controls.h"

namespace lumeno::test {
namespace {

// Fills the array before the call, so that bytes the function did not write can be recognised
// afterwards.
constexpr unsigned char kSentinel = 0xA5;
// Two sentinel bytes read as one 16-bit value; as both bytes are equal, the byte order does not
// matter.
constexpr uint16_t kSentinelFlag = 0xA5A5;

// The fields of a packed entry, read bytewise.
std::u16string Text(const AudioDeviceEntry& entry, size_t offset) {
  char16_t units[256];
  // Members of a packed struct may be misaligned for char16_t, so the units are copied out and not
  // read through a pointer.
  std::memcpy(units, reinterpret_cast<const unsigned char*>(&entry) + offset, sizeof units);
  size_t length = 0;
  while (length < 256 && units[length] != 0) ++length;
  // A text without a terminating zero comes back with all 256 units, so the comparison with a text
  // of at most 255 fails and no read goes past the field.
  return std::u16string(units, length);
}
std::u16string Name(const AudioDeviceEntry& e) { return Text(e, offsetof(AudioDeviceEntry, deviceString1)); }
std::u16string Id(const AudioDeviceEntry& e) { return Text(e, offsetof(AudioDeviceEntry, deviceString2)); }
// Also used on the offsets of the two texts, where it gives the first unit: 0 for an empty text,
// kSentinelFlag for one that was not written.
uint16_t Flag(const AudioDeviceEntry& e, size_t offset) {
  uint16_t value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&e) + offset, sizeof value);
  return value;
}
uint16_t Active(const AudioDeviceEntry& e) { return Flag(e, offsetof(AudioDeviceEntry, deviceFlag7)); }
uint16_t Default(const AudioDeviceEntry& e) { return Flag(e, offsetof(AudioDeviceEntry, isDefault)); }

bool Untouched(const AudioDeviceEntry& entry) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
  for (size_t i = 0; i < sizeof entry; ++i)
    if (bytes[i] != kSentinel) return false;
  return true;
}

// `times` counts pieces, not units: a piece that is a surrogate pair adds two units each time.
std::u16string Repeat(const std::u16string& piece, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// softvexo's padding keeps the start of the natural texts.
const std::u16string kFirstName = u"Microphone (Soft Audio)";
const std::u16string kFirstId = u"softvexo.audio.input.0";

using Entries = std::vector<AudioDeviceEntry>;

struct EnumCase {
  const char* name;
  const char* controls;
  uint32_t entries;  // size of the array (sentinel-filled)
  uint32_t count;    // count passed; the array is null when `entries` is 0
  StreamResult expected;
  // Looks at the entries after the call; null where there is no array to look at.
  std::function<void(const Entries&)> check;
};

const EnumCase kCases[] = {
    {"ZeroCount", "", 1, 0, STREAM_RESULT_INVALID_PARAMETERS, [](const Entries& e) { EXPECT_TRUE(Untouched(e[0])); }},
    {"NullArray", "", 0, 4, STREAM_RESULT_INVALID_PARAMETERS, nullptr},
    {"CountOneWithTwoDevices", "", 2, 1, STREAM_RESULT_ARRAY_FULL,
     [](const Entries& e) {
       // The array has room for two entries but the count passed is 1, so the second must stay
       // untouched: the count sets the limit.
       EXPECT_EQ(Name(e[0]), kFirstName);
       EXPECT_EQ(Id(e[0]), kFirstId);
       EXPECT_EQ(Active(e[0]), 1);
       EXPECT_EQ(Default(e[0]), 1);
       EXPECT_TRUE(Untouched(e[1]));
     }},
    {"CountTwoWithOneDevice", "input_devices=1", 2, 2, STREAM_RESULT_OK,
     [](const Entries& e) {
       // The devices run out with one entry to spare, which is what gives STREAM_RESULT_OK.
       EXPECT_EQ(Id(e[0]), kFirstId);
       EXPECT_TRUE(Untouched(e[1]));
     }},
    {"CountMatchesTheDevices", "input_devices=2;default_input=1", 2, 2, STREAM_RESULT_ARRAY_FULL,
     [](const Entries& e) {
       // Both devices are written in full, yet the result is STREAM_RESULT_ARRAY_FULL because no
       // entry is left over. To get STREAM_RESULT_OK, a caller has to pass a count above the
       // number of devices.
       EXPECT_EQ(Name(e[1]), u"Line In (Soft Audio)");
       EXPECT_EQ(Id(e[1]), u"softvexo.audio.input.1");
       EXPECT_EQ(Default(e[0]), 0);
       EXPECT_EQ(Default(e[1]), 1);
     }},
    {"NoDevices", "input_devices=0", 1, 1, STREAM_RESULT_SDK_NOT_FOUND,
     [](const Entries& e) { EXPECT_TRUE(Untouched(e[0])); }},
    {"SdkOfWrongVersion", "version=0.37.0", 1, 1, STREAM_RESULT_FAILED,
     [](const Entries& e) { EXPECT_TRUE(Untouched(e[0])); }},
    {"TextsOf255Units", "input_devices=1;device_text_length=255", 2, 2, STREAM_RESULT_OK,
     [](const Entries& e) {
       // The name has 23 units of its own and gets 232 of padding, the id 22 and 233. With the
       // terminating zero, 255 units exactly fill the 256 of a field.
       EXPECT_EQ(Name(e[0]), kFirstName + Repeat(u"#", 255 - kFirstName.size()));
       EXPECT_EQ(Id(e[0]), kFirstId + Repeat(u"#", 255 - kFirstId.size()));
       EXPECT_EQ(Default(e[0]), 1);
     }},
    // The entry fails at its first text; the flag before it stays written.
    {"TextsOf256Units", "input_devices=1;device_text_length=256", 2, 2, STREAM_RESULT_FAILED,
     [](const Entries& e) {
       // These checks fix the order in which an entry is written: active flag, name, id, default
       // flag. A failure leaves the fields after it at the sentinel.
       EXPECT_EQ(Active(e[0]), 1);
       EXPECT_EQ(Flag(e[0], offsetof(AudioDeviceEntry, deviceString1)), kSentinelFlag);
       EXPECT_EQ(Default(e[0]), kSentinelFlag);
       EXPECT_TRUE(Untouched(e[1]));
     }},
    // 255 characters of two bytes each: the limit counts units, not bytes.
    {"TwoByteCharacters", "input_devices=1;device_text_length=255;device_text_char=\xC3\xA9", 1, 2,
     STREAM_RESULT_OK,
     [](const Entries& e) { EXPECT_EQ(Name(e[0]), kFirstName + Repeat(u"\u00E9", 255 - kFirstName.size())); }},
    // 139 characters, most of them surrogate pairs: the name has 255 units
    // and is written; the id has 256 and fails.
    {"SurrogatePairsPastTheLimit", "input_devices=1;device_text_length=139;device_text_char=\xF0\x9F\x98\x80", 1, 2,
     STREAM_RESULT_FAILED,
     [](const Entries& e) {
       // The name is 23 units and 116 pairs, 23 + 232 = 255. The id has only 22 units of its own,
       // so it takes 117 pairs and comes to 22 + 234 = 256, one too many.
       const std::u16string name = kFirstName + Repeat(u"\U0001F600", 139 - kFirstName.size());
       ASSERT_EQ(name.size(), 255u);
       EXPECT_EQ(Name(e[0]), name);
       EXPECT_EQ(Flag(e[0], offsetof(AudioDeviceEntry, deviceString2)), kSentinelFlag);
       EXPECT_EQ(Default(e[0]), kSentinelFlag);
     }},
    {"SurrogatePairsWithinTheLimit", "input_devices=1;device_text_length=138;device_text_char=\xF0\x9F\x98\x80", 1, 2,
     STREAM_RESULT_OK,
     [](const Entries& e) {
       // One character fewer: the id is 22 + 116 * 2 = 254 units and the name 23 + 115 * 2 = 253,
       // so both fit.
       EXPECT_EQ(Id(e[0]), kFirstId + Repeat(u"\U0001F600", 138 - kFirstId.size()));
       EXPECT_EQ(Default(e[0]), 1);
     }},
    {"NullTextsAreEmpty", "input_devices=1;null_device_text=1", 1, 2, STREAM_RESULT_OK,
     [](const Entries& e) {
       // The zero shows that an empty text was really written over the sentinel and that the field
       // was not skipped.
       EXPECT_EQ(Flag(e[0], offsetof(AudioDeviceEntry, deviceString1)), 0);
       EXPECT_EQ(Flag(e[0], offsetof(AudioDeviceEntry, deviceString2)), 0);
       EXPECT_EQ(Default(e[0]), 1);
     }},
    // Past index 255 the index goes on rather than wrapping to 0.
    {"CountAbove255", "input_devices=260", 300, 300, STREAM_RESULT_OK,
     [](const Entries& e) {
       EXPECT_EQ(Id(e[0]), kFirstId);
       // An index cut to eight bits would put device 0 here again, with its id ending in 0 and its
       // default flag set; the checks on entry 256 rule out both.
       EXPECT_EQ(Id(e[256]), u"softvexo.audio.input.256");
       EXPECT_EQ(Id(e[259]), u"softvexo.audio.input.259");
       EXPECT_EQ(Default(e[0]), 1);
       EXPECT_EQ(Default(e[256]), 0);
       EXPECT_TRUE(Untouched(e[260]));
     }},
    {"FullAbove255", "input_devices=300", 300, 300, STREAM_RESULT_ARRAY_FULL,
     [](const Entries& e) { EXPECT_EQ(Id(e[299]), u"softvexo.audio.input.299"); }},
};

void PrintTo(const EnumCase& c, std::ostream* out) { *out << c.name; }

class EnumAudioDevicesCase : public testing::TestWithParam<EnumCase> {};

TEST_P(EnumAudioDevicesCase, FillsTheArray) {
  const EnumCase& c = GetParam();
  // The controls must be in place before the call and stay until the end of the test, so the
  // object is named and not a temporary.
  const ScopedControls controls(c.controls);
  Entries entries(c.entries);
  if (!entries.empty()) std::memset(entries.data(), kSentinel, entries.size() * sizeof(AudioDeviceEntry));
  // data() of an empty vector need not be null, so the null array is passed explicitly.
  EXPECT_EQ(EnumAudioDevices(entries.empty() ? nullptr : entries.data(), c.count), c.expected);
  if (c.check) c.check(entries);
}

INSTANTIATE_TEST_SUITE_P(Devices, EnumAudioDevicesCase, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno::test
