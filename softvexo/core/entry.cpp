// The library's two C entry points.
//
// vexoCreateInstance answers, besides the statuses of the objects' makers:
// VEXO_STATUS_NULL_POINTER for a null identifier or out pointer,
// VEXO_STATUS_UNSUPPORTED for a version it cannot serve (another major
// version, or a newer minor.patch than its own), VEXO_STATUS_NOT_FOUND for an
// unknown interface identifier. fail=vexoCreateInstance:s scripts every
// creation; fail=ICAPTURE:s (IDTCAPTURE, IENCODE, ICORE, DISPLAY_ENUMERATOR,
// DEVICE_ENUMERATOR) one kind. fail=vexoGetVersion:s scripts the version.
//
// Built with SOFTVEXO_NO_ENTRY_POINTS (the vexo_noentry variant), the
// library exports neither, for tests of a loader that must reject it.
#include "core/controls.h"
#include "core/factory.h"
#include "core/residence.h"
#include "sdk/vexo_sdk.h"

namespace softvexo {
namespace {

struct Kind {
  const VexoGuid* iid;
  const char* name;
  int32_t (*create)(const Controls&, VexoObject**);
};

const Kind kKinds[] = {
    {&VEXO_IID_ICAPTURE, "ICAPTURE", CreateRenderTargetCapture},
    {&VEXO_IID_IDTCAPTURE, "IDTCAPTURE", CreateDesktopCapture},
    {&VEXO_IID_IENCODE, "IENCODE", CreateEncoder},
    {&VEXO_IID_ICORE, "ICORE", CreateCore},
    {&VEXO_IID_DISPLAY_ENUMERATOR, "DISPLAY_ENUMERATOR", CreateDisplayEnumerator},
    {&VEXO_IID_DEVICE_ENUMERATOR, "DEVICE_ENUMERATOR", CreateDeviceEnumerator},
};

bool Serves(const Controls& c, const VexoVersion& asked) {
  if (asked.major != c.versionMajor) return false;
  if (asked.minor != c.versionMinor) return asked.minor < c.versionMinor;
  return asked.patch <= c.versionPatch;
}

}  // namespace

[[nodiscard]] VexoStatus GetVersion(VexoVersion* version) {
  const Controls controls = ReadControls();
  const int32_t scripted = controls.FailStatus("vexoGetVersion");
  if (scripted < 0) return scripted;
  if (!version) return VEXO_STATUS_NULL_POINTER;
  version->major = controls.versionMajor;
  version->minor = controls.versionMinor;
  version->patch = controls.versionPatch;
  return scripted;
}

[[nodiscard]] VexoStatus CreateInstance(VexoVersion version, const VexoGuid* iid, VexoObject** object) {
  if (!object) return VEXO_STATUS_NULL_POINTER;
  *object = nullptr;
  if (!iid) return VEXO_STATUS_NULL_POINTER;
  const Controls controls = ReadControls();
  int32_t scripted = controls.FailStatus("vexoCreateInstance");
  if (scripted < 0) return scripted;
  if (!Serves(controls, version)) return VEXO_STATUS_UNSUPPORTED;
  for (const Kind& kind : kKinds) {
    if (!(*kind.iid == *iid)) continue;
    const int32_t kindScripted = controls.FailStatus(kind.name);
    if (kindScripted < 0) return kindScripted;
    try {
      if (int32_t status = kind.create(controls, object)) return status;
    } catch (...) {
      *object = nullptr;
      return VEXO_STATUS_OUT_OF_MEMORY;
    }
    return kindScripted ? kindScripted : scripted;
  }
  return VEXO_STATUS_NOT_FOUND;
}

}  // namespace softvexo

#ifndef SOFTVEXO_NO_ENTRY_POINTS
// The library's only exports: a DLL exports what is marked dllexport, a
// shared object what has default visibility (everything else is hidden).
#if defined(_WIN32)
#define SOFTVEXO_ENTRY __declspec(dllexport)
#else
#define SOFTVEXO_ENTRY __attribute__((visibility("default")))
#endif

extern "C" {

SOFTVEXO_ENTRY VexoStatus vexoGetVersion(VexoVersion* version) {
  softvexo::StayResident();
  return softvexo::GetVersion(version);
}

SOFTVEXO_ENTRY VexoStatus vexoCreateInstance(VexoVersion version, const VexoGuid* iid, VexoObject** object) {
  softvexo::StayResident();
  return softvexo::CreateInstance(version, iid, object);
}

}  // extern "C"
#endif
