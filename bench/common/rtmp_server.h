// A local RTMP server for benchmarks that publish: nginx with the RTMP
// module, run from a temporary folder on a free 127.0.0.1 port, recording
// every published stream to FOLDER/rec/STREAM.flv.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/temp_dir.h"

namespace lumeno::bench {

class RtmpServer {
 public:
  // Null when nginx cannot be started; `error` then says why.
  static std::unique_ptr<RtmpServer> Start(std::string* error = nullptr);

  ~RtmpServer();  // stops the server and removes its folder
  RtmpServer(const RtmpServer&) = delete;
  RtmpServer& operator=(const RtmpServer&) = delete;

  // Ends nginx and waits for it; recordings are complete afterwards.
  void Stop();

  int Port() const { return port_; }
  std::string PublishUrl(const std::string& stream) const;  // rtmp://127.0.0.1:PORT/live/STREAM
  std::filesystem::path RecordingPath(const std::string& stream) const;
  std::string ErrorLog() const;

 private:
  RtmpServer() : folder_("lumeno-bench-rtmp") {}
  bool Launch(int port);

  TempDir folder_;
  int port_ = 0;
  long pid_ = 0;
  FILE* shell_ = nullptr;  // the shell that execs nginx; closing it reaps nginx
};

// True when something listens on TCP `port` (from /proc/net/tcp and tcp6).
bool PortInUse(int port);

}  // namespace lumeno::bench
