// Loading that start-up hands to a worker: steps queued while the game starts, run in order on
// one thread from the first frame on, and waited for by whoever needs what they load. A step
// that was never started runs on the waiting thread instead, so a wait always ends with every
// step run (unless the load was stopped).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt {

class BackgroundLoad {
 public:
  using Step = std::function<void()>;
  ~BackgroundLoad();

  // Replaces what was queued (after a wait or a stop). `finish` runs on the thread that waits or
  // stops, after the steps: what the steps made for it is handed over there.
  void Queue(std::vector<Step> steps, Step finish);
  // Runs the queued steps on a worker; nothing when nothing is queued or it already runs.
  void Start();
  // Returns once every step has run, and the finish; the steps not started run on the caller.
  void Wait();
  // Ends the load at the next step boundary (a quit does too: the stop signals' flag is read
  // between steps), joins the worker and runs the finish on what was loaded.
  void Stop();
  // Queued or running, its finish not run yet. Any thread.
  bool Pending() const { return pending_.load(std::memory_order_acquire); }
  // For the steps: true once the load is asked to end.
  bool Stopping() const;

 private:
  void RunSteps();
  void Finish();

  std::mutex mutex_;  // the queue, the worker's handle, the finish
  std::vector<Step> steps_;
  size_t next_ = 0;  // the worker's own once it started (and until its join)
  Step finish_;
  std::thread worker_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> stop_{false};
};

// The common resources the first screens do not show (start-up queues them).
BackgroundLoad& CommonResourceLoad();

}  // namespace vt
