// The background load: its steps run in order on one worker and what they made reaches the
// thread that waits through the finish; steps never started run on the waiting thread; a stop
// (or a quit request) ends the load at the next step boundary and still hands over what was
// made. Under ThreadSanitizer (VT_TSAN) a step's writes read without the join show as races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/background_load.h"

namespace {

// Steps that record the thread they ran on into plain (not atomic) slots; step `gate` holds until
// opened.
struct Fixture {
  std::vector<std::thread::id> ranOn = std::vector<std::thread::id>(4);
  std::vector<int> order;
  std::atomic<bool> gateReached{false};
  std::atomic<bool> gateOpen{true};
  int finished = 0;
  std::vector<int> seenAtFinish;

  std::vector<vt::BackgroundLoad::Step> Steps(int gate = -1) {
    std::vector<vt::BackgroundLoad::Step> steps;
    for (int i = 0; i < 4; ++i)
      steps.push_back([this, i, gate] {
        if (i == gate) {
          gateReached.store(true, std::memory_order_release);
          while (!gateOpen.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ranOn[static_cast<size_t>(i)] = std::this_thread::get_id();
        order.push_back(i);
      });
    return steps;
  }
  vt::BackgroundLoad::Step Finish() {
    return [this] {
      ++finished;
      seenAtFinish = order;
    };
  }
  void WaitForGate() {
    while (!gateReached.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(BackgroundLoad, StepsRunInOrderOnTheWorkerAndTheWaitHandsThemOver) {
  Fixture f;
  vt::BackgroundLoad load;
  load.Queue(f.Steps(), f.Finish());
  EXPECT_TRUE(load.Pending());
  load.Start();
  load.Wait();
  EXPECT_FALSE(load.Pending());
  EXPECT_EQ(f.order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(f.seenAtFinish, f.order);
  EXPECT_EQ(f.finished, 1);
  for (const std::thread::id& id : f.ranOn) EXPECT_NE(id, std::this_thread::get_id());
  load.Wait();  // a second wait and a stop after the finish do nothing
  load.Stop();
  EXPECT_EQ(f.finished, 1);
}

TEST(BackgroundLoad, StepsTheWorkerHasNotReachedRunOnTheWaitingThread) {
  const struct {
    const char* name;
    bool start;
  } rows[] = {{"never started", false}, {"started", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    vt::BackgroundLoad load;
    load.Queue(f.Steps(), f.Finish());
    if (row.start) load.Start();
    std::thread::id waiterId;
    std::thread waiter([&] {
      waiterId = std::this_thread::get_id();
      load.Wait();
    });
    waiter.join();
    EXPECT_EQ(f.order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.finished, 1);
    if (!row.start) {
      for (const std::thread::id& id : f.ranOn) EXPECT_EQ(id, waiterId);
    }
  }
}

TEST(BackgroundLoad, StopAndQuitEndTheLoadAtTheNextStep) {
  const struct {
    const char* name;
    bool quit;  // the stop signals' flag instead of Stop
  } rows[] = {{"stop", false}, {"quit request", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    f.gateOpen = false;
    vt::BackgroundLoad load;
    load.Queue(f.Steps(1), f.Finish());
    load.Start();
    f.WaitForGate();  // the worker is inside step 1
    std::thread stopper([&] {
      if (row.quit) {
        g_QuitRequested.store(true, std::memory_order_release);
        load.Wait();
      } else {
        load.Stop();
      }
    });
    // The gate opens only once the stopper's flag is up, so the worker reads it at the boundary
    // after step 1 however the threads are scheduled.
    while (!load.Stopping()) std::this_thread::yield();
    f.gateOpen.store(true, std::memory_order_release);
    stopper.join();
    g_QuitRequested.store(false, std::memory_order_release);
    EXPECT_FALSE(load.Pending());
    EXPECT_EQ(f.order, (std::vector<int>{0, 1}));  // the step under way ends, no other starts
    EXPECT_EQ(f.finished, 1);                      // what was made is handed over, to be freed with the rest
    EXPECT_EQ(f.seenAtFinish, f.order);
  }
}

TEST(BackgroundLoad, AQuitBeforeTheStartKeepsTheWorkerFromStarting) {
  Fixture f;
  vt::BackgroundLoad load;
  load.Queue(f.Steps(), f.Finish());
  g_QuitRequested.store(true, std::memory_order_release);
  load.Start();
  load.Wait();
  g_QuitRequested.store(false, std::memory_order_release);
  EXPECT_TRUE(f.order.empty());
  EXPECT_EQ(f.finished, 1);
}

}  // namespace
