/*
 * Runs MapStatus over one table of status and result pairs. A mismatch prints the row's status,
 * and the loop still goes on to the remaining rows.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "interface/stream_result.h"

namespace lumeno {
namespace {

struct MappingRow {
  int32_t status;
  StreamResult result;
};

// Values beside mapped ones, such as -16 next to -15 and -20000 next to -20001, catch a mapping
// widened into a range. The two INT32 ends catch arithmetic on the status that would overflow.
const MappingRow kRows[] = {
    {0, STREAM_RESULT_OK},
    {-3, STREAM_RESULT_AUDIO_DEVICE_GIVEN},
    {-4, STREAM_RESULT_ARRAY_FULL},
    {-5, STREAM_RESULT_ARRAY_FULL},
    {-8, STREAM_RESULT_UNSUPPORTED},
    {-9, STREAM_RESULT_SDK_NOT_FOUND},
    {-15, STREAM_RESULT_NO_URL},
    {-29, STREAM_RESULT_LOG_FILE_FAILED},
    {-41, STREAM_RESULT_PROCESS_NOT_FOUND},
    {-45, STREAM_RESULT_INVALID_PARAMETERS},
    {-20001, STREAM_RESULT_OUTPUT_NOT_OPENED},
    // Everything else, positive statuses included.
    {-1, STREAM_RESULT_FAILED},
    {-2, STREAM_RESULT_FAILED},
    {-16, STREAM_RESULT_FAILED},
    {-17, STREAM_RESULT_FAILED},
    {-30, STREAM_RESULT_FAILED},
    {-20000, STREAM_RESULT_FAILED},
    {1, STREAM_RESULT_FAILED},
    {4, STREAM_RESULT_FAILED},
    {INT32_MIN, STREAM_RESULT_FAILED},
    {INT32_MAX, STREAM_RESULT_FAILED},
};

TEST(MapStatus, EveryRow) {
  for (const MappingRow& row : kRows) EXPECT_EQ(MapStatus(row.status), row.result) << "status " << row.status;
}

}  // namespace
}  // namespace lumeno
