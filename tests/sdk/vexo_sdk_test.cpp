// The SDK header's identifiers against their published text forms, and the
// small helpers that compare and spell them. (The records' layouts are fixed
// by static_asserts in the header itself.)
#include "sdk/vexo_sdk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <iterator>
#include <string>

namespace {

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into the usual GUID layout:
// three native integers, then eight bytes in text order.
bool ParseGuid(const char* text, VexoGuid* guid) {
  // The fields are read as unsigned because %x stores an unsigned int; the narrower members are
  // filled by casts further down.
  unsigned data1, data2, data3, bytes[8];
  // Stays 0 unless sscanf gets past the closing brace. %n is not counted in the return value, so
  // the field count alone cannot show that the brace was there.
  int end = 0;
  const int fields = std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &data1, &data2, &data3, &bytes[0],
                                 &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7], &end);
  // A full form has 32 hex digits, 4 dashes and 2 braces, so end must be 38. A field with too few
  // digits makes it smaller, and a missing brace leaves it 0. text[end] is read only once end is
  // known to be 38, and it rejects trailing characters.
  if (fields != 11 || end != 38 || text[end] != '\0') return false;
  // The first three fields are stored as integers, so their memory order follows the machine: on a
  // little-endian one 62930201 lies as 01 02 93 62. The last eight bytes keep text order,
  // A34E-35F3... lying as A3 4E 35 F3.
  guid->data1 = data1;
  guid->data2 = static_cast<uint16_t>(data2);
  guid->data3 = static_cast<uint16_t>(data3);
  for (int i = 0; i < 8; ++i) guid->data4[i] = static_cast<uint8_t>(bytes[i]);
  return true;
}

// The length is passed explicitly, so a zero byte inside the identifier does not cut the string
// short. The result can be compared and put in a std::set without relying on the header's own
// operator==, which has a test of its own.
std::string Bytes(const VexoGuid& guid) {
  return std::string(reinterpret_cast<const char*>(&guid), sizeof guid);
}

// One row of the tables below: text is parsed and compared with value, and name only labels a
// failure.
struct NamedGuid {
  const char* name;
  const char* text;
  const VexoGuid& value;
};

// Interface identifiers, attribute keys and statistic types as published.
const NamedGuid kInterfaces[] = {
    {"VEXO_IID_ICAPTURE", "{62930201-AD25-5E47-A34E-35F3F54217A6}", VEXO_IID_ICAPTURE},
    {"VEXO_IID_IDTCAPTURE", "{62A00201-AD25-5E47-A34E-35F3F54217A6}", VEXO_IID_IDTCAPTURE},
    {"VEXO_IID_IENCODE", "{62970201-AD25-5E47-A34E-35F3F54217A6}", VEXO_IID_IENCODE},
    {"VEXO_IID_ICORE", "{AA7B4421-45EB-A1B1-BC4E-ACB33CD1D606}", VEXO_IID_ICORE},
    {"VEXO_IID_DISPLAY_ENUMERATOR", "{4B743422-1145-ED4C-85AF-1D3F40AED887}", VEXO_IID_DISPLAY_ENUMERATOR},
    {"VEXO_IID_DEVICE_ENUMERATOR", "{4085BEB6-7661-4716-B63F-AC685135D03A}", VEXO_IID_DEVICE_ENUMERATOR},
    {"VEXO_IID_IATTRIBUTES", "{02F9E510-3EE3-8848-921E-78DD91EE3989}", VEXO_IID_IATTRIBUTES},
    {"VEXO_IID_MEMORY_BUFFER", "{176433CE-79B8-2A48-9E35-5C52C9DCBA32}", VEXO_IID_MEMORY_BUFFER},
    {"VEXO_IID_STATISTIC", "{E37CBC20-7A86-5749-A318-EED7C644C55F}", VEXO_IID_STATISTIC},
};
// Not part of the distinctness test, because two of its rows hold the same key.
const NamedGuid kAttributeKeys[] = {
    {"PRESENTATION_TIME", "{B84FAD17-53DA-7048-B0FD-F82DBD6C2FC5}", VEXO_ATTRIBUTE_PRESENTATION_TIME},
    {"DECODING_TIME", "{358C89A5-282C-B045-A1A5-A10890A66ACA}", VEXO_ATTRIBUTE_DECODING_TIME},
    {"AVERAGE_QP", "{D8C326EE-C2EF-5643-A33B-42193C868591}", VEXO_ATTRIBUTE_AVERAGE_QP},
    {"SAMPLE_RATE", "{87304CF8-CA26-264C-9CBA-5E66CD157825}", VEXO_ATTRIBUTE_SAMPLE_RATE},
    {"CHANNEL_COUNT", "{C716710C-272D-E94E-A42C-1B72BEA8D15A}", VEXO_ATTRIBUTE_CHANNEL_COUNT},
    // An audio capture's start time shares the presentation time's key.
    {"SOURCE_TIMESTAMP", "{B84FAD17-53DA-7048-B0FD-F82DBD6C2FC5}", VEXO_ATTRIBUTE_SOURCE_TIMESTAMP},
};
// Rows added here are picked up by both the text test and the distinctness test, so each must
// differ from the others.
const NamedGuid kStatisticTypes[] = {
    {"TOTAL_CAPTURE", "{C3A522CB-9413-0C4B-B4F0-97E57A07D5B3}", VEXO_STATISTIC_TYPE::TOTAL_CAPTURE},
    {"WAIT_FOR_RENDER", "{CD70F0E5-5A5B-784C-8021-41CF85981CD4}", VEXO_STATISTIC_TYPE::WAIT_FOR_RENDER},
    {"PROCESSING", "{547F4145-6D11-3A46-8BF1-1153F7356038}", VEXO_STATISTIC_TYPE::PROCESSING},
    {"TOTAL_ENCODE", "{1147C023-1BF4-DD42-974A-220DDFE8D3DD}", VEXO_STATISTIC_TYPE::TOTAL_ENCODE},
    {"GAME_RENDER", "{4F913A55-371D-A74B-AABF-C85A297B661D}", VEXO_STATISTIC_TYPE::GAME_RENDER},
    {"MOUSE_UPDATE_ONLY_RENDER", "{29BC9A72-59C8-9E40-8B0C-B60844D5412A}",
     VEXO_STATISTIC_TYPE::MOUSE_UPDATE_ONLY_RENDER},
    {"FRC_GRAB_FRAME", "{244EB94E-6722-8E4D-96B1-12E4BE356945}", VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME},
    {"FRC_SKIP_FRAME", "{36D67F7D-AEDE-CF41-81C8-E930D440E918}", VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME},
    {"FRC_DUB_FRAME", "{97CFA143-6E29-8344-B3A8-D13AEC1A2B34}", VEXO_STATISTIC_TYPE::FRC_DUB_FRAME},
    {"ONLY_ENCODE_OPERATION", "{AC26E6C0-1305-C24C-9F1F-BA24B95503C0}", VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION},
    {"AUDIO_CAPTURE_GRAB", "{4A844BE8-A581-D04A-850F-3DE6B2C04BFA}", VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB},
    {"FIRST_CHUNK_ENCODING", "{728175D7-FAB8-CC49-B566-8919EB3B17D5}", VEXO_STATISTIC_TYPE::FIRST_CHUNK_ENCODING},
    {"SYNC_WAITING", "{D99A1598-5104-4F4E-B4EF-53C823D76706}", VEXO_STATISTIC_TYPE::SYNC_WAITING},
    {"RESET", "{E596ED60-7504-AF46-B96A-B9799E3FA622}", VEXO_STATISTIC_TYPE::RESET},
};

// A failed ASSERT_TRUE leaves only this helper, so a malformed text skips its own comparison while
// the caller's loop goes on to the next row.
void ExpectMatchesText(const NamedGuid& named) {
  SCOPED_TRACE(named.name);
  VexoGuid parsed = {};
  ASSERT_TRUE(ParseGuid(named.text, &parsed));
  EXPECT_EQ(Bytes(named.value), Bytes(parsed));
}

TEST(VexoSdk, IdentifiersMatchTheirTextForms) {
  for (const NamedGuid& named : kInterfaces) ExpectMatchesText(named);
  for (const NamedGuid& named : kAttributeKeys) ExpectMatchesText(named);
  for (const NamedGuid& named : kStatisticTypes) ExpectMatchesText(named);
}

// A set drops duplicates, so two equal identifiers among the nine interfaces would leave a size of
// 8 and fail. The groups are checked separately; a value shared between an interface and a
// statistic type would not be noticed.
TEST(VexoSdk, IdentifiersWithinAGroupAreDistinct) {
  std::set<std::string> interfaces, types;
  for (const NamedGuid& named : kInterfaces) interfaces.insert(Bytes(named.value));
  for (const NamedGuid& named : kStatisticTypes) types.insert(Bytes(named.value));
  EXPECT_EQ(interfaces.size(), std::size(kInterfaces));
  EXPECT_EQ(types.size(), std::size(kStatisticTypes));
}

// The header's operator== compares every byte, not just the leading ones.
TEST(VexoSdk, GuidEqualityLooksAtEveryField) {
  for (size_t byte = 0; byte < sizeof(VexoGuid); ++byte) {
    SCOPED_TRACE(byte);
    // A fresh copy on each pass, so exactly one byte differs from the original.
    VexoGuid changed = VEXO_IID_ICAPTURE;
    // XOR with 1 changes a byte whatever its value, for example 0x62 to 0x63, so the two sides can
    // never be equal by chance.
    reinterpret_cast<uint8_t*>(&changed)[byte] ^= 0x01;
    EXPECT_FALSE(changed == VEXO_IID_ICAPTURE);
  }
  // The left side is a separate copy, so equality has to come from the contents and not from the
  // address. It also rules out an operator that returns false for everything.
  EXPECT_TRUE(VexoGuid(VEXO_IID_ICAPTURE) == VEXO_IID_ICAPTURE);
}

// Pixel formats are four characters in memory order.
TEST(VexoSdk, FourccsSpellTheirNamesInMemory) {
  // On a little-endian machine the first character is the lowest byte: "NV12" is 4E 56 31 32 in
  // memory, which is the integer 0x3231564E.
  const struct {
    uint32_t fourcc;
    const char* name;
  } cases[] = {{VEXO_FOURCC_BGR4, "BGR4"}, {VEXO_FOURCC_RGB4, "RGB4"}, {VEXO_FOURCC_NV12, "NV12"}};
  for (const auto& c : cases) {
    // Five zeroed bytes for four characters; the last one stays zero and ends the string for
    // EXPECT_STREQ.
    char spelled[5] = {};
    std::memcpy(spelled, &c.fourcc, 4);
    EXPECT_STREQ(spelled, c.name);
  }
}

}  // namespace
