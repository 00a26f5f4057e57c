// Task lists, the application object and the high-resolution timer.
#include "online/qz_application.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/clock.h"

namespace {
// Task ids of every list of the process.
std::atomic<uint32_t> g_taskIdCounter{0};
}  // namespace

// Takes nodes off the head one by one and deletes them, since the list owns every node it holds;
// Remove runs first so each node is unlinked before it is freed.
QZ_TaskList::~QZ_TaskList() {
  while (QZ_TaskNode* node = Head()) {
    tasks_.Remove(node);
    delete node;
  }
}

QZ_TaskNode* QZ_TaskList::AddTask(QZ_TaskNodeFactory& factory, uint32_t priority) {
  QZ_ListNode* before = tasks_.Head();
  while (before != nullptr && static_cast<QZ_TaskNode*>(before)->priority <= priority) before = before->next;
  QZ_TaskNode* node = factory.Create().release();
  node->priority = priority;
  node->id = ++g_taskIdCounter;
  node->runState = kQZTaskRuns;
  node->addedDuringPass_ = passRunning_;
  tasks_.InsertBefore(node, before);
  return node;
}

int QZ_TaskList::Run() {
  passRunning_ = true;
  int run = 0;
  for (QZ_ListNode* n = tasks_.Head(); n != nullptr; n = n->next) {
    auto* node = static_cast<QZ_TaskNode*>(n);
    if (node->addedDuringPass_ || node->runState != kQZTaskRuns) continue;
    node->Run();
    ++run;
  }
  passRunning_ = false;
  // The cleanup loop saves next before a node may be deleted; a node added during the pass only
  // loses its flag here, so even one in state 2 survives until the next pass.
  QZ_ListNode* n = tasks_.Head();
  while (n != nullptr) {
    auto* node = static_cast<QZ_TaskNode*>(n);
    n = n->next;
    if (node->addedDuringPass_) {
      node->addedDuringPass_ = false;
    } else if (node->runState == kQZTaskRemove) {
      tasks_.Remove(node);
      delete node;
    }
  }
  return run;
}

namespace {
int g_initAnswer = 1;
}

QZWin_CApplication::QZWin_CApplication() { startMs = vt::platform::GetClock().Milliseconds(); }
int QZWin_CApplication::Init(const int32_t* /*params*/) { return g_initAnswer; }
void QZWin_CApplication::AnswerInitWith(int answer) { g_initAnswer = answer; }

uint64_t QZWin_HQTimer::Milliseconds() {
  auto& c = vt::platform::GetClock();
  uint64_t f = c.CounterFrequency();
  // A counter frequency of zero falls back to the clock's own milliseconds.
  if (f == 0) return c.Milliseconds();
  return static_cast<uint64_t>(static_cast<double>(c.Counter()) * 1000.0 / static_cast<double>(f));
}

uint64_t QZWin_HQTimer::Microseconds() {
  auto& c = vt::platform::GetClock();
  uint64_t f = c.CounterFrequency();
  if (f == 0) return static_cast<uint64_t>(c.Milliseconds()) * 1000;
  // With a frequency of 10000000 and a counter of 25000000 this gives 2500000 microseconds.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(c.Counter()) * 1000000u / f);
}

void QZWin_HQTimer::LocalDate(QZ_LocalDate* out) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  out->calendarTime = static_cast<int64_t>(now);
  char text[64] = {};
  ctime_r(&now, text);
  // Copies at most 31 characters of ctime's text and always terminates it.
  std::strncpy(out->text, text, sizeof out->text - 1);
  out->text[sizeof out->text - 1] = '\0';
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
}

QZ_TimerHolder* CreateHQTimer() {
  // A function-local static: made on the first call, the same holder returned every time after.
  static QZ_TimerHolder holder;  // the 1 ms timer resolution needs no request here
  return &holder;
}
