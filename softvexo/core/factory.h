// Object creation by interface identifier, behind vexoCreateInstance.
#pragma once

#include "core/controls.h"
#include "sdk/vexo_sdk.h"

namespace softvexo {

// Each creates a new object with one reference in *out, or returns a status.
[[nodiscard]] int32_t CreateRenderTargetCapture(const Controls& controls, VexoObject** out);  // VEXO_IID_ICAPTURE
[[nodiscard]] int32_t CreateDesktopCapture(const Controls& controls, VexoObject** out);       // VEXO_IID_IDTCAPTURE
[[nodiscard]] int32_t CreateDisplayEnumerator(const Controls& controls, VexoObject** out);    // VEXO_IID_DISPLAY_ENUMERATOR
[[nodiscard]] int32_t CreateCore(const Controls& controls, VexoObject** out);                 // VEXO_IID_ICORE
[[nodiscard]] int32_t CreateEncoder(const Controls& controls, VexoObject** out);              // VEXO_IID_IENCODE
[[nodiscard]] int32_t CreateDeviceEnumerator(const Controls& controls, VexoObject** out);     // VEXO_IID_DEVICE_ENUMERATOR

}  // namespace softvexo
