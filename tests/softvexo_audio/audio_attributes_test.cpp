// The Attributes object, through a capture's attributes as a caller gets
// them: every entry of the table, by the wrapper's entry numbers.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "softvexo_audio.h"

namespace softvexo_audio {
namespace {

constexpr VexoGuid kKey = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr VexoGuid kOtherKey = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

class AudioAttributesTest : public SoftvexoTest {
 protected:
  void SetUp() override {
    SoftvexoTest::SetUp();
    capture_ = Capture();
    ASSERT_TRUE(capture_);
    attributes_ = Query<vexo::Attributes>(capture_, VEXO_IID_IATTRIBUTES);
    ASSERT_TRUE(attributes_);
  }

  vexo::SmartPtr<vexo::Capture> capture_;
  vexo::SmartPtr<vexo::Attributes> attributes_;
};

TEST_F(AudioAttributesTest, EveryTypeRoundTrips) {
  const auto& a = attributes_;
  struct Case {
    const char* type;
    std::function<VexoStatus()> set;
    std::function<bool()> readsBack;  // the getter gives the value set
  };
  const VexoGuid guidValue = VEXO_IID_STATISTIC;
  const Case cases[] = {
      {"uint64", [&] { return a.SetUInt64(kKey, 0xFEDCBA9876543210ull); },
       [&] { uint64_t v = 0; return a.GetUInt64(kKey, &v) == 0 && v == 0xFEDCBA9876543210ull; }},
      {"int64", [&] { return a.SetInt64(kKey, -1234567890123ll); },
       [&] { int64_t v = 0; return a.GetInt64(kKey, &v) == 0 && v == -1234567890123ll; }},
      {"double", [&] { return a.SetDouble(kKey, -2.5e-7); },
       [&] { double v = 0; return a.GetDouble(kKey, &v) == 0 && v == -2.5e-7; }},
      {"uint32", [&] { return a.SetUInt32(kKey, 0xF0000001u); },
       [&] { uint32_t v = 0; return a.GetUInt32(kKey, &v) == 0 && v == 0xF0000001u; }},
      {"int32", [&] { return a.SetInt32(kKey, -77); },
       [&] { int32_t v = 0; return a.GetInt32(kKey, &v) == 0 && v == -77; }},
      {"bool", [&] { return a.SetBool(kKey, true); },
       [&] { bool v = false; return a.GetBool(kKey, &v) == 0 && v; }},
      {"guid", [&] { return a.SetGuid(kKey, &guidValue); },
       [&] { VexoGuid v{}; return a.GetGuid(kKey, &v) == 0 && v == guidValue; }},
      {"string", [&] { return a.SetString(kKey, "Soft \xC3\xA9"); },
       [&] {
         uint32_t length = 0;
         char text[16] = {};
         return a.GetStringLength(kKey, &length) == 0 && length == 7 &&
                a.GetString(kKey, text, sizeof text) == 0 && std::string(text) == "Soft \xC3\xA9";
       }},
      {"blob", [&] { static const uint8_t bytes[] = {0, 1, 0xFF, 7}; return a.SetBlob(kKey, bytes, 4, 0); },
       [&] {
         uint32_t size = 0, copied = 0;
         uint8_t out[8] = {};
         return a.GetBlobSize(kKey, &size) == 0 && size == 4 && a.GetBlob(kKey, out, sizeof out, &copied) == 0 &&
                copied == 4 && out[0] == 0 && out[1] == 1 && out[2] == 0xFF && out[3] == 7;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.set(), VEXO_STATUS_OK);
    EXPECT_TRUE(c.readsBack());
    bool present = false;
    EXPECT_EQ(a.HasKey(kKey, &present), VEXO_STATUS_OK);
    EXPECT_TRUE(present);
    EXPECT_EQ(a.HasKey(kOtherKey, &present), VEXO_STATUS_OK);
    EXPECT_FALSE(present) << "keys differ in their last byte";
  }
}

TEST_F(AudioAttributesTest, MissingKeysAreNotFound) {
  uint64_t u64;
  int64_t i64;
  double d;
  uint32_t u32;
  int32_t i32;
  bool b;
  VexoGuid g;
  char text[4];
  uint8_t blob[4];
  const auto& a = attributes_;
  EXPECT_EQ(a.GetUInt64(kKey, &u64), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetInt64(kKey, &i64), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetDouble(kKey, &d), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetUInt32(kKey, &u32), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetInt32(kKey, &i32), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetBool(kKey, &b), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetGuid(kKey, &g), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetStringLength(kKey, &u32), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetString(kKey, text, sizeof text), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetBlobSize(kKey, &u32), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetBlob(kKey, blob, sizeof blob, &u32), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.DeleteKey(kKey), VEXO_STATUS_NOT_FOUND);
}

TEST_F(AudioAttributesTest, IntegersWidenOnlyWhereTheValueFits) {
  struct Case {
    const char* stored;
    std::function<VexoStatus()> set;
    VexoStatus asUInt64, asInt64, asUInt32;
    uint64_t u64;
    int64_t i64;
  };
  const auto& a = attributes_;
  const Case cases[] = {
      {"uint32", [&] { return a.SetUInt32(kKey, 4000000000u); }, 0, 0, 0, 4000000000u, 4000000000ll},
      {"int32 >= 0", [&] { return a.SetInt32(kKey, 5); }, 0, 0, VEXO_STATUS_INVALID_ARGUMENT, 5, 5},
      {"int32 < 0", [&] { return a.SetInt32(kKey, -5); }, VEXO_STATUS_INVALID_ARGUMENT, 0, VEXO_STATUS_INVALID_ARGUMENT, 0, -5},
      {"uint64 above int64", [&] { return a.SetUInt64(kKey, ~0ull); }, 0, VEXO_STATUS_INVALID_ARGUMENT,
       VEXO_STATUS_INVALID_ARGUMENT, ~0ull, 0},
      {"double", [&] { return a.SetDouble(kKey, 1.0); }, VEXO_STATUS_INVALID_ARGUMENT, VEXO_STATUS_INVALID_ARGUMENT,
       VEXO_STATUS_INVALID_ARGUMENT, 0, 0},
      {"string", [&] { return a.SetString(kKey, "48000"); }, VEXO_STATUS_INVALID_ARGUMENT,
       VEXO_STATUS_INVALID_ARGUMENT, VEXO_STATUS_INVALID_ARGUMENT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(c.set(), VEXO_STATUS_OK);
    uint64_t u64 = 0;
    int64_t i64 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(a.GetUInt64(kKey, &u64), c.asUInt64);
    EXPECT_EQ(a.GetInt64(kKey, &i64), c.asInt64);
    EXPECT_EQ(a.GetUInt32(kKey, &u32), c.asUInt32);
    if (c.asUInt64 == 0) {
      EXPECT_EQ(u64, c.u64);
    }
    if (c.asInt64 == 0) {
      EXPECT_EQ(i64, c.i64);
    }
  }
}

TEST_F(AudioAttributesTest, OtherTypeMismatchesAreInvalidArguments) {
  const auto& a = attributes_;
  ASSERT_EQ(a.SetUInt32(kKey, 1), VEXO_STATUS_OK);
  bool b;
  VexoGuid g;
  char text[8];
  uint32_t size;
  EXPECT_EQ(a.GetBool(kKey, &b), VEXO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(a.GetGuid(kKey, &g), VEXO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(a.GetString(kKey, text, sizeof text), VEXO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(a.GetStringLength(kKey, &size), VEXO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(a.GetBlobSize(kKey, &size), VEXO_STATUS_INVALID_ARGUMENT);
  // A new value replaces the old one with its own type.
  ASSERT_EQ(a.SetBool(kKey, false), VEXO_STATUS_OK);
  EXPECT_EQ(a.GetBool(kKey, &b), VEXO_STATUS_OK);
  EXPECT_EQ(a.GetUInt32(kKey, &size), VEXO_STATUS_INVALID_ARGUMENT);
}

TEST_F(AudioAttributesTest, TooSmallBuffersAreRefusedWithTheSizeKnown) {
  const auto& a = attributes_;
  ASSERT_EQ(a.SetString(kKey, "abcd"), VEXO_STATUS_OK);
  char text[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(a.GetString(kKey, text, 4), VEXO_STATUS_BUFFER_TOO_SMALL) << "no room for the terminator";
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(a.GetString(kKey, text, 5), VEXO_STATUS_OK);
  EXPECT_STREQ(text, "abcd");

  const uint8_t bytes[6] = {9, 8, 7, 6, 5, 4};
  ASSERT_EQ(a.SetBlob(kOtherKey, bytes, sizeof bytes, 0), VEXO_STATUS_OK);
  uint8_t out[6] = {};
  uint32_t size = 0;
  EXPECT_EQ(a.GetBlob(kOtherKey, out, 5, &size), VEXO_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(out[0], 0);
  // An empty blob is a value too.
  ASSERT_EQ(a.SetBlob(kOtherKey, nullptr, 0, 0), VEXO_STATUS_OK);
  EXPECT_EQ(a.GetBlobSize(kOtherKey, &size), VEXO_STATUS_OK);
  EXPECT_EQ(size, 0u);
}

TEST_F(AudioAttributesTest, DeleteRemovesOnlyThatKey) {
  const auto& a = attributes_;
  ASSERT_EQ(a.SetDouble(kKey, 1.5), VEXO_STATUS_OK);
  ASSERT_EQ(a.SetDouble(kOtherKey, 2.5), VEXO_STATUS_OK);
  EXPECT_EQ(a.DeleteKey(kKey), VEXO_STATUS_OK);
  bool present = true;
  EXPECT_EQ(a.HasKey(kKey, &present), VEXO_STATUS_OK);
  EXPECT_FALSE(present);
  double d = 0;
  EXPECT_EQ(a.GetDouble(kKey, &d), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(a.GetDouble(kOtherKey, &d), VEXO_STATUS_OK);
  EXPECT_EQ(d, 2.5);
}

TEST_F(AudioAttributesTest, ValuesAreSharedByEveryAttributesObjectOfTheCapture) {
  ASSERT_EQ(attributes_.SetInt32(kKey, 42), VEXO_STATUS_OK);
  auto again = Query<vexo::Attributes>(capture_, VEXO_IID_IATTRIBUTES);
  ASSERT_TRUE(again);
  int32_t value = 0;
  EXPECT_EQ(again.GetInt32(kKey, &value), VEXO_STATUS_OK);
  EXPECT_EQ(value, 42);
}

TEST_F(AudioAttributesTest, QueryForAttributesGivesItselfWithANewReference) {
  auto self = Query<vexo::Attributes>(attributes_, VEXO_IID_IATTRIBUTES);
  ASSERT_TRUE(self);
  EXPECT_EQ(self.Get()->handle, attributes_.Get()->handle);
  vexo::SmartPtr<vexo::Unknown> other;
  EXPECT_EQ(attributes_.QueryInterface(VEXO_IID_STATISTIC, other.Receive()), VEXO_STATUS_NOT_FOUND);
  EXPECT_FALSE(other);
  // Both references are owned: the object and the capture outlive the first.
  attributes_.Reset();
  capture_.Reset();
  uint64_t rate = 0;
  EXPECT_EQ(self.GetUInt64(VEXO_ATTRIBUTE_SAMPLE_RATE, &rate), VEXO_STATUS_OK);
  EXPECT_EQ(rate, 48000u);
}

}  // namespace
}  // namespace softvexo_audio
