// Every wait of the layer with a time-out: it times out while nothing
// happens, and never before the time-out has passed on the platform clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

using testing::GatedThreads;
using testing::MicrosecondsSince;
using test::TempDir;

// Something to wait on that stays unsignalled until the object goes away.
class Unsignalled {
 public:
  virtual ~Unsignalled() = default;
  virtual bool Ready() const = 0;
  virtual WaitResult Wait(uint32_t timeoutMs) = 0;
};

class IdleEvent : public Unsignalled {
 public:
  bool Ready() const override { return event_ != nullptr; }
  WaitResult Wait(uint32_t timeoutMs) override { return event_->Wait(timeoutMs); }

 private:
  std::unique_ptr<AutoResetEvent> event_ = AutoResetEvent::Create();
};

class EmptySemaphore : public Unsignalled {
 public:
  bool Ready() const override { return semaphore_ != nullptr; }
  WaitResult Wait(uint32_t timeoutMs) override { return semaphore_->Wait(timeoutMs); }

 private:
  std::unique_ptr<CountingSemaphore> semaphore_ = CountingSemaphore::Create(0, 2147483647);
};

class BlockedThread : public Unsignalled {
 public:
  bool Ready() const override { return threads_.AllStarted(); }
  WaitResult Wait(uint32_t timeoutMs) override { return threads_[0].Wait(timeoutMs); }

 private:
  mutable GatedThreads threads_{1};
};

class BlockedThreadSet : public Unsignalled {
 public:
  BlockedThreadSet() {
    for (size_t i = 0; i < threads_.size(); ++i) list_[i] = &threads_[i];
  }
  bool Ready() const override { return threads_.AllStarted(); }
  WaitResult Wait(uint32_t timeoutMs) override {
    switch (WaitForAnyThread(list_, threads_.size(), timeoutMs)) {
      case -1:
        return WaitResult::TimedOut;
      case -2:
        return WaitResult::Failed;
      default:
        return WaitResult::Signaled;
    }
  }

 private:
  mutable GatedThreads threads_{3};
  const Thread* list_[3] = {};
};

class HeldChild : public Unsignalled {
 public:
  HeldChild() : child_(testing::StartHelperChild("hold " + release_.string())) {}
  ~HeldChild() override {
    if (child_ && testing::CreateFile(release_)) child_->Wait(30000);
  }
  bool Ready() const override { return child_ != nullptr; }
  WaitResult Wait(uint32_t timeoutMs) override { return child_->Wait(timeoutMs); }

 private:
  TempDir scratch_;
  std::filesystem::path release_ = scratch_.path() / "release";
  std::unique_ptr<ChildProcess> child_;
};

struct Kind {
  const char* name;
  std::function<std::unique_ptr<Unsignalled>()> make;
};

const Kind kKinds[] = {
    {"Event", [] { return std::make_unique<IdleEvent>(); }},
    {"Semaphore", [] { return std::make_unique<EmptySemaphore>(); }},
    {"Thread", [] { return std::make_unique<BlockedThread>(); }},
    {"AnyThread", [] { return std::make_unique<BlockedThreadSet>(); }},
    {"Child", [] { return std::make_unique<HeldChild>(); }},
};

class WaitTimeoutTest : public ::testing::TestWithParam<std::tuple<size_t, uint32_t>> {};

TEST_P(WaitTimeoutTest, TimesOutNoEarlierThanAsked) {
  const auto [kind, timeoutMs] = GetParam();
  std::unique_ptr<Unsignalled> waitable = kKinds[kind].make();
  ASSERT_TRUE(waitable->Ready());
  const int64_t start = PerformanceCounter();
  EXPECT_EQ(waitable->Wait(timeoutMs), WaitResult::TimedOut);
  EXPECT_GE(MicrosecondsSince(start), static_cast<int64_t>(timeoutMs) * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    AllWaits, WaitTimeoutTest,
    ::testing::Combine(::testing::Range<size_t>(0, std::size(kKinds)),
                       ::testing::Values(0u, 1u, 17u, 120u)),
    [](const ::testing::TestParamInfo<WaitTimeoutTest::ParamType>& info) {
      return std::string(kKinds[std::get<0>(info.param)].name) + "_" +
             std::to_string(std::get<1>(info.param)) + "ms";
    });

}  // namespace
}  // namespace lumeno::platform
