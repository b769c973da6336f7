// The helper threads of the encoder's colour conversion: a picture is
// converted in horizontal bands, band 0 on the calling thread and each other
// band on a helper of its own. The helpers start when a conversion first
// needs them and live until the pool is destroyed (with the encoder), so a
// frame costs a wake-up and a hand-back per helper, not a thread start and
// a join.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace softvexo {

class BandPool {
 public:
  BandPool() = default;
  // Stops the helpers and joins them.
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  // Calls work(i) once for each band i in [0, bands) and returns when all
  // have returned: whether every call returned true. Band 0, and any band
  // whose helper could not be started, runs on the calling thread. `work`
  // must not throw. One Run at a time.
  bool Run(int bands, const std::function<bool(int)>& work);

 private:
  // Starts helpers up to `count`; a thread that cannot be started leaves
  // its bands to the caller.
  void Grow(size_t count);
  // Helper `band`'s loop: runs its band of each job after `seen` until the
  // pool stops.
  void Serve(int band, uint64_t seen);

  std::mutex mutex_;
  std::condition_variable wake_;  // a new job, or the stop
  std::condition_variable done_;  // the last helper band of a job finished
  std::vector<std::thread> helpers_;  // helpers_[i] runs band i + 1
  const std::function<bool(int)>* work_ = nullptr;
  uint64_t job_ = 0;
  int bands_ = 0;
  int pending_ = 0;  // helper bands of the current job not finished
  bool ok_ = true;
  bool stopping_ = false;
};

}  // namespace softvexo
