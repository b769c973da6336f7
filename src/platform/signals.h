// Stop requests from outside the process: Ctrl+C at a terminal, or a request
// to terminate (POSIX: SIGINT and SIGTERM).
//
// Use it in a program's main to turn such a request into an orderly stop
// instead of the default sudden end.
#pragma once

namespace lumeno::platform {

using StopHandler = void (*)();

// From now on every stop request calls `onStop` instead of ending the
// process. `onStop` runs on a thread of this layer's own, not inside a signal
// handler, so it may take locks and print; it should return soon, as requests
// that arrive meanwhile wait for it. A later call replaces the handler.
// Returns false when `onStop` is null or the handler cannot be installed.
bool InstallStopHandler(StopHandler onStop);

// Restores the reaction to stop requests that was in place before
// InstallStopHandler(). A request still on its way to the handler is dropped.
void RemoveStopHandler();

// Sends this process a stop request, as Ctrl+C would. Without a handler this
// ends the process.
bool RaiseStopRequest();

}  // namespace lumeno::platform
