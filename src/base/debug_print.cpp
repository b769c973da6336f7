#include "base/debug_print.h"

#include <cstdio>

namespace lumeno {

std::atomic<int32_t> debugLevel{2147483647};

int DebugPrint(int32_t level, FILE* stream, const char* format, ...) {
  if (level > debugLevel.load(std::memory_order_relaxed)) {
    return 0;
  }
  va_list args;
  va_start(args, format);
  // One call for the whole message: the stream's own lock then keeps lines
  // from different threads apart.
  const int written = std::vfprintf(stream, format, args);
  va_end(args);
  return written;
}

int DebugPrintUnleveled(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stream, format, args);
  va_end(args);
  return written;
}

int FormatText(char* buffer, size_t capacity, const char* format, ...) {
  if (buffer == nullptr || capacity == 0) {
    return -1;
  }
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, capacity, format, args);
  va_end(args);
  if (length < 0 || static_cast<size_t>(length) >= capacity) {
    // A cut-off name would silently address another file.
    buffer[0] = '\0';
    return -1;
  }
  return length;
}

int ScanText(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int assigned = std::vsscanf(text, format, args);
  va_end(args);
  return assigned;
}

}  // namespace lumeno
