#include "common/cpu_time.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "common/shell.h"

namespace lumeno::bench {

namespace {

double ClockTicksPerSecond() {
  static const double ticks = [] {
    int status = -1;
    const std::string text = test::HostShell("getconf CLK_TCK", &status);
    if (status == 0) {
      const double value = std::atof(text.c_str());
      if (value > 0) return value;
    }
    return 100.0;
  }();
  return ticks;
}

// Fields 16 and 17 of /proc/self/stat; the command name (field 2) may hold
// spaces, so counting starts after its closing parenthesis.
double ChildrenCpuSeconds() {
  std::ifstream file("/proc/self/stat");
  std::string line;
  if (!std::getline(file, line)) return 0;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long long cutime = 0, cstime = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 16) cutime = std::atoll(field.c_str());
    if (number == 17) {
      cstime = std::atoll(field.c_str());
      break;
    }
  }
  return static_cast<double>(cutime + cstime) / ClockTicksPerSecond();
}

}  // namespace

CpuTimes ReadCpuTimes() {
  CpuTimes times;
  times.self = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  times.children = ChildrenCpuSeconds();
  return times;
}

void Stopwatch::Restart() {
  ClockTicksPerSecond();  // its getconf must not land inside a measurement
  cpuStart_ = ReadCpuTimes();
  wallStart_ = std::chrono::steady_clock::now();
}

Measurement Stopwatch::Elapsed() const {
  const auto wallEnd = std::chrono::steady_clock::now();
  const CpuTimes cpuEnd = ReadCpuTimes();
  Measurement m;
  m.wallSeconds = std::chrono::duration<double>(wallEnd - wallStart_).count();
  m.cpuSeconds = cpuEnd.self - cpuStart_.self;
  m.childCpuSeconds = cpuEnd.children - cpuStart_.children;
  return m;
}

}  // namespace lumeno::bench
