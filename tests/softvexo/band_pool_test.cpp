// The encoder's conversion helpers: every band of every job runs exactly
// once, on a pool reused from job to job whatever the band count, and a
// failing band fails its job only.
#include "encode/band_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace softvexo {
namespace {

// Band counts in the order the jobs use them: growing, shrinking (helpers
// without a band sit a job out) and growing again within one pool.
const int kBandCounts[] = {1, 2, 4, 3, 1, 4, 2, 6, 5};

TEST(SoftvexoBandPool, EveryBandOfEveryJobRunsOnce) {
  BandPool pool;
  for (int round = 0; round < 50; ++round) {
    for (int bands : kBandCounts) {
      std::vector<std::atomic<int>> calls(static_cast<size_t>(bands));
      const bool ok = pool.Run(bands, [&](int band) {
        calls[size_t(band)].fetch_add(1);
        return true;
      });
      ASSERT_TRUE(ok) << bands << " bands, round " << round;
      for (int band = 0; band < bands; ++band)
        ASSERT_EQ(calls[size_t(band)].load(), 1) << "band " << band << " of " << bands << ", round " << round;
    }
  }
}

TEST(SoftvexoBandPool, AFailingBandFailsItsJobOnly) {
  BandPool pool;
  for (int failing = 0; failing < 4; ++failing) {
    std::atomic<int> calls{0};
    EXPECT_FALSE(pool.Run(4, [&](int band) {
      calls.fetch_add(1);
      return band != failing;
    })) << "band " << failing << " failed";
    EXPECT_EQ(calls.load(), 4) << "the other bands still run";
    EXPECT_TRUE(pool.Run(4, [](int) { return true; })) << "the job after band " << failing << " failed";
  }
}

}  // namespace
}  // namespace softvexo
