// Internal to the platform layer: what each system's stop-request backend
// gives signals_common.cpp, which keeps the handler and the installation
// state and calls these under its installation lock.
#pragma once

namespace lumeno::platform::detail {

// Starts the watcher thread that delivers the requests, once for the
// process (later calls return true at once). False when it cannot start.
bool StartStopWatcher();

// Puts this layer's reaction to stop requests in place of the one before it;
// false, with the one before left in place, when that fails.
bool InstallStopRoutine();

// Puts back the reaction that InstallStopRoutine() replaced.
void RemoveStopRoutine();

// Calls the installed handler, if any, for one request; on the watcher
// thread. An exception from the handler ends at this call.
void CallStopHandler();

}  // namespace lumeno::platform::detail
