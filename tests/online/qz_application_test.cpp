// The online application's task lists and the high-resolution timer.
#include "online/qz_application.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "online/online_client.h"
#include "platform/clock.h"

namespace {

// A task that writes its tag into the shared run record and then does what its test asks.
struct RecordingTask : QZ_TaskNode {
  std::string* record;
  char tag;
  std::function<void(RecordingTask&)> onRun;
  int* alive;
  RecordingTask(std::string* r, char t, std::function<void(RecordingTask&)> f, int* a)
      : record(r), tag(t), onRun(std::move(f)), alive(a) {
    ++*alive;
  }
  ~RecordingTask() override { --*alive; }
  int Run() override {
    *record += tag;
    if (onRun) onRun(*this);
    return 7;  // ignored by the list
  }
};

struct RecordingFactory : QZ_TaskNodeFactory {
  std::string record;
  int alive = 0;
  char nextTag = 'a';
  std::function<void(RecordingTask&)> onRun;
  std::unique_ptr<QZ_TaskNode> Create() override {
    return std::make_unique<RecordingTask>(&record, nextTag++, onRun, &alive);
  }
};

std::string TaskOrder(const QZ_TaskList& list) {
  std::string order;
  for (QZ_ListNode* n = list.Head(); n != nullptr; n = n->next) order += static_cast<RecordingTask*>(n)->tag;
  return order;
}

TEST(QZTaskList, OrdersByPriorityWithTiesInTheOrderAdded) {
  struct Case {
    std::vector<uint32_t> priorities;  // tasks a, b, c, ... in the order added
    const char* order;
  } cases[] = {
      {{5, 5, 5}, "abc"},
      {{0x30000000, 0x01010000, 0x01020000}, "bca"},
      {{2, 1, 2, 1}, "bdac"},
      {{10, 20, 0}, "cab"},  // a new lowest priority becomes the head
      {{0xFFFFFFFF, 0, 0xFFFFFFFF}, "bac"},
  };
  for (const auto& c : cases) {
    RecordingFactory factory;
    QZ_TaskList list;
    for (uint32_t p : c.priorities) list.AddTask(factory, p);
    EXPECT_EQ(TaskOrder(list), c.order) << c.order;
    EXPECT_EQ(list.Run(), static_cast<int>(c.priorities.size()));
    EXPECT_EQ(factory.record, c.order);
  }
}

TEST(QZTaskList, NewTasksRunInStateZeroWithIdsFromOneCounter) {
  RecordingFactory factory;
  QZ_TaskList first, second;
  QZ_TaskNode* a = first.AddTask(factory, 3);
  QZ_TaskNode* b = second.AddTask(factory, 3);
  QZ_TaskNode* c = first.AddTask(factory, 1);
  EXPECT_EQ(b->id, a->id + 1);  // the lists share the counter
  EXPECT_EQ(c->id, b->id + 1);
  EXPECT_EQ(a->priority, 3u);
  EXPECT_EQ(c->runState, kQZTaskRuns);
}

// Run states set before a pass: 0 runs and stays, 2 does not run and goes, others stay idle.
TEST(QZTaskList, RunStatesDecideWhatRunsAndWhatGoes) {
  struct Case {
    int32_t state;
    int runsPerPass;
    int leftAfterPass;
  } cases[] = {
      {0, 1, 1}, {1, 0, 1}, {2, 0, 0}, {3, 0, 1}, {-1, 0, 1},
  };
  for (const auto& c : cases) {
    RecordingFactory factory;
    {
      QZ_TaskList list;
      list.AddTask(factory, 1)->runState = c.state;
      EXPECT_EQ(list.Run(), c.runsPerPass) << c.state;
      EXPECT_EQ(list.Run(), c.leftAfterPass == 1 ? c.runsPerPass : 0) << c.state;
      EXPECT_EQ(factory.alive, c.leftAfterPass) << c.state;
    }
    EXPECT_EQ(factory.alive, 0) << c.state;  // the list deletes what it still holds
  }
}

TEST(QZTaskList, AStateSetDuringThePassCountsWhereThePassHasNotReachedTheTask) {
  RecordingFactory factory;
  QZ_TaskList list;
  QZ_TaskNode* tasks[3];
  factory.onRun = [&](RecordingTask& t) {
    if (t.tag == 'a') {
      t.runState = kQZTaskRemove;          // itself: ran, goes at the end of this pass
      tasks[2]->runState = kQZTaskRemove;  // a later task: does not run, goes as well
    }
  };
  for (auto& t : tasks) t = list.AddTask(factory, 1);
  EXPECT_EQ(list.Run(), 2);
  EXPECT_EQ(factory.record, "ab");
  EXPECT_EQ(TaskOrder(list), "b");
  EXPECT_EQ(factory.alive, 1);
  EXPECT_EQ(list.Run(), 1);
  EXPECT_EQ(factory.record, "abb");
}

// Where it lands decides nothing: in state 0 it does not run in the pass that added it, in state 2
// it does not go at that pass's end.
TEST(QZTaskList, ATaskAddedDuringThePassWaitsForTheNextPass) {
  struct Case {
    uint32_t addedPriority;  // the adding task 'a' has priority 5, 'b' 7
    int32_t addedState;
    const char* order;       // after the first pass
    const char* secondPass;  // what has run after the second pass
    const char* orderAfter;  // after the second pass
  } cases[] = {
      {1, kQZTaskRuns, "cab", "abcab", "cab"},  // ahead of the runner
      {5, kQZTaskRuns, "acb", "abacb", "acb"},  // right behind it
      {9, kQZTaskRuns, "abc", "ababc", "abc"},  // at the tail, where the pass still goes
      {5, kQZTaskRemove, "acb", "abab", "ab"}, {9, kQZTaskRemove, "abc", "abab", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.addedPriority << " " << c.addedState);
    RecordingFactory factory;
    QZ_TaskList list;
    bool added = false;
    factory.onRun = [&](RecordingTask& t) {
      if (t.tag == 'a' && !added) {
        added = true;
        list.AddTask(factory, c.addedPriority)->runState = c.addedState;
      }
    };
    list.AddTask(factory, 5);
    list.AddTask(factory, 7);
    EXPECT_EQ(list.Run(), 2);
    EXPECT_EQ(factory.record, "ab");
    EXPECT_EQ(TaskOrder(list), c.order);
    list.Run();
    EXPECT_EQ(factory.record, c.secondPass);
    EXPECT_EQ(TaskOrder(list), c.orderAfter);
  }
}

TEST(QZWinHQTimer, MicrosecondsAtAnyCounterFrequency) {
  struct Case {
    uint64_t frequency;
    uint64_t advanceNs;
    uint64_t expectUs;
    uint64_t expectMs;
  } cases[] = {
      {1000000000ull, 2500000, 2500, 2},
      {32768, 1000000000ull, 1000000, 1000},  // below 1 MHz: no division by zero
      {3579545, 1000000, 999, 0},             // counter truncation
  };
  for (const auto& c : cases) {
    vt::platform::FakeClock clock(c.frequency);
    vt::platform::SetClock(&clock);
    clock.AdvanceNs(c.advanceNs);
    QZWin_HQTimer timer;
    EXPECT_EQ(timer.Microseconds(), c.expectUs) << c.frequency;
    EXPECT_EQ(timer.Milliseconds(), c.expectMs) << c.frequency;
    vt::platform::SetClock(nullptr);
  }
  QZ_LocalDate date;
  QZWin_HQTimer().LocalDate(&date);
  EXPECT_GE(date.year, 2024);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  EXPECT_LT(std::strlen(date.text), 32u);
  EXPECT_EQ(CreateHQTimer()->framePeriodUs, 16666u);
}

}  // namespace
