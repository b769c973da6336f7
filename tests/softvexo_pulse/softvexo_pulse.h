// What the PulseAudio tests of softvexo share: softvexo's library opened as
// a caller opens it (softvexo_audio.h), with a server of the test's own
// running (fixtures/pulse_server.h) and named by PULSE_SERVER.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fixtures/pulse_server.h"
#include "softvexo_audio/softvexo_audio.h"

namespace softvexo_pulse {

using lumeno::test::PulseServer;

class PulseTest : public softvexo_audio::SoftvexoTest {
 protected:
  void SetUp() override {
    SoftvexoTest::SetUp();
    std::string error;
    server_ = PulseServer::Start(&error);
    if (!server_) {
      if (PulseServer::Required()) FAIL() << "cannot start PulseAudio: " << error;
      GTEST_SKIP() << "cannot start PulseAudio: " << error;
    }
  }
  void TearDown() override { server_.reset(); }

  // The device of `kind` whose id is `id`, from a new enumerator.
  static vexo::SmartPtr<vexo::AudioDevice> DeviceById(uint32_t kind, const std::u16string& id) {
    auto enumerator = Enumerator();
    for (uint32_t index = 0; enumerator && index < 64; ++index) {
      vexo::SmartPtr<vexo::AudioDevice> device;
      if (enumerator.EnumDevices(kind, index, device.Receive()) != VEXO_STATUS_OK) break;
      const char16_t* text = nullptr;
      if (device.GetId(&text) == VEXO_STATUS_OK && text && id == text) return device;
    }
    ADD_FAILURE() << "no device of kind " << kind << " with the id asked for";
    return {};
  }

  std::unique_ptr<PulseServer> server_;
};

// An ASCII text as UTF-16 (the fixture's device names are ASCII).
inline std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace softvexo_pulse
