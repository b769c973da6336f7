// Windows: the console routine that signals_win32.cpp installs, reachable
// in-process. The console calls it for Ctrl+C and Ctrl+Break; a test calls
// it the same way for the events that it cannot have the console send
// (Wine generates Ctrl+C alone).
#pragma once

namespace lumeno::platform::detail {

// Hands the console event `type` (CTRL_C_EVENT, CTRL_BREAK_EVENT, ...) to
// our console routine as the console would, whether or not the routine is
// on the console's list. Returns its answer: true when it took the event as
// a stop request.
bool DeliverConsoleControl(unsigned long type);

}  // namespace lumeno::platform::detail
