// The online framework's application object with its two per-frame task lists, and its
// high-resolution timer, as the platform-neutral interfaces see them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "online/qz_lists.h"

// Per-frame work of the online layer (peer receive, net-battle control, peer send).
class QZ_Task {
 public:
  virtual ~QZ_Task() = default;
  virtual int Run() = 0;
};

// Run states of QZ_TaskNode.
enum QZ_TaskRunState : int32_t {
  kQZTaskRuns = 0,    // run on every pass
  kQZTaskRemove = 2,  // deleted at the end of the next pass
  // any other value: kept but not run
};

class QZ_TaskNode : public QZ_ListNode {
 public:
  uint32_t id = 0;
  uint32_t priority = 0;  // lower runs first
  int32_t runState = kQZTaskRuns;
  // What Run returns is the task's own; the list ignores it.
  virtual int Run() = 0;

 private:
  friend class QZ_TaskList;
  bool addedDuringPass_ = false;
};

class QZ_TaskNodeFactory {
 public:
  virtual ~QZ_TaskNodeFactory() = default;
  virtual std::unique_ptr<QZ_TaskNode> Create() = 0;
};

// Task nodes in ascending priority; the list owns them.
class QZ_TaskList : public QZ_Task {
 public:
  QZ_TaskList() = default;
  QZ_TaskList(const QZ_TaskList&) = delete;
  QZ_TaskList& operator=(const QZ_TaskList&) = delete;
  ~QZ_TaskList() override;
  // Creates a task through the factory and links it behind every task of a lower or equal
  // priority, so equal priorities run in the order added; its id is the next of the process-wide
  // counter, its run state 0.
  QZ_TaskNode* AddTask(QZ_TaskNodeFactory& factory, uint32_t priority);
  // Runs every task in state 0, then deletes every task in state 2; the number run. A task added
  // while the pass runs (by a task of this list) takes no part in it and waits for the next pass
  // (decided so: otherwise a task added behind the running one would run in that pass and one
  // added ahead of it would not).
  int Run() override;
  QZ_TaskNode* Head() const { return static_cast<QZ_TaskNode*>(tasks_.Head()); }

 private:
  QZ_LooseList tasks_;
  bool passRunning_ = false;
};

class QZ_CApplication {
 public:
  virtual ~QZ_CApplication() = default;
  // Takes the start-up parameter block; 0 refuses.
  virtual int Init(const int32_t* params) = 0;
  virtual int Operation2() = 0;
  virtual int Operation3() = 0;
  // A runs before the scene update, B after it.
  QZ_TaskList& TaskListA() { return listA_; }
  QZ_TaskList& TaskListB() { return listB_; }

 protected:
  // Declared in this order so that list B goes first, then list A.
  QZ_TaskList listA_;
  QZ_TaskList listB_;
};

class QZWin_CApplication : public QZ_CApplication {
 public:
  QZWin_CApplication();
  // Ignores the block; 1 (or what a test set with AnswerInitWith).
  int Init(const int32_t* params) override;
  int Operation2() override { return 0; }
  int Operation3() override { return 1; }
  int32_t state = 1;
  uint32_t startMs = 0;

  // Tests make the next applications' Init answer `answer` (1 restores it), which keeps the
  // start-up's fatal path reachable.
  static void AnswerInitWith(int answer);
};

struct QZ_LocalDate {
  int64_t calendarTime = 0;
  char text[32] = {};  // ctime's text, at most 31 characters
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class QZ_Timer {
 public:
  virtual ~QZ_Timer() = default;
  virtual uint64_t Milliseconds() = 0;
  virtual uint64_t Microseconds() = 0;
  virtual void LocalDate(QZ_LocalDate* out) = 0;
};

class QZWin_HQTimer : public QZ_Timer {
 public:
  uint64_t Milliseconds() override;
  // Counter x 1000000 / frequency in 128-bit arithmetic: exact for any counter frequency
  // (dividing by frequency / 1000000 would divide by zero below 1 MHz).
  uint64_t Microseconds() override;
  void LocalDate(QZ_LocalDate* out) override;
};

// The timer holder: created once, keeps the timer and the frame period (16666 microseconds).
struct QZ_TimerHolder {
  QZWin_HQTimer timer;
  uint32_t framePeriodUs = 16666;
};
QZ_TimerHolder* CreateHQTimer();
