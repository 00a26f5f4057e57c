// The online layer's worker thread: one per online context, running the storage transfers (and
// other blocking platform work) one task after another in the order they were handed over. The
// logic thread never waits on it: a task service takes a request, hands its task to the worker
// and is then polled once a frame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QZSTEAM_CAsyncTaskThread;

// The base of a worker thread object: its state, its thread and what the body returned.
class QZSTEAM_ThreadObject {
 public:
  enum State : int32_t { kNotStarted = 0, kRunning = 1, kStopRequested = 2, kFinished = 3 };

  QZSTEAM_ThreadObject() = default;
  QZSTEAM_ThreadObject(const QZSTEAM_ThreadObject&) = delete;
  QZSTEAM_ThreadObject& operator=(const QZSTEAM_ThreadObject&) = delete;
  // Stops the thread when it still runs (a derived object stops it in its own destructor first,
  // since the body uses the derived members).
  virtual ~QZSTEAM_ThreadObject();

  // Exit value 0, state 1, then the thread (the platform's default stack). A thread that cannot
  // be created is the fatal report "QZSTEAM_ThreadObject::Thread create error %d KB\n"; the state
  // then goes back to 0.
  void Start();
  // State 2, Wake, then up to 3000 ms for the body to end. Past that "Thread Delete Time Out\n" is
  // reported as a warning, blocked platform calls are woken (wakeBlockedCalls) and the stop still
  // waits for the thread: nothing the body uses is freed under it. Every wait of a body ends on
  // the stop request or at its own bound, so the join ends.
  void Stop();

  virtual int32_t Run() = 0;
  virtual void Wake() {}

  int32_t state() const { return state_.load(std::memory_order_acquire); }
  bool StopRequested() const { return state() == kStopRequested; }
  int32_t exitValue() const { return exitValue_.load(std::memory_order_acquire); }

  // Called once a stop has waited 3000 ms: ends the platform calls a body may be blocked in.
  std::function<void()> wakeBlockedCalls;

  // How threads are made; tests replace it to make creation fail. Throws std::system_error on
  // failure, as std::thread does.
  using ThreadFactory = std::thread (*)(void (*entry)(QZSTEAM_ThreadObject*), QZSTEAM_ThreadObject* object);
  static ThreadFactory threadFactory;
  static std::thread DefaultThreadFactory(void (*entry)(QZSTEAM_ThreadObject*), QZSTEAM_ThreadObject* object);

  // The stop's wait for the body before it warns.
  static constexpr std::chrono::milliseconds kStopWarnAfter{3000};
  // The stop's wait before it warns for this object; set before Start. Tests make it longer than
  // anything they wait for, so that a stop which waits it out where it should not is seen hanging.
  std::chrono::milliseconds stopWarnAfter = kStopWarnAfter;

 protected:
  std::atomic<int32_t> state_{kNotStarted};

 private:
  static void ThreadEntry(QZSTEAM_ThreadObject* object);

  std::thread thread_;
  std::atomic<int32_t> exitValue_{0};
  std::mutex finishMutex_;
  std::condition_variable finishCv_;
  bool finished_ = false;
};

// The base of every task: the two flag bytes the worker and the pollers share under the task's
// lock, and the name.
class QZSTEAM_CAsyncTaskInterface {
 public:
  explicit QZSTEAM_CAsyncTaskInterface(const char* name);
  QZSTEAM_CAsyncTaskInterface(const QZSTEAM_CAsyncTaskInterface&) = delete;
  QZSTEAM_CAsyncTaskInterface& operator=(const QZSTEAM_CAsyncTaskInterface&) = delete;
  virtual ~QZSTEAM_CAsyncTaskInterface() = default;

  // The body, on the worker thread.
  virtual void Run(QZSTEAM_CAsyncTaskThread& worker) = 0;

  // 1 after the body returned (0 while queued or running).
  bool IsDone();
  // 1 from the hand-over until the body returned.
  bool IsQueued();
  const char* name() const { return name_; }

 private:
  friend class QZSTEAM_CAsyncTaskThread;
  std::mutex lock_;
  uint8_t done_ = 0;
  uint8_t queued_ = 0;
  char name_[16] = {};
};

class QZSTEAM_CAsyncTaskThread final : public QZSTEAM_ThreadObject {
 public:
  QZSTEAM_CAsyncTaskThread() = default;
  ~QZSTEAM_CAsyncTaskThread() override;

  // Queued 1, done 0, appended at the back, the worker woken.
  void Enqueue(QZSTEAM_CAsyncTaskInterface* task);
  void Wake() override;
  int32_t Run() override;

  // 1 while the worker holds a task taken from the queue.
  bool IsBusy();

  // For task bodies. Sleeps up to `period`, less when a stop is requested; false once a stop is
  // requested.
  bool Sleep(std::chrono::milliseconds period);
  // Waits until `ready` answers true, checking every `period` and whenever NotifyCallResult is
  // called; false when a stop request or `bound` came first. While it waits, the worker counts as
  // waiting for the logic thread (see WaitUntilSettled).
  bool WaitForCallResult(const std::function<bool()>& ready, std::chrono::milliseconds period,
                         std::chrono::milliseconds bound);
  // A call-result handler on the logic thread stored its outcome.
  void NotifyCallResult();

  // Logic thread: waits (at most `bound`) until the worker can make no progress without the logic
  // thread: the queue is empty and no body runs, or the running body waits for a call result.
  // Multi-member tests call it before each frame so that the frames a transfer takes do not depend
  // on thread timing. True when settled.
  bool WaitUntilSettled(std::chrono::milliseconds bound);

  // Called after every hand-over when set. Simulations that must replay frame for frame settle the
  // worker here, so that a body's platform calls never interleave with the rest of the frame.
  static void (*afterEnqueue)(QZSTEAM_CAsyncTaskThread& worker);

  // The idle worker's longest wait for the wake-up.
  static constexpr std::chrono::milliseconds kIdleWait{10000};
  // This worker's idle wait; set before Start. Tests make it longer than anything they wait for,
  // so that a worker which sleeps where it should not is seen hanging.
  std::chrono::milliseconds idleWait = kIdleWait;

 private:
  bool SettledLocked() const;
  void EnqueueLocked(QZSTEAM_CAsyncTaskInterface* task);

  std::mutex queueLock_;
  std::condition_variable wakeCv_;     // queue not empty, or a stop request
  std::condition_variable settledCv_;  // the worker settled (see WaitUntilSettled)
  std::condition_variable callCv_;     // a call result arrived, or a stop request
  std::deque<QZSTEAM_CAsyncTaskInterface*> queue_;
  uint8_t busy_ = 0;
  bool waitingForCall_ = false;
  const std::function<bool()>* waitReady_ = nullptr;  // what the waiting body waits for
  uint64_t callNotifications_ = 0;
};

// Owns the context's worker; made and started with the first task any service hands over.
class QZSTEAM_CRankingThreadManager {
 public:
  QZSTEAM_CRankingThreadManager();
  QZSTEAM_CAsyncTaskThread& worker() { return *worker_; }

 private:
  std::unique_ptr<QZSTEAM_CAsyncTaskThread> worker_;
};

// The current context's manager, made (and its worker started) on the first call; nullptr without
// a context. The worker's stop wakes the context platform's blocked calls.
QZSTEAM_CRankingThreadManager* GetRankingThreadManager();
// Logic thread, between frames: WaitUntilSettled on the current context's worker (true when the
// context has none yet). Harnesses that step several contexts call it for each before its frame.
bool SettleContextWorker(std::chrono::milliseconds bound);

// The shape every task service shares: at most one task object, made on first use and reused for
// every request; a request while it is queued or running answers -100 and keeps nothing.
template <class Task>
class QZSTEAM_CTaskService {
 public:
  // On the given worker; the context's (made on first use) when null.
  explicit QZSTEAM_CTaskService(QZSTEAM_CAsyncTaskThread* worker = nullptr) : worker_(worker) {}
  virtual ~QZSTEAM_CTaskService() = default;

  // Makes the task when the service holds none.
  void CreateTask() {
    if (task_ == nullptr) task_ = MakeTask();
  }
  // The task's queued byte; false without a task. The progress (a display value, 0 without a
  // task) where asked.
  bool IsBusy(float* progress = nullptr) {
    if (progress != nullptr) *progress = Progress();
    return task_ != nullptr && task_->IsQueued();
  }
  // -1 without a task, -100 until its body returned, 100 when it failed, else 0; the progress
  // where asked.
  int PollTask(float* progress = nullptr) {
    if (progress != nullptr) *progress = Progress();
    if (task_ == nullptr) return -1;
    if (!task_->IsDone()) return -100;
    return task_->Failed() ? 100 : 0;
  }
  Task* task() { return task_.get(); }

 protected:
  virtual std::unique_ptr<Task> MakeTask() = 0;
  QZSTEAM_CAsyncTaskThread& Worker() {
    if (worker_ == nullptr) worker_ = &GetRankingThreadManager()->worker();
    return *worker_;
  }
  // Makes the task when missing; -100 while it is queued; else `fill` sets its parameters and the
  // task goes to `worker`; 0.
  template <class Fill>
  int Submit(QZSTEAM_CAsyncTaskThread& worker, Fill&& fill) {
    CreateTask();
    if (task_->IsQueued()) return -100;
    fill(*task_);
    worker.Enqueue(task_.get());
    return 0;
  }

 private:
  float Progress() { return task_ != nullptr ? task_->progress.load(std::memory_order_relaxed) : 0.0f; }

  QZSTEAM_CAsyncTaskThread* worker_;
  std::unique_ptr<Task> task_;
};
