// The tests' fixtures that the benchmarks use as they are: the local
// nginx-rtmp server (fixtures/rtmp_server.h), started or failed by
// StartRtmpServer, and the temporary folder (support/temp_dir.h).
#pragma once

#include <memory>
#include <string>

#include "common/report.h"
#include "fixtures/rtmp_server.h"
#include "support/temp_dir.h"

namespace lumeno::bench {

using test::RtmpServer;
using test::TempDir;

// The local nginx-rtmp server, or a Fail that says why it did not start.
inline std::unique_ptr<RtmpServer> StartRtmpServer() {
  std::string error;
  std::unique_ptr<RtmpServer> server = RtmpServer::Start(&error);
  if (!server) Fail("cannot start nginx-rtmp: " + error);
  return server;
}

}  // namespace lumeno::bench
