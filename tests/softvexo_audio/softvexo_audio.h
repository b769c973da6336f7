// What the softvexo audio tests share: the library opened as a caller opens
// it, the controls of the test, and small readers of the SDK objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/library.h"
#include "sdk/vexo_sdk.h"

namespace softvexo_audio {

// vexoCreateInstance of softvexo's library (SOFTVEXO_LIBRARY, its build's
// target file); the library stays loaded.
inline VexoCreateInstanceProc CreateInstanceEntry() {
  // Kept, so that the load stays reachable.
  static lumeno::platform::Library* const library = lumeno::platform::LoadLibrary(SOFTVEXO_LIBRARY);
  static VexoCreateInstanceProc entry = [] {
    return library ? reinterpret_cast<VexoCreateInstanceProc>(
                         lumeno::platform::ResolveSymbol(library, kVexoCreateInstanceName))
                   : nullptr;
  }();
  return entry;
}

// Each case runs in a process of its own, so it may set the controls freely.
inline void SetControls(const char* text) { lumeno::platform::SetEnvironment("SOFTVEXO_CONTROLS", text); }

class SoftvexoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumeno::platform::SetEnvironment("SOFTVEXO_CONTROLS", nullptr);
    ASSERT_NE(CreateInstanceEntry(), nullptr) << "cannot load " SOFTVEXO_LIBRARY;
  }

  static vexo::SmartPtr<vexo::DeviceEnumerator> Enumerator() {
    vexo::SmartPtr<vexo::DeviceEnumerator> enumerator;
    VexoStatus status = CreateInstanceEntry()(vexo::RuntimeVersion, &VEXO_IID_DEVICE_ENUMERATOR,
                                              enumerator.Receive());
    EXPECT_EQ(status, VEXO_STATUS_OK);
    return enumerator;
  }

  static vexo::SmartPtr<vexo::AudioDevice> Device(uint32_t kind, uint32_t index) {
    vexo::SmartPtr<vexo::AudioDevice> device;
    auto enumerator = Enumerator();
    if (enumerator) {
      EXPECT_EQ(enumerator.EnumDevices(kind, index, device.Receive()), VEXO_STATUS_OK);
    }
    return device;
  }

  static vexo::SmartPtr<vexo::Capture> Capture(uint32_t kind = VEXO_DEVICE_KIND_AUDIO_OUTPUT) {
    vexo::SmartPtr<vexo::Capture> capture;
    auto device = Device(kind, 0);
    if (device) {
      EXPECT_EQ(device.CreateCapture(capture.Receive()), VEXO_STATUS_OK);
    }
    return capture;
  }

  template <class Kind>
  static vexo::SmartPtr<Kind> Query(const vexo::Binding<vexo::UnknownService>& object, const VexoGuid& iid) {
    vexo::SmartPtr<Kind> result;
    EXPECT_EQ(object.QueryInterface(iid, result.Receive()), VEXO_STATUS_OK);
    return result;
  }
};

}  // namespace softvexo_audio
