// The process's standard output as a byte stream.
#pragma once

namespace lumeno::platform {

// Makes standard output carry exactly the bytes written to it. POSIX streams
// always do; Windows' C runtime starts it in text mode, which writes every
// "\n" as "\r\n" (a frame or bitstream written there would be corrupted).
// Returns false when the mode cannot be changed.
bool UseBinaryStandardOutput();

}  // namespace lumeno::platform
