#include "base/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

#include "support/eventually.h"
#include "support/threads.h"

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::threads;

namespace {

// What the actions did, in the order they did it.
class Record {
 public:
  void add(int what) {
    std::lock_guard lock(mu_);
    seen_.push_back(what);
  }
  std::vector<int> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  size_t size() { return seen().size(); }

 private:
  std::mutex mu_;
  std::vector<int> seen_;
};

// Holds the timers' thread in an action until opened, so that timers fall due behind it.
class Gate {
 public:
  explicit Gate(base::Timers& on) : timer_(on) {
    timer_.start(0ns, [this] {
      held_ = true;
      open_.wait();
    });
    EXPECT_TRUE(eventually([&] { return held_.load(); }));
  }
  void open() { open_.count_down(); }

 private:
  std::atomic<bool> held_ = false;
  std::latch open_{1};
  base::OneShot timer_;
};

// A wait that ends the test program when it lasts too long: a deadlock cannot be failed and
// walked away from, since its threads are never joined.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([what](std::stop_token st) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock lock(mu);
          if (!cv.wait_for(lock, st, 60s, [] { return false; }) && !st.stop_requested()) {
            std::fprintf(stderr, "deadlocked: %s\n", what);
            std::abort();
          }
        }) {}

 private:
  std::jthread thread_;
};

}  // namespace

// Re-arming moves a timer's deadline and replaces its action; stopped, it never runs.
TEST(Timers, RunTheActionsInTheOrderOfTheirDeadlines) {
  base::Timers timers;
  Record record;
  std::vector<std::unique_ptr<base::OneShot>> t;
  for (int i = 0; i < 6; ++i) t.push_back(std::make_unique<base::OneShot>(timers));
  {
    Gate gate(timers);
    // Armed latest first, each deadline a tenth of a second before the last one armed.
    t[0]->start(400ms, [&] { record.add(400); });
    t[1]->start(300ms, [&] { record.add(300); });
    t[2]->start(200ms, [&] { record.add(200); });
    t[3]->start(100ms, [&] { record.add(100); });
    t[4]->start(0ms, [&] { record.add(-1); });
    t[4]->start(500ms, [&] { record.add(500); });
    t[5]->start(150ms, [&] { record.add(150); });
    t[5]->stop();
    gate.open();
  }
  ASSERT_TRUE(eventually([&] { return record.size() == 5; })) << record.size();
  EXPECT_EQ(record.seen(), (std::vector<int>{100, 200, 300, 400, 500}));
}

TEST(Timers, OneThreadForEveryTimerStartedByTheFirstAndJoined) {
  ASSERT_TRUE(testsupport::firstThreadGone());
  size_t before = threads();
  {
    base::Timers timers;
    std::vector<std::unique_ptr<base::OneShot>> t;
    for (int i = 0; i < 50; ++i) t.push_back(std::make_unique<base::OneShot>(timers));
    EXPECT_EQ(threads(), before) << "no thread before a timer is armed";
    std::atomic<int> fired = 0;
    for (auto& one : t) one->start(1ms, [&] { ++fired; });
    EXPECT_EQ(threads(), before + 1);
    ASSERT_TRUE(eventually([&] { return fired == 50; }));
    EXPECT_EQ(threads(), before + 1);
  }
  EXPECT_TRUE(eventually([&] { return threads() == before; })) << threads() << " threads, " << before << " before";
}

// A timer already due, its action not begun, is dropped however it is disarmed.
TEST(OneShot, DisarmedBeforeItsActionBeginsItNeverRuns) {
  for (bool destroy : {false, true}) {
    base::Timers timers;
    Record record;
    auto t = std::make_unique<base::OneShot>(timers);
    {
      Gate gate(timers);
      t->start(0ns, [&] { record.add(1); });
      if (destroy)
        t.reset();
      else
        t->stop();
      gate.open();
    }
    base::OneShot after(timers);
    after.start(0ns, [&] { record.add(2); });
    ASSERT_TRUE(eventually([&] { return record.size() > 0; }));
    EXPECT_EQ(record.seen(), std::vector<int>{2}) << (destroy ? "destroyed" : "stopped");
  }
}

// A deadline too far for the clock's count is not wrapped round into the past.
TEST(OneShot, AFarDeadlineNeverComesAtOnce) {
  base::Timers timers;
  Record record;
  base::OneShot far(timers), near(timers);
  far.start(std::chrono::nanoseconds::max(), [&] { record.add(1); });
  near.start(0ns, [&] { record.add(2); });
  ASSERT_TRUE(eventually([&] { return record.size() > 0; }));
  EXPECT_EQ(record.seen(), std::vector<int>{2});
}

// An action may re-arm, stop or destroy its own timer without waiting for itself.
TEST(OneShot, AnActionOwnsItsTimer) {
  enum What { Rearm, RearmThenStop, Destroy };
  for (What what : {Rearm, RearmThenStop, Destroy}) {
    base::Timers timers;
    Record record;
    auto t = std::make_unique<base::OneShot>(timers);
    std::function<void()> act = [&] {
      record.add(1);
      if (what == Destroy) {
        t.reset();
        record.add(0);
        return;
      }
      if (record.size() < 3) t->start(0ns, act);
      if (what == RearmThenStop) t->stop();
      if (record.size() == 3 || what == RearmThenStop) record.add(0);
    };
    t->start(0ns, act);
    ASSERT_TRUE(eventually([&] { return !record.seen().empty() && record.seen().back() == 0; })) << what;
    // One more timer through the thread: nothing the first one left is still to run.
    base::OneShot last(timers);
    last.start(0ns, [&] { record.add(2); });
    ASSERT_TRUE(eventually([&] { return record.seen().back() == 2; })) << what;
    auto expected = what == Rearm ? std::vector<int>{1, 1, 1, 0, 2} : std::vector<int>{1, 0, 2};
    EXPECT_EQ(record.seen(), expected) << what;
  }
}

// The deadlock a waiting stop would make: an action begins and waits for lock L, which the thread
// disarming a timer holds. Disarming returns at once; the action goes on once L is free.
TEST(OneShot, DisarmingNeverWaitsForAnActionWaitingForTheCallersLock) {
  enum What { StopIt, RearmIt, StopAnother, DestroyAnother };
  for (What what : {StopIt, RearmIt, StopAnother, DestroyAnother}) {
    base::Timers timers;
    Record record;
    std::mutex L;
    std::atomic<bool> entered = false;
    base::OneShot waiting(timers);
    auto other = std::make_unique<base::OneShot>(timers);
    other->start(1h, [&] { record.add(3); });
    {
      std::unique_lock held(L);
      waiting.start(0ns, [&] {
        entered = true;
        std::lock_guard lock(L);
        record.add(1);
      });
      ASSERT_TRUE(eventually([&] { return entered.load(); }));
      Watchdog watchdog("disarming a timer while its action waits for the caller's lock");
      switch (what) {
        case StopIt: waiting.stop(); break;
        case RearmIt: waiting.start(0ns, [&] { record.add(2); }); break;
        case StopAnother: other->stop(); break;
        case DestroyAnother: other.reset(); break;
      }
    }
    ASSERT_TRUE(eventually([&] { return record.size() == (what == RearmIt ? 2u : 1u); })) << what;
    EXPECT_EQ(record.seen()[0], 1) << what;
    if (what == RearmIt) {
      EXPECT_EQ(record.seen()[1], 2);
    }
  }
}

// Destroying a timer waits for its running action, which may use what is destroyed next to it.
TEST(OneShot, DestroyingWaitsForTheRunningAction) {
  base::Timers timers;
  auto t = std::make_unique<base::OneShot>(timers);
  auto used = std::make_unique<int>(0);
  std::atomic<bool> entered = false;
  std::latch go{1};
  t->start(0ns, [&] {
    entered = true;
    go.wait();
    *used = 1;
  });
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  std::atomic<bool> gone = false;
  std::jthread destroyer([&] {
    t.reset();
    gone = true;
    EXPECT_EQ(*used, 1) << "destroyed while its action ran";
  });
  // The destroyer waits until the action ends, however long; given a moment to reach that wait,
  // it would be seen not to.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(gone.load());
  go.count_down();
  destroyer.join();
  EXPECT_TRUE(gone.load());
}
