// The library's entry points: version, object creation by identifier, and
// the scripted failures of both.
#include "softvexo/softvexo_fixture.h"

namespace softvexo_test {
namespace {

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearControls();
    ASSERT_NE(Vexo().createInstance, nullptr) << "cannot load " SOFTVEXO_LIBRARY;
  }
};

using SoftvexoEntry = EntryTest;

TEST_F(SoftvexoEntry, VersionIs0_37_1UnlessScripted) {
  VexoVersion version{};
  ASSERT_EQ(Vexo().getVersion(&version), VEXO_STATUS_OK);
  EXPECT_EQ(version.major, 0u);
  EXPECT_EQ(version.minor, 37u);
  EXPECT_EQ(version.patch, 1u);

  SetControls("version=1.2.3");
  ASSERT_EQ(Vexo().getVersion(&version), VEXO_STATUS_OK);
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 2u);
  EXPECT_EQ(version.patch, 3u);

  EXPECT_EQ(Vexo().getVersion(nullptr), VEXO_STATUS_NULL_POINTER);
  SetControls("fail=vexoGetVersion:-30");
  EXPECT_EQ(Vexo().getVersion(&version), -30);
}

struct KindCase {
  const char* name;
  const VexoGuid* iid;
};

class CreateInstanceTest : public EntryTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CreateInstanceTest, MakesAnObjectWithOneReference) {
  VexoStatus status = VEXO_STATUS_FAIL;
  auto object = Create<vexo::Unknown>(*GetParam().iid, &status);
  ASSERT_EQ(status, VEXO_STATUS_OK);
  ASSERT_TRUE(object);
  // The object answers its own identifier with a second reference.
  vexo::SmartPtr<vexo::Unknown> again;
  EXPECT_EQ(object.QueryInterface(*GetParam().iid, again.Receive()), VEXO_STATUS_OK);
  EXPECT_EQ(again.Get(), object.Get());
  vexo::SmartPtr<vexo::Unknown> none;
  EXPECT_EQ(object.QueryInterface(VEXO_IID_MEMORY_BUFFER, none.Receive()), VEXO_STATUS_NOT_FOUND);
  EXPECT_FALSE(none);
}

TEST_P(CreateInstanceTest, ScriptedFailureHitsOnlyItsKind) {
  SetControls(std::string("fail=") + GetParam().name + ":-17");
  VexoStatus status = VEXO_STATUS_OK;
  auto object = Create<vexo::Unknown>(*GetParam().iid, &status);
  EXPECT_EQ(status, -17);
  EXPECT_FALSE(object);
  const VexoGuid& other = GetParam().iid == &VEXO_IID_ICORE ? VEXO_IID_IENCODE : VEXO_IID_ICORE;
  auto unaffected = Create<vexo::Unknown>(other, &status);
  EXPECT_EQ(status, VEXO_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(SoftvexoEntryKinds, CreateInstanceTest,
                         ::testing::Values(KindCase{"ICAPTURE", &VEXO_IID_ICAPTURE},
                                           KindCase{"IDTCAPTURE", &VEXO_IID_IDTCAPTURE},
                                           KindCase{"IENCODE", &VEXO_IID_IENCODE}, KindCase{"ICORE", &VEXO_IID_ICORE},
                                           KindCase{"DISPLAY_ENUMERATOR", &VEXO_IID_DISPLAY_ENUMERATOR},
                                           KindCase{"DEVICE_ENUMERATOR", &VEXO_IID_DEVICE_ENUMERATOR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoftvexoEntry, RefusesWhatItCannotServe) {
  VexoObject* object = reinterpret_cast<VexoObject*>(1);
  EXPECT_EQ(Vexo().createInstance(vexo::RuntimeVersion, &VEXO_IID_IATTRIBUTES, &object), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(Vexo().createInstance(vexo::RuntimeVersion, nullptr, &object), VEXO_STATUS_NULL_POINTER);
  EXPECT_EQ(Vexo().createInstance(vexo::RuntimeVersion, &VEXO_IID_ICORE, nullptr), VEXO_STATUS_NULL_POINTER);
  // A caller built for a newer or another SDK.
  for (VexoVersion asked : {VexoVersion{0, 38, 0}, VexoVersion{0, 37, 2}, VexoVersion{1, 0, 0}}) {
    EXPECT_EQ(Vexo().createInstance(asked, &VEXO_IID_ICORE, &object), VEXO_STATUS_UNSUPPORTED);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(Vexo().createInstance(VexoVersion{0, 36, 9}, &VEXO_IID_ICORE, &object), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Core> owned(object);

  SetControls("fail=vexoCreateInstance:-9");
  EXPECT_EQ(Vexo().createInstance(vexo::RuntimeVersion, &VEXO_IID_ICORE, &object), -9);
}

TEST_F(SoftvexoEntry, CoreDescribesTheSoftwareAdapter) {
  auto core = Create<vexo::Core>(VEXO_IID_ICORE);
  ASSERT_TRUE(core);
  uint64_t adapter = 0;
  const char16_t* name = nullptr;
  EXPECT_EQ(core.GetAdapterId(&adapter), VEXO_STATUS_OK);
  EXPECT_NE(adapter, 0u);
  EXPECT_EQ(core.GetAdapterName(&name), VEXO_STATUS_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"softvexo CPU adapter");
  uint64_t value = 0;
  EXPECT_EQ(core.GetOption(7, &value), VEXO_STATUS_NOT_FOUND);
  EXPECT_EQ(core.SetOption(7, 42), VEXO_STATUS_OK);
  EXPECT_EQ(core.GetOption(7, &value), VEXO_STATUS_OK);
  EXPECT_EQ(value, 42u);

  SetControls("fail=GetAdapterId:-77");
  auto failing = Create<vexo::Core>(VEXO_IID_ICORE);
  EXPECT_EQ(failing.GetAdapterId(&adapter), -77);
  EXPECT_EQ(failing.GetAdapterName(&name), VEXO_STATUS_OK);
}

TEST(SoftvexoEntryVariant, NoEntryVariantExportsNothing) {
  lumeno::platform::Library* handle = lumeno::platform::LoadLibrary(SOFTVEXO_NOENTRY_LIBRARY);
  ASSERT_NE(handle, nullptr) << "cannot load " SOFTVEXO_NOENTRY_LIBRARY;
  EXPECT_EQ(lumeno::platform::ResolveSymbol(handle, kVexoGetVersionName), nullptr);
  EXPECT_EQ(lumeno::platform::ResolveSymbol(handle, kVexoCreateInstanceName), nullptr);
  lumeno::platform::ReleaseLibrary(handle);
}

}  // namespace
}  // namespace softvexo_test
