// Whether the library stays in the process once it has been used.
//
// On Windows, VEXO.dll carries its C++ runtime and winpthread inside. That
// runtime makes process-wide state on first use and never frees it when the
// DLL is unloaded: a TLS index (a process has 1088), the event of its own
// thread-list lock once two threads meet on it (a join racing the joined
// thread's exit does), and its thread records. A host loads and unloads the
// SDK for every stream, so each stream left a TLS index and up to an event
// behind (measured under Wine: 61 handles after 30 display streams, 23
// before; the next free TLS index one higher per stream), and once the
// process's indexes are gone the runtime's TlsAlloc fails and it aborts the
// process (after some thousand streams). So on Windows the DLL pins
// itself at the first call of an entry point: the unload that follows is
// only a reference count, and the runtime's state is made once per process.
// Elsewhere the library is unloaded as usual (libvexo.so shares the
// system's C++ runtime and leaves nothing behind).
#pragma once

namespace softvexo {

// Keeps the library loaded until the process ends (Windows); nothing
// elsewhere. Cheap after the first call; safe from any thread.
void StayResident();

}  // namespace softvexo
