// Leveled diagnostic output.
//
// Every message of the system goes through DebugPrint at level 1 to a stream
// that the caller names. Messages are UTF-8 and printed narrow, so that our
// lines and FFmpeg's share a stream without fighting over its orientation.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lumeno {

// Messages of a level above this are dropped. Written only while options are
// parsed; the largest value prints everything.
extern std::atomic<int32_t> debugLevel;

// Prints one whole formatted message to `stream` when `level` <= debugLevel.
// Returns the characters written, 0 when filtered out, negative on error.
int DebugPrint(int32_t level, FILE* stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The same without the level test (the usage text's one unconditional line).
int DebugPrintUnleveled(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Formats into `buffer` of `capacity` bytes. Returns the length, or -1 when
// the text does not fit (the buffer then holds an empty string) or fails.
int FormatText(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Reads values from `text` by a scanf format. Returns the number of fields
// assigned, or EOF (-1) when the input ends before the first one.
int ScanText(const char* text, const char* format, ...)
    __attribute__((format(scanf, 2, 3)));

}  // namespace lumeno
