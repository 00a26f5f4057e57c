// The worker thread, its FIFO of tasks and the per-context manager that owns it.
#include "online/task_thread.h"

#include <pthread.h>

#include <cstring>
#include <system_error>

#include "app/lib_log.h"
#include "online/online_objects.h"

// Thread object ------------------------------------------------------------------------------------

QZSTEAM_ThreadObject::ThreadFactory QZSTEAM_ThreadObject::threadFactory =
    &QZSTEAM_ThreadObject::DefaultThreadFactory;

std::thread QZSTEAM_ThreadObject::DefaultThreadFactory(void (*entry)(QZSTEAM_ThreadObject*),
                                                       QZSTEAM_ThreadObject* object) {
  return std::thread(entry, object);
}

QZSTEAM_ThreadObject::~QZSTEAM_ThreadObject() { Stop(); }

namespace task_thread {
namespace {
// The platform's default stack in KiB, for the creation failure's report.
int DefaultStackKiB() {
  pthread_attr_t attr;
  size_t bytes = 0;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &bytes);
    pthread_attr_destroy(&attr);
  }
  return static_cast<int>(bytes / 1024);
}
}  // namespace
}  // namespace task_thread

void QZSTEAM_ThreadObject::Start() {
  exitValue_.store(0, std::memory_order_release);
  {
    std::lock_guard<std::mutex> guard(finishMutex_);
    finished_ = false;
  }
  state_.store(kRunning, std::memory_order_release);
  if (thread_.joinable()) thread_.join();  // a previous run's thread
  try {
    thread_ = threadFactory(&QZSTEAM_ThreadObject::ThreadEntry, this);
  } catch (const std::system_error&) {
    state_.store(kNotStarted, std::memory_order_release);
    // The default stack stands where the game asked for 64 KiB; the text is the game's.
    AppAssert("QZSTEAM_ThreadObject::Thread create error %d KB\n", task_thread::DefaultStackKiB());
  }
}

void QZSTEAM_ThreadObject::ThreadEntry(QZSTEAM_ThreadObject* object) {
  object->exitValue_.store(object->Run(), std::memory_order_release);
  object->state_.store(kFinished, std::memory_order_release);
  std::lock_guard<std::mutex> guard(object->finishMutex_);
  object->finished_ = true;
  object->finishCv_.notify_all();
}

void QZSTEAM_ThreadObject::Stop() {
  if (!thread_.joinable()) return;
  int32_t running = kRunning;
  state_.compare_exchange_strong(running, kStopRequested, std::memory_order_acq_rel);
  Wake();
  bool ended;
  {
    std::unique_lock<std::mutex> lock(finishMutex_);
    ended = finishCv_.wait_for(lock, stopWarnAfter, [this] { return finished_; });
  }
  if (!ended) {
    AppWarn("Thread Delete Time Out\n");
    if (wakeBlockedCalls) wakeBlockedCalls();
  }
  // Every wait of a body is bounded, so this ends; nothing is freed under a running body.
  thread_.join();
}

// Tasks ----------------------------------------------------------------------------------------------

QZSTEAM_CAsyncTaskInterface::QZSTEAM_CAsyncTaskInterface(const char* name) {
  if (name != nullptr) std::strncpy(name_, name, sizeof name_ - 1);
}

bool QZSTEAM_CAsyncTaskInterface::IsDone() {
  std::lock_guard<std::mutex> guard(lock_);
  return done_ != 0;
}

bool QZSTEAM_CAsyncTaskInterface::IsQueued() {
  std::lock_guard<std::mutex> guard(lock_);
  return queued_ != 0;
}

// Worker -------------------------------------------------------------------------------------------

QZSTEAM_CAsyncTaskThread::~QZSTEAM_CAsyncTaskThread() { Stop(); }

void QZSTEAM_CAsyncTaskThread::EnqueueLocked(QZSTEAM_CAsyncTaskInterface* task) {
  std::lock_guard<std::mutex> guard(queueLock_);
  {
    std::lock_guard<std::mutex> taskGuard(task->lock_);
    task->queued_ = 1;
    task->done_ = 0;
  }
  queue_.push_back(task);
  wakeCv_.notify_all();
}

void QZSTEAM_CAsyncTaskThread::Enqueue(QZSTEAM_CAsyncTaskInterface* task) {
  EnqueueLocked(task);
  if (afterEnqueue != nullptr) afterEnqueue(*this);
}

void QZSTEAM_CAsyncTaskThread::Wake() {
  // Under the lock, so that a worker between its check and its wait cannot miss it.
  std::lock_guard<std::mutex> guard(queueLock_);
  wakeCv_.notify_all();
  callCv_.notify_all();
}

bool QZSTEAM_CAsyncTaskThread::IsBusy() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return busy_ != 0;
}

int32_t QZSTEAM_CAsyncTaskThread::Run() {
  while (!StopRequested()) {
    QZSTEAM_CAsyncTaskInterface* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(queueLock_);
      if (queue_.empty()) {
        busy_ = 0;
        settledCv_.notify_all();
        // The predicate closes the lost wake-up; the bound is the idle worker's longest sleep.
        wakeCv_.wait_for(lock, idleWait, [this] { return !queue_.empty() || StopRequested(); });
        continue;
      }
      busy_ = 1;
      task = queue_.front();
      queue_.pop_front();
    }
    task->Run(*this);
    {
      std::lock_guard<std::mutex> guard(task->lock_);
      task->queued_ = 0;
    }
    {
      std::lock_guard<std::mutex> guard(task->lock_);
      task->done_ = 1;
    }
  }
  std::lock_guard<std::mutex> guard(queueLock_);
  busy_ = 0;
  settledCv_.notify_all();
  return 0;
}

void (*QZSTEAM_CAsyncTaskThread::afterEnqueue)(QZSTEAM_CAsyncTaskThread& worker) = nullptr;

bool QZSTEAM_CAsyncTaskThread::Sleep(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> lock(queueLock_);
  callCv_.wait_for(lock, period, [this] { return StopRequested(); });
  return !StopRequested();
}

bool QZSTEAM_CAsyncTaskThread::WaitForCallResult(const std::function<bool()>& ready,
                                                 std::chrono::milliseconds period,
                                                 std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::unique_lock<std::mutex> lock(queueLock_);
  bool arrived = false;
  for (;;) {
    if (ready()) {
      arrived = true;
      break;
    }
    if (StopRequested() || std::chrono::steady_clock::now() >= deadline) break;
    waitingForCall_ = true;
    waitReady_ = &ready;
    settledCv_.notify_all();
    const uint64_t seen = callNotifications_;
    callCv_.wait_for(lock, period, [&] { return callNotifications_ != seen || StopRequested(); });
  }
  waitingForCall_ = false;
  waitReady_ = nullptr;
  return arrived;
}

void QZSTEAM_CAsyncTaskThread::NotifyCallResult() {
  std::lock_guard<std::mutex> guard(queueLock_);
  ++callNotifications_;
  // The body runs again: not settled until it waits again or ends.
  waitingForCall_ = false;
  callCv_.notify_all();
}

bool QZSTEAM_CAsyncTaskThread::SettledLocked() const {
  if (state() != kRunning) return true;
  if (queue_.empty() && busy_ == 0) return true;
  // A body that waits for a result the logic thread has already stored is about to go on.
  return waitingForCall_ && (waitReady_ == nullptr || !(*waitReady_)());
}

bool QZSTEAM_CAsyncTaskThread::WaitUntilSettled(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::unique_lock<std::mutex> lock(queueLock_);
  // A result stored without a notification wakes the body only at its next check: look again
  // every millisecond rather than only when the worker says it waits.
  while (!SettledLocked()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    settledCv_.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

// Manager ------------------------------------------------------------------------------------------

QZSTEAM_CRankingThreadManager::QZSTEAM_CRankingThreadManager()
    : worker_(std::make_unique<QZSTEAM_CAsyncTaskThread>()) {
  if (vt::online::OnlineContext* context = vt::online::CurrentContext()) {
    vt::online::Platform* platform = &context->platform();
    worker_->wakeBlockedCalls = [platform] { platform->shutdown(); };
  }
  worker_->Start();
}

QZSTEAM_CRankingThreadManager* GetRankingThreadManager() {
  return GetContextObject(&OnlineObjects::taskThreadManager);
}

bool SettleContextWorker(std::chrono::milliseconds bound) {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr || objects->taskThreadManager == nullptr) return true;
  return objects->taskThreadManager->worker().WaitUntilSettled(bound);
}
