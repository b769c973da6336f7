/*
 * Starts nginx as a child process on a random local port and keeps it until Stop or destruction.
 * Start picks ports and calls Launch for each candidate; Launch writes the configuration, runs
 * nginx through popen and polls its pid file and the kernel's socket table until it listens. All
 * attempts share one folder, which also holds the recordings and logs, so those have to be read
 * while the object lives.
 */
#include "common/rtmp_server.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "common/shell.h"

namespace lumeno::bench {

namespace {

constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

// A missing file reads as empty text, which the callers use as "not there yet".
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Listening sockets have state 0A; the local port is the hex after the colon.
bool Listening(const char* table, int port) {
  std::ifstream file(table);
  std::string line;
  // The first line holds the column titles.
  std::getline(file, line);
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    // The port is hexadecimal: "0100007F:4E20" is port 20000.
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port && state == "0A") return true;
  }
  return false;
}

// A dead child stays a zombie until it is waited for.
bool Alive(long pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself contain spaces or ')', so the last ')'
  // is the reliable mark. In "123 (nginx) S 1" the state follows two characters later. A process
  // that is gone has no stat file and counts as dead.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

bool PortInUse(int port) { return Listening("/proc/net/tcp", port) || Listening("/proc/net/tcp6", port); }

std::unique_ptr<RtmpServer> RtmpServer::Start(std::string* error) {
  std::unique_ptr<RtmpServer> server(new RtmpServer());
  if (!std::filesystem::exists(kModule)) {
    if (error) *error = std::string("no ") + kModule + " (libnginx-mod-rtmp)";
    return nullptr;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Gives 20000 to 59999. The check below does not reserve the port; if another process takes it
    // first, Launch fails and the next attempt draws again.
    const int port = 20000 + static_cast<int>(random() % 40000);
    if (PortInUse(port)) continue;
    if (server->Launch(port)) return server;
  }
  if (error) *error = "nginx did not start:\n" + server->ErrorLog();
  return nullptr;
}

bool RtmpServer::Launch(int port) {
  const std::filesystem::path dir = folder_.Path();
  std::filesystem::create_directories(dir / "rec");
  std::filesystem::create_directories(dir / "logs");
  std::ofstream conf(dir / "nginx.conf", std::ios::trunc);
  conf << "load_module " << kModule << ";\n"
       << "daemon off; master_process off; worker_processes 1;\n"
       << "error_log " << (dir / "error.log").string() << " info; pid " << (dir / "nginx.pid").string() << ";\n"
       << "events { worker_connections 64; }\n"
       << "rtmp { server { listen 127.0.0.1:" << port << ";\n"
       << "  application live { live on; record all; record_path " << (dir / "rec").string() << "; } } }\n";
  // Closed here so that the whole configuration is on disk before nginx reads it.
  conf.close();
  // A pid file left by an earlier attempt would be taken for this nginx.
  std::filesystem::remove(dir / "nginx.pid");

  // With exec, and with daemon and master process off, nginx replaces the shell and stays the
  // direct child that pclose waits for. Its output goes to a file, since nothing reads the pipe.
  const std::string command = "exec nginx -p " + ShellQuote(dir.string() + "/") + " -c " +
                              ShellQuote((dir / "nginx.conf").string()) + " >" +
                              ShellQuote((dir / "nginx.out").string()) + " 2>&1";
  std::fflush(nullptr);
  shell_ = popen(command.c_str(), "r");
  if (!shell_) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    pid_ = std::atol(ReadText(dir / "nginx.pid").c_str());
    // Having a pid is not enough: a client could connect only once the socket listens.
    if (pid_ > 0 && Listening("/proc/net/tcp", port)) {
      port_ = port;
      return true;
    }
    if (pid_ > 0 && !Alive(pid_)) break;  // a bind failure, say
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void RtmpServer::Stop() {
  if (!shell_) return;
  // The signal must come before pclose, which would otherwise wait for a server that keeps
  // running.
  if (pid_ > 0) RunCommand("kill " + std::to_string(pid_) + " 2>/dev/null");
  pclose(shell_);  // waits for nginx
  // Clearing this makes a second Stop, such as the destructor's, do nothing.
  shell_ = nullptr;
  pid_ = 0;
}

// The body runs before folder_ is destroyed, so nginx has ended before its folder goes.
RtmpServer::~RtmpServer() { Stop(); }

std::string RtmpServer::PublishUrl(const std::string& stream) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

std::filesystem::path RtmpServer::RecordingPath(const std::string& stream) const {
  return folder_.Path() / "rec" / (stream + ".flv");
}

std::string RtmpServer::ErrorLog() const {
  return ReadText(folder_.Path() / "nginx.out") + ReadText(folder_.Path() / "error.log");
}

}  // namespace lumeno::bench
