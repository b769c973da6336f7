// What a fake SDK library records, for the loader's tests. Each fake is one
// build of fake_vexo.cpp; compile definitions choose the version it reports
// and which entry point it leaves out.
#pragma once

#include <cstdint>

#include "sdk/vexo_sdk.h"

extern "C" {

// The arguments of the latest vexoCreateInstance call.
struct FakeCreateRecord {
  int32_t calls;
  VexoVersion version;
  VexoGuid iid;                // the identifier as the fake saw it
  const VexoGuid* iidAddress;  // where it was handed over
  VexoObject** object;
};

typedef int32_t (*FakeVersionCallsProc)(void);
typedef void (*FakeLastCreateProc)(FakeCreateRecord* record);

}  // extern "C"

inline constexpr char kFakeVersionCallsName[] = "fakeVexoVersionCalls";
inline constexpr char kFakeLastCreateName[] = "fakeVexoLastCreate";

// What the fake's vexoCreateInstance returns and stores in *object.
inline constexpr int32_t kFakeCreateStatus = -4242;
