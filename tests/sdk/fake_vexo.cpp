// A stand-in for the SDK library: it reports a chosen version and records
// how it is called. No state of it survives an unload, so a fresh load shows
// whether an earlier one was released.
#include "fake_vexo.h"

#ifndef FAKE_VEXO_MAJOR
#define FAKE_VEXO_MAJOR 0
#endif
#ifndef FAKE_VEXO_MINOR
#define FAKE_VEXO_MINOR 37
#endif
#ifndef FAKE_VEXO_PATCH
#define FAKE_VEXO_PATCH 1
#endif
#ifndef FAKE_VEXO_VERSION_STATUS
#define FAKE_VEXO_VERSION_STATUS 0
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int32_t versionCalls = 0;
FakeCreateRecord lastCreate = {};
}  // namespace

#ifndef FAKE_VEXO_NO_GET_VERSION
FAKE_EXPORT VexoStatus vexoGetVersion(VexoVersion* version) {
  ++versionCalls;
  version->major = FAKE_VEXO_MAJOR;
  version->minor = FAKE_VEXO_MINOR;
  version->patch = FAKE_VEXO_PATCH;
  return FAKE_VEXO_VERSION_STATUS;
}
#endif

#ifndef FAKE_VEXO_NO_CREATE_INSTANCE
FAKE_EXPORT VexoStatus vexoCreateInstance(VexoVersion version, const VexoGuid* iid, VexoObject** object) {
  ++lastCreate.calls;
  lastCreate.version = version;
  lastCreate.iid = *iid;
  lastCreate.iidAddress = iid;
  lastCreate.object = object;
  static VexoObject created = {};
  *object = &created;
  return kFakeCreateStatus;
}
#endif

FAKE_EXPORT int32_t fakeVexoVersionCalls(void) { return versionCalls; }

FAKE_EXPORT void fakeVexoLastCreate(FakeCreateRecord* record) { *record = lastCreate; }
