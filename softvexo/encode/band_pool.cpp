#include "encode/band_pool.h"

#include <algorithm>

namespace softvexo {

BandPool::~BandPool() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

bool BandPool::Run(int bands, const std::function<bool(int)>& work) {
  if (bands > 1) Grow(size_t(bands - 1));
  const int helped = std::min(bands - 1, int(helpers_.size()));
  if (helped > 0) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      work_ = &work;
      bands_ = bands;
      pending_ = helped;
      ok_ = true;
      ++job_;
    }
    wake_.notify_all();
  }
  bool ok = work(0);
  for (int band = helped + 1; band < bands; ++band) ok = work(band) && ok;
  if (helped == 0) return ok;
  // The helpers' bands are finite work of the same size as band 0's: this
  // wait ends when they do, and the pool cannot stop during a Run.
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
  work_ = nullptr;
  return ok && ok_;
}

void BandPool::Grow(size_t count) {
  while (helpers_.size() < count) {
    const int band = int(helpers_.size()) + 1;
    // The job the helper starts after: read here, before Run posts the next
    // one, so that a helper that starts late still takes that job.
    const uint64_t seen = job_;
    try {
      helpers_.emplace_back([this, band, seen] { Serve(band, seen); });
    } catch (...) {
      return;
    }
  }
}

void BandPool::Serve(int band, uint64_t seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
    if (stopping_) return;
    seen = job_;
    if (band >= bands_) continue;
    const std::function<bool(int)>& work = *work_;
    lock.unlock();
    const bool ok = work(band);
    lock.lock();
    ok_ = ok_ && ok;
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace softvexo
