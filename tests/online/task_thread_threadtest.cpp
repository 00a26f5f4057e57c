// The worker thread running: order, the hand-over of a task queued behind a running one, the stop
// of a worker whose body is blocked, and a card moving through user storage between two users
// (run under ThreadSanitizer with the label thread).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "storage_world.h"
#include "support/test_util.h"

namespace task_thread_threadtest {
namespace {

using namespace std::chrono_literals;

// A limit on waits for what the worker does, only for giving up: a worker the machine starves is
// slow, not wrong.
constexpr auto kGiveUp = 120s;
// The worker's own waits (its idle sleep, the stop's wait before it warns) where a test shows
// they are not waited out: far beyond the give-up, so that one waited out is seen hanging.
constexpr auto kNeverWaitedOut = std::chrono::duration_cast<std::chrono::milliseconds>(24h);

// A task that records its turn, optionally held until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::vector<int> order;
  void Release() {
    std::lock_guard<std::mutex> guard(mutex);
    open = true;
    cv.notify_all();
  }
};

struct GatedTask final : QZSTEAM_CAsyncTaskInterface {
  GatedTask(Gate& g, int id, bool hold) : QZSTEAM_CAsyncTaskInterface("gated"), gate(g), id(id), hold(hold) {}
  void Run(QZSTEAM_CAsyncTaskThread&) override {
    std::unique_lock<std::mutex> lock(gate.mutex);
    started = true;
    gate.cv.notify_all();
    // A body blocked where no stop request reaches it, bounded all the same.
    if (hold) released = gate.cv.wait_for(lock, 20s, [&] { return gate.open; });
    gate.order.push_back(id);
  }
  Gate& gate;
  int id;
  bool hold;
  bool started = false;
  bool released = false;  // a held body's wait ended by the gate, not by its own bound
};

bool WaitDone(QZSTEAM_CAsyncTaskInterface& task, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!task.IsDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TaskThreadRunning, TasksRunInOrderAndOneQueuedBehindARunningOneFollowsAtOnce) {
  Gate gate;
  GatedTask first(gate, 1, true), second(gate, 2, false), third(gate, 3, false);
  QZSTEAM_CAsyncTaskThread worker;
  // A worker that slept between the queued tasks would not wake before the give-up.
  worker.idleWait = kNeverWaitedOut;
  worker.Start();
  worker.Enqueue(&first);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.cv.wait_for(lock, kGiveUp, [&] { return first.started; }));
  }
  EXPECT_TRUE(worker.IsBusy());
  worker.Enqueue(&second);
  worker.Enqueue(&third);
  EXPECT_FALSE(worker.WaitUntilSettled(20ms));  // a body runs that needs nothing of the logic thread
  gate.Release();
  // The queued tasks follow without an idle wait between them.
  ASSERT_TRUE(WaitDone(third, kGiveUp));
  EXPECT_TRUE(worker.WaitUntilSettled(kGiveUp));
  EXPECT_FALSE(worker.IsBusy());
  std::lock_guard<std::mutex> guard(gate.mutex);
  EXPECT_EQ(gate.order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskThreadRunning, AStopWhileABodyIsBlockedWarnsWakesTheBlockedCallAndJoins) {
  vt::platform::ScriptedMessageBoxes boxes;
  Gate gate;
  GatedTask blocked(gate, 1, true), queued(gate, 2, false);
  auto worker = std::make_unique<QZSTEAM_CAsyncTaskThread>();
  std::atomic<int> wakes{0};
  worker->wakeBlockedCalls = [&] {
    ++wakes;
    gate.Release();
  };
  worker->Start();
  worker->Enqueue(&blocked);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.cv.wait_for(lock, kGiveUp, [&] { return blocked.started; }));
  }
  worker->Enqueue(&queued);
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2900ms);
  EXPECT_TRUE(blocked.released) << "the wake-up ended the body, not its own 20 s bound";
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(vt::test::ReadFile("assert.txt"), "Thread Delete Time Out\n");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Continue");
  // The blocked body ended before the worker went; the queued task never ran.
  EXPECT_TRUE(blocked.IsDone());
  EXPECT_FALSE(queued.IsDone());
  std::lock_guard<std::mutex> guard(gate.mutex);
  EXPECT_EQ(gate.order, std::vector<int>{1});
}

TEST(TaskThreadRunning, AnIdleWorkerStopsAtOnce) {
  QZSTEAM_CAsyncTaskThread worker;
  // Neither the idle sleep nor the stop's wait before its warning is waited out: a stop that
  // did either would not return before the give-up.
  worker.idleWait = kNeverWaitedOut;
  worker.stopWarnAfter = kNeverWaitedOut;
  worker.Start();
  EXPECT_TRUE(worker.WaitUntilSettled(kGiveUp));
  auto stopped = std::async(std::launch::async, [&] { worker.Stop(); });
  if (stopped.wait_for(kGiveUp) != std::future_status::ready) {
    ADD_FAILURE() << "the stop waited out the idle worker's sleep or its own wait";
    worker.Wake();  // what the stop should have done, so that a sleeping worker can be joined
  }
  stopped.get();
  EXPECT_EQ(worker.state(), QZSTEAM_ThreadObject::kFinished);
  EXPECT_EQ(worker.exitValue(), 0);
}

// The card's way between two users: written and shared on one worker, downloaded and checked on
// another, with the share's and the download's results delivered on the logic thread.
TEST(TaskThreadRunning, ACardWrittenSharedAndDownloaded) {
  storage_world::StorageWorld w(2);
  const int bob = w.add("Bob"), alice = w.add("Alice");
  const PlayerCard card = storage_world::SealedCard(8);
  ASSERT_EQ(storage_world::WriteCard(w, bob, card), 0);
  const uint64_t handle = storage_world::SharedHandle(w, bob);

  w.enter(alice);
  PlayerCardStore& store = GetNetCtrl()->memberCards[1];
  store.descriptor() = PlayerCardDescriptor::FromUser(w.user(bob).id(), "Bob");
  store.descriptor().contentHandle = handle;
  store.state = kCardReadRequested;
  EXPECT_EQ(w.pollUntil(alice, [&] { return store.Poll(); }), 0);
  EXPECT_EQ(store.state, kCardValid);
  EXPECT_EQ(std::vector<uint8_t>(store.card().bytes, store.card().bytes + kPlayerCardBytes),
            storage_world::Bytes(card));
}

// A context that goes while its worker waits for a share's result: the stop ends the wait, the
// worker is joined before the stores it writes into go.
TEST(TaskThreadRunning, AContextGoingWhileATransferWaitsStopsItsWorkerFirst) {
  auto w = std::make_unique<storage_world::StorageWorld>(50);  // results come 50 frames late
  const int a = w->add("Alice");
  const PlayerCard card = storage_world::SealedCard(8);
  GAMESTEAM_COnlineStorageTransfer& t = w->transfer(a);
  ASSERT_EQ(t.Write(0, PlayerCardDescriptor{}, card.bytes, kPlayerCardBytes, kStorageCard), 0);
  w->settle(a);  // the body now waits for the share
  w->frame();
  w.reset();
  // The stop ended the wait: its time-out, on the worker's own clock, never came.
  EXPECT_EQ(vt::test::ReadFile("assert.txt").find("Thread Delete Time Out"), std::string::npos);
}

}  // namespace
}  // namespace task_thread_threadtest
