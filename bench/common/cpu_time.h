// Wall and CPU time of a measured stretch of the benchmark process.
//
// The process's own CPU time comes from std::clock (glibc: the process CPU
// clock, all threads, microseconds). Children's CPU time comes from
// /proc/self/stat (cutime + cstime), which counts only children that have
// been waited for, in clock ticks (usually 10 ms): fine for a whole ffmpeg
// run, too coarse for anything short.
#pragma once

#include <chrono>

namespace lumeno::bench {

struct CpuTimes {
  double self = 0;      // seconds, this process, all threads
  double children = 0;  // seconds, children waited for (with their own children)
};

CpuTimes ReadCpuTimes();

struct Measurement {
  double wallSeconds = 0;
  double cpuSeconds = 0;       // this process
  double childCpuSeconds = 0;  // children that ended meanwhile
};

class Stopwatch {
 public:
  Stopwatch() { Restart(); }
  void Restart();
  Measurement Elapsed() const;

 private:
  std::chrono::steady_clock::time_point wallStart_;
  CpuTimes cpuStart_;
};

}  // namespace lumeno::bench
