#include <algorithm>
#include <vector>

#include "base/debug_print.h"
#include "session/capture_session.h"

namespace lumeno {
namespace {

struct StatisticName {
  const VexoGuid* type;
  const char* name;
};

const StatisticName kStatisticNames[] = {
    {&VEXO_STATISTIC_TYPE::TOTAL_CAPTURE, "VEXO_STATISTIC_TYPE::TOTAL_CAPTURE"},
    {&VEXO_STATISTIC_TYPE::WAIT_FOR_RENDER, "VEXO_STATISTIC_TYPE::WAIT_FOR_RENDER"},
    {&VEXO_STATISTIC_TYPE::PROCESSING, "VEXO_STATISTIC_TYPE::PROCESSING"},
    {&VEXO_STATISTIC_TYPE::TOTAL_ENCODE, "VEXO_STATISTIC_TYPE::TOTAL_ENCODE"},
    {&VEXO_STATISTIC_TYPE::GAME_RENDER, "VEXO_STATISTIC_TYPE::GAME_RENDER"},
    {&VEXO_STATISTIC_TYPE::MOUSE_UPDATE_ONLY_RENDER, "VEXO_STATISTIC_TYPE::MOUSE_UPDATE_ONLY_RENDER"},
    {&VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME, "VEXO_STATISTIC_TYPE::FRC_GRAB_FRAME"},
    {&VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME, "VEXO_STATISTIC_TYPE::FRC_SKIP_FRAME"},
    {&VEXO_STATISTIC_TYPE::FRC_DUB_FRAME, "VEXO_STATISTIC_TYPE::FRC_DUB_FRAME"},
    {&VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION, "VEXO_STATISTIC_TYPE::ONLY_ENCODE_OPERATION"},
    {&VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB, "VEXO_STATISTIC_TYPE::AUDIO_CAPTURE_GRAB"},
    {&VEXO_STATISTIC_TYPE::FIRST_CHUNK_ENCODING, "VEXO_STATISTIC_TYPE::FIRST_CHUNK_ENCODING"},
    {&VEXO_STATISTIC_TYPE::SYNC_WAITING, "VEXO_STATISTIC_TYPE::SYNC_WAITING"},
    {&VEXO_STATISTIC_TYPE::RESET, "VEXO_STATISTIC_TYPE::RESET"},
};

const char* StatisticTypeName(const VexoGuid& type) {
  for (const StatisticName& entry : kStatisticNames)
    if (*entry.type == type) return entry.name;
  return "Unknown";
}

}  // namespace

void PrintStatistics(const vexo::SmartPtr<vexo::Statistic>& statistics, FILE* stream) {
  if (!statistics) return;
  if (!stream) stream = stdout;

  std::vector<VexoGuid> types;
  uint32_t count = 0;
  vexo::Status status = statistics.GetStatisticTypes(nullptr, 0, &count);
  if (status == VEXO_STATUS_BUFFER_TOO_SMALL) {
    types.resize(count);
    // The capacity travels as an 8-bit value: at most 255 types.
    status = statistics.GetStatisticTypes(types.data(), uint8_t(count), &count);
  }
  if (status != VEXO_STATUS_OK || count == 0) return;

  const size_t reported = std::min<size_t>(count, types.size());
  for (size_t i = reported; i-- > 0;) {
    StatisticValues values = {};
    // A type whose values cannot be read prints as zeros.
    static_cast<void>(statistics.GetStatistic(&types[i], &values));
    DebugPrint(1, stream, "STATISTIC for %s\n", StatisticTypeName(types[i]));
    DebugPrint(1, stream, "stats.avg = %f\n", values.average);
    DebugPrint(1, stream, "stats.min = %f\n", values.minimum);
    DebugPrint(1, stream, "stats.max = %f\n", values.maximum);
    DebugPrint(1, stream, "stats.count = %lli\n", static_cast<long long>(values.count));
    DebugPrint(1, stream, "stats.frequency = %f\n\n", values.frequency);
  }
}

}  // namespace lumeno
