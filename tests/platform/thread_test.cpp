// Threads and the wait for any of a set of threads.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/process.h"
#include "platform/process_resources.h"
#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

using testing::GatedThreads;

uint32_t ReturnArgument(void* argument) { return *static_cast<const uint32_t*>(argument); }

class ThreadExitCodeTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ThreadExitCodeTest, ExitCodeIsTheProcsReturnValue) {
  uint32_t value = GetParam();
  Thread thread = Thread::Start(ReturnArgument, &value);
  ASSERT_TRUE(thread.Valid());
  ASSERT_EQ(thread.Wait(kWaitForever), WaitResult::Signaled);
  EXPECT_FALSE(thread.Running());
  uint32_t code = ~value;
  ASSERT_TRUE(thread.ExitCode(&code));
  EXPECT_EQ(code, value);
}

INSTANTIATE_TEST_SUITE_P(Values, ThreadExitCodeTest,
                         ::testing::Values(0u, 1u, 42u, 0x7FFFFFFFu, 0xFFFFFFFEu));

TEST(Thread, RunsUntilItsProcReturns) {
  GatedThreads threads(1, 7);
  ASSERT_TRUE(threads.AllStarted());
  Thread& thread = threads[0];
  EXPECT_TRUE(thread.Running());
  uint32_t code = 0;
  EXPECT_FALSE(thread.ExitCode(&code));
  EXPECT_EQ(thread.Wait(0), WaitResult::TimedOut);

  threads.Open(0);
  ASSERT_EQ(thread.Wait(kWaitForever), WaitResult::Signaled);
  EXPECT_FALSE(thread.Running());
  ASSERT_TRUE(thread.ExitCode(&code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(thread.Wait(0), WaitResult::Signaled);  // stays ended
}

TEST(Thread, AnEscapingExceptionEndsOnlyThatThread) {
  Thread thread = Thread::Start([](void*) -> uint32_t { throw std::runtime_error("lost"); },
                                nullptr);
  ASSERT_TRUE(thread.Valid());
  ASSERT_EQ(thread.Wait(kWaitForever), WaitResult::Signaled);
  uint32_t code = 0;
  ASSERT_TRUE(thread.ExitCode(&code));
  EXPECT_EQ(code, kUncaughtExceptionExitCode);
}

struct SelfCheck {
  std::unique_ptr<AutoResetEvent> handleReady = AutoResetEvent::Create();
  const Thread* handle = nullptr;
  bool sawItself = false;
  WaitResult ownWait = WaitResult::Signaled;
};

uint32_t CheckSelf(void* argument) {
  auto* check = static_cast<SelfCheck*>(argument);
  if (check->handleReady->Wait(10000) != WaitResult::Signaled) return 1;
  check->sawItself = check->handle->IsCurrentThread();
  check->ownWait = check->handle->Wait(0);
  return 0;
}

TEST(Thread, IsCurrentThreadOnlyOnTheThreadItNames) {
  SelfCheck check;
  ASSERT_TRUE(check.handleReady);
  Thread thread = Thread::Start(CheckSelf, &check);
  ASSERT_TRUE(thread.Valid());
  EXPECT_FALSE(thread.IsCurrentThread());
  check.handle = &thread;
  check.handleReady->Signal();
  ASSERT_EQ(thread.Wait(kWaitForever), WaitResult::Signaled);
  uint32_t code = 1;
  ASSERT_TRUE(thread.ExitCode(&code));
  ASSERT_EQ(code, 0u);
  EXPECT_TRUE(check.sawItself);
  // A thread cannot wait for its own end.
  EXPECT_EQ(check.ownWait, WaitResult::Failed);
  EXPECT_FALSE(thread.IsCurrentThread());
}

TEST(Thread, AnEmptyHandleFailsEveryCall) {
  Thread handles[] = {Thread(), Thread::Start(nullptr, nullptr)};
  for (Thread& thread : handles) {
    EXPECT_FALSE(thread.Valid());
    EXPECT_EQ(thread.Wait(0), WaitResult::Failed);
    EXPECT_EQ(thread.Wait(kWaitForever), WaitResult::Failed);
    uint32_t code = 5;
    EXPECT_FALSE(thread.ExitCode(&code));
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.IsCurrentThread());
    EXPECT_FALSE(thread.SetTimeCriticalPriority());
    thread.Close();
  }
}

struct Detached {
  std::unique_ptr<AutoResetEvent> go = AutoResetEvent::Create();
  std::unique_ptr<AutoResetEvent> done = AutoResetEvent::Create();
};

uint32_t RunDetached(void* argument) {
  auto* detached = static_cast<Detached*>(argument);
  if (detached->go->Wait(10000) != WaitResult::Signaled) return 1;
  detached->done->Signal();
  return 0;
}

class ThreadCloseTest : public ::testing::TestWithParam<bool> {};

// Under the sanitizers this also shows that the thread's end touches nothing
// that the closed handle freed.
TEST_P(ThreadCloseTest, ARunningThreadGoesOnAfterItsHandleIsClosed) {
  const bool explicitClose = GetParam();
  Detached detached;
  ASSERT_TRUE(detached.go && detached.done);
  {
    Thread thread = Thread::Start(RunDetached, &detached);
    ASSERT_TRUE(thread.Valid());
    if (explicitClose) {
      thread.Close();
      EXPECT_FALSE(thread.Valid());
      EXPECT_FALSE(thread.Running());
    }
  }
  detached.go->Signal();
  EXPECT_EQ(detached.done->Wait(10000), WaitResult::Signaled);
}

INSTANTIATE_TEST_SUITE_P(CloseOrDestroy, ThreadCloseTest, ::testing::Bool());

TEST(Thread, MovingHandsOverTheThread) {
  uint32_t value = 31;
  Thread first = Thread::Start(ReturnArgument, &value);
  ASSERT_TRUE(first.Valid());
  Thread second(std::move(first));
  EXPECT_FALSE(first.Valid());
  ASSERT_TRUE(second.Valid());

  Detached detached;
  ASSERT_TRUE(detached.go && detached.done);
  Thread third = Thread::Start(RunDetached, &detached);
  ASSERT_TRUE(third.Valid());
  third = std::move(second);  // detaches the thread that `third` held
  EXPECT_FALSE(second.Valid());
  ASSERT_EQ(third.Wait(kWaitForever), WaitResult::Signaled);
  uint32_t code = 0;
  ASSERT_TRUE(third.ExitCode(&code));
  EXPECT_EQ(code, value);

  detached.go->Signal();
  EXPECT_EQ(detached.done->Wait(10000), WaitResult::Signaled);
}

TEST(Thread, TimeCriticalPriorityIsBestEffortAndKeepsTheThreadWorking) {
  GatedThreads threads(1, 11);
  ASSERT_TRUE(threads.AllStarted());
  const bool raised = threads[0].SetTimeCriticalPriority();
  ::testing::Test::RecordProperty("priority_raised", raised ? "yes" : "no");
  threads.Open(0);
  ASSERT_EQ(threads[0].Wait(kWaitForever), WaitResult::Signaled);
  uint32_t code = 0;
  ASSERT_TRUE(threads[0].ExitCode(&code));
  EXPECT_EQ(code, 11u);
  EXPECT_FALSE(threads[0].SetTimeCriticalPriority());  // it has ended
}

// A thread that, once raised, starts one child by Thread::Start and one as
// a library does (std::thread, default attributes); the three note their
// system IDs and wait for `release`.
struct RaisedFamily {
  std::unique_ptr<AutoResetEvent> raised = AutoResetEvent::Create();
  std::atomic<bool> release{false};
  std::atomic<uint64_t> parent{0}, ownChild{0}, libraryChild{0};

  void AwaitRelease() const { testing::Eventually([this] { return release.load(); }, 30000); }
  static uint32_t Child(void* raw) {
    auto* family = static_cast<RaisedFamily*>(raw);
    family->ownChild = CurrentThreadId();
    family->AwaitRelease();
    return 0;
  }
  static uint32_t Parent(void* raw) {
    auto* family = static_cast<RaisedFamily*>(raw);
    family->parent = CurrentThreadId();
    if (family->raised->Wait(30000) != WaitResult::Signaled) return 1;
    Thread own = Thread::Start(Child, family);
    std::thread library([family] {
      family->libraryChild = CurrentThreadId();
      family->AwaitRelease();
    });
    family->AwaitRelease();
    library.join();
    return own.Valid() && own.Wait(30000) == WaitResult::Signaled ? 0 : 1;
  }
};

// Only the thread that was raised runs time-critical: the threads that it
// starts, ours and a library's, start at the normal priority.
TEST(Thread, TimeCriticalPriorityStaysWithTheRaisedThread) {
  RaisedFamily family;
  ASSERT_TRUE(family.raised);
  Thread parent = Thread::Start(RaisedFamily::Parent, &family);
  ASSERT_TRUE(parent.Valid());
  const bool raised = parent.SetTimeCriticalPriority();
  family.raised->Signal();
  struct Release {
    RaisedFamily& family;
    Thread& parent;
    ~Release() {
      family.release = true;
      parent.Wait(60000);
    }
  } release{family, parent};
  if (!raised) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "1") FAIL() << "no right to a real-time priority under CI=1";
    GTEST_SKIP() << "this process may not use a real-time priority";
  }
  ASSERT_TRUE(testing::Eventually([&] { return family.ownChild.load() != 0 && family.libraryChild.load() != 0; }));

  std::vector<ThreadPriority> threads;
  ASSERT_TRUE(ListThreadPriorities(0, &threads));
  auto timeCritical = [&](uint64_t id) -> int {
    for (const ThreadPriority& thread : threads)
      if (thread.id == id) return thread.timeCritical ? 1 : 0;
    return -1;  // not listed
  };
  EXPECT_EQ(timeCritical(family.parent), 1) << "the raised thread";
  EXPECT_EQ(timeCritical(family.ownChild), 0) << "its child from Thread::Start";
  EXPECT_EQ(timeCritical(family.libraryChild), 0) << "its child from std::thread";
  EXPECT_EQ(timeCritical(CurrentThreadId()), 0) << "the test's own thread";
  ASSERT_TRUE(ListThreadPriorities(CurrentProcessId(), &threads)) << "this process by its ID";
  EXPECT_EQ(timeCritical(family.parent), 1);
}

std::vector<const Thread*> Pointers(GatedThreads& threads) {
  std::vector<const Thread*> list;
  for (size_t i = 0; i < threads.size(); ++i) list.push_back(&threads[i]);
  return list;
}

// The driver's loop: wait for any, read its exit code, drop it from the list.
TEST(WaitForAnyThread, ReportsWhichThreadEndedAndItsExitCode) {
  GatedThreads threads(4, 100);
  ASSERT_TRUE(threads.AllStarted());
  std::vector<const Thread*> list = Pointers(threads);
  for (size_t ending : {2u, 0u, 3u, 1u}) {
    threads.Open(ending);
    const int index = WaitForAnyThread(list.data(), list.size(), 10000);
    ASSERT_GE(index, 0);
    ASSERT_LT(static_cast<size_t>(index), list.size());
    EXPECT_EQ(list[index], &threads[ending]);
    uint32_t code = 0;
    ASSERT_TRUE(list[index]->ExitCode(&code));
    EXPECT_EQ(code, 100u + ending);
    list.erase(list.begin() + index);
  }
}

TEST(WaitForAnyThread, CoversTheLargestSet) {
  GatedThreads threads(kMaxWaitThreads);
  ASSERT_TRUE(threads.AllStarted());
  std::vector<const Thread*> list = Pointers(threads);
  EXPECT_EQ(WaitForAnyThread(list.data(), list.size(), 0), -1);
  threads.Open(kMaxWaitThreads - 1);
  EXPECT_EQ(WaitForAnyThread(list.data(), list.size(), kWaitForever),
            static_cast<int>(kMaxWaitThreads - 1));
}

TEST(WaitForAnyThread, FindsAThreadThatHadAlreadyEnded) {
  GatedThreads threads(3);
  ASSERT_TRUE(threads.AllStarted());
  threads.Open(1);
  ASSERT_EQ(threads[1].Wait(10000), WaitResult::Signaled);
  std::vector<const Thread*> list = Pointers(threads);
  EXPECT_EQ(WaitForAnyThread(list.data(), list.size(), 0), 1);
}

TEST(WaitForAnyThread, RefusesBadArguments) {
  GatedThreads threads(1);
  ASSERT_TRUE(threads.AllStarted());
  const Thread empty;
  const Thread* one[] = {&threads[0]};
  const Thread* withNull[] = {&threads[0], nullptr};
  const Thread* withEmpty[] = {&threads[0], &empty};
  std::vector<const Thread*> tooMany(kMaxWaitThreads + 1, &threads[0]);
  struct Case {
    const char* what;
    const Thread* const* list;
    size_t count;
  };
  for (const Case& c : {Case{"no list", nullptr, 1}, Case{"no threads", one, 0},
                        Case{"too many", tooMany.data(), tooMany.size()},
                        Case{"a null entry", withNull, 2}, Case{"an empty handle", withEmpty, 2}}) {
    EXPECT_EQ(WaitForAnyThread(c.list, c.count, 0), -2) << c.what;
  }
}

}  // namespace
}  // namespace lumeno::platform
