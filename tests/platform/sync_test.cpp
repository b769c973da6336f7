// The auto-reset event and the counting semaphore.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

using testing::Eventually;

// Waiters that count how many of them got through.
template <class Primitive>
struct Waiters {
  Primitive* primitive = nullptr;
  std::atomic<int> released{0};

  static uint32_t Run(void* argument) {
    auto* self = static_cast<Waiters*>(argument);
    if (self->primitive->Wait(kWaitForever) != WaitResult::Signaled) return 1;
    self->released.fetch_add(1);
    return 0;
  }
};

// Starts `count` waiters; `release` lets one more through while any runs, so
// that no waiter outlives the primitive it waits on.
template <class Primitive, class Release>
class WaiterGroup {
 public:
  WaiterGroup(Primitive* primitive, int count, Release release) : release_(release) {
    state_.primitive = primitive;
    for (int i = 0; i < count; ++i) threads_.push_back(Thread::Start(Waiters<Primitive>::Run, &state_));
  }
  ~WaiterGroup() {
    for (Thread& thread : threads_) {
      while (thread.Valid() && thread.Wait(10) == WaitResult::TimedOut) release_();
    }
  }
  bool AllStarted() const {
    for (const Thread& thread : threads_) {
      if (!thread.Valid()) return false;
    }
    return true;
  }
  int released() const { return state_.released.load(); }
  std::vector<Thread>& threads() { return threads_; }

 private:
  Waiters<Primitive> state_;
  Release release_;
  std::vector<Thread> threads_;
};

TEST(AutoResetEvent, ReleasesExactlyOneWaiterPerSignal) {
  auto event = AutoResetEvent::Create();
  ASSERT_TRUE(event);
  WaiterGroup group(event.get(), 3, [&] { event->Signal(); });
  ASSERT_TRUE(group.AllStarted());

  // One signal at a time: a signal given before a waiter arrives still
  // releases exactly one.
  for (int signal = 1; signal <= 2; ++signal) {
    ASSERT_TRUE(event->Signal());
    ASSERT_TRUE(Eventually([&] { return group.released() >= signal; }));
  }
  // Time for a third waiter to slip through wrongly.
  SleepMs(100);
  EXPECT_EQ(group.released(), 2);

  ASSERT_TRUE(event->Signal());
  for (Thread& thread : group.threads()) {
    ASSERT_EQ(thread.Wait(10000), WaitResult::Signaled);
    uint32_t code = 99;
    ASSERT_TRUE(thread.ExitCode(&code));
    EXPECT_EQ(code, 0u);
  }
  EXPECT_EQ(group.released(), 3);
}

TEST(AutoResetEvent, KeepsUntakenSignalsAsOneForTheNextWaiter) {
  auto event = AutoResetEvent::Create();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Wait(0), WaitResult::TimedOut);  // created unsignalled

  ASSERT_TRUE(event->Signal());
  ASSERT_TRUE(event->Signal());
  EXPECT_EQ(event->Wait(0), WaitResult::Signaled);
  EXPECT_EQ(event->Wait(0), WaitResult::TimedOut);  // reset by the waiter that took it

  ASSERT_TRUE(event->Signal());
  EXPECT_EQ(event->Wait(kWaitForever), WaitResult::Signaled);
  EXPECT_EQ(event->Wait(0), WaitResult::TimedOut);
}

// Takes what the semaphore holds without waiting.
int64_t Drain(CountingSemaphore& semaphore, int64_t limit = 100) {
  int64_t taken = 0;
  while (taken < limit && semaphore.Wait(0) == WaitResult::Signaled) ++taken;
  return taken;
}

struct CreateCase {
  int64_t initial;
  int64_t maximum;
  bool valid;
};

// Printed by value, so that the test's name does not carry the padding's
// bytes (which differ from build to build).
void PrintTo(const CreateCase& c, std::ostream* out) {
  *out << "{" << c.initial << ", " << c.maximum << ", " << (c.valid ? "valid" : "invalid") << "}";
}

class SemaphoreCreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(SemaphoreCreateTest, AcceptsOnlyCountsWithinOneToMaximum) {
  const CreateCase c = GetParam();
  auto semaphore = CountingSemaphore::Create(c.initial, c.maximum);
  ASSERT_EQ(semaphore != nullptr, c.valid);
  if (semaphore) {
    EXPECT_EQ(Drain(*semaphore), c.initial);
  }
}

constexpr int64_t kLargest = CountingSemaphore::kLargestMaximum;

INSTANTIATE_TEST_SUITE_P(Counts, SemaphoreCreateTest,
                         ::testing::Values(CreateCase{0, 1, true}, CreateCase{3, 3, true},
                                           CreateCase{2, 5, true},
                                           CreateCase{0, 2147483647, true},
                                           CreateCase{0, kLargest + 1, false},
                                           CreateCase{0, std::numeric_limits<int64_t>::max(), false},
                                           CreateCase{2, 1, false}, CreateCase{0, 0, false},
                                           CreateCase{-1, 4, false},
                                           CreateCase{0, -5, false}));

TEST(CountingSemaphore, ReleaseRefusesToPassTheMaximumAndChangesNothing) {
  auto semaphore = CountingSemaphore::Create(1, 3);
  ASSERT_TRUE(semaphore);
  EXPECT_TRUE(semaphore->Release(2));   // 3: at the maximum
  EXPECT_FALSE(semaphore->Release(1));  // would be 4
  EXPECT_EQ(Drain(*semaphore), 3);

  EXPECT_FALSE(semaphore->Release(4));  // more than the maximum at once
  EXPECT_EQ(Drain(*semaphore), 0);
  EXPECT_TRUE(semaphore->Release(3));
  EXPECT_EQ(Drain(*semaphore), 3);
}

TEST(CountingSemaphore, ReleaseRefusesCountsBelowOne) {
  auto semaphore = CountingSemaphore::Create(0, 5);
  ASSERT_TRUE(semaphore);
  EXPECT_FALSE(semaphore->Release(0));
  EXPECT_FALSE(semaphore->Release(-1));
  EXPECT_EQ(Drain(*semaphore), 0);
}

TEST(CountingSemaphore, ReleaseAtTheLargestMaximumDoesNotOverflow) {
  auto semaphore = CountingSemaphore::Create(1, kLargest);
  ASSERT_TRUE(semaphore);
  EXPECT_FALSE(semaphore->Release(kLargest));
  EXPECT_TRUE(semaphore->Release(kLargest - 1));
  EXPECT_FALSE(semaphore->Release(1));
  EXPECT_EQ(Drain(*semaphore, 5), 5);
}

TEST(CountingSemaphore, ReleaseOfNLetsNBlockedWaitersThrough) {
  auto semaphore = CountingSemaphore::Create(0, 10);
  ASSERT_TRUE(semaphore);
  WaiterGroup group(semaphore.get(), 3, [&] { semaphore->Release(1); });
  ASSERT_TRUE(group.AllStarted());

  ASSERT_TRUE(semaphore->Release(2));
  ASSERT_TRUE(Eventually([&] { return group.released() >= 2; }));
  SleepMs(100);
  EXPECT_EQ(group.released(), 2);

  ASSERT_TRUE(semaphore->Release(1));
  for (Thread& thread : group.threads()) ASSERT_EQ(thread.Wait(10000), WaitResult::Signaled);
  EXPECT_EQ(group.released(), 3);
  EXPECT_EQ(Drain(*semaphore), 0);
}

}  // namespace
}  // namespace lumeno::platform
