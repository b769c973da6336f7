// The tests' fixtures that the benchmarks use as they are: the local
// nginx-rtmp server (fixtures/rtmp_server.h) and the temporary folder
// (support/temp_dir.h).
#pragma once

#include "fixtures/rtmp_server.h"
#include "support/temp_dir.h"

namespace lumeno::bench {

using test::RtmpServer;
using test::TempDir;

}  // namespace lumeno::bench
