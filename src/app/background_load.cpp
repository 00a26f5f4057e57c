/*
 * Runs queued load steps in order on one worker thread, then hands their results over through the
 * finish callback on the thread that waits or stops. Queue, Start, Wait and Stop each take the
 * mutex. Because next_ is kept across calls, Wait carries on from the step where the worker
 * stopped.
 */
#include "app/background_load.h"

#include "app/app_state.h"

namespace vt {

BackgroundLoad::~BackgroundLoad() {
  // At exit only the worker is ended: the finish would hand its results to objects already gone.
  stop_.store(true, std::memory_order_release);
  if (worker_.joinable()) worker_.join();
}

void BackgroundLoad::Queue(std::vector<Step> steps, Step finish) {
  // Any earlier load ends first and its finish runs, so no worker still reads steps_ while they
  // are replaced.
  Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  steps_ = std::move(steps);
  next_ = 0;
  finish_ = std::move(finish);
  stop_.store(false, std::memory_order_release);
  pending_.store(true, std::memory_order_release);
}

bool BackgroundLoad::Stopping() const {
  return stop_.load(std::memory_order_acquire) || g_QuitRequested.load(std::memory_order_acquire);
}

void BackgroundLoad::RunSteps() {
  // The stop flag is read only between steps: a step already running always completes.
  while (next_ < steps_.size() && !Stopping()) {
    steps_[next_]();
    ++next_;
  }
}

void BackgroundLoad::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_.load(std::memory_order_acquire) || worker_.joinable() || Stopping()) return;
  worker_ = std::thread([this] { RunSteps(); });
}

void BackgroundLoad::Finish() {
  if (worker_.joinable()) worker_.join();
  steps_.clear();
  next_ = 0;
  // Moved out first so the finish runs once; Pending() stays true until it returns.
  Step finish = std::move(finish_);
  finish_ = nullptr;
  if (finish) finish();
  pending_.store(false, std::memory_order_release);
}

void BackgroundLoad::Wait() {
  if (!Pending()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_.load(std::memory_order_acquire)) return;
  if (worker_.joinable()) worker_.join();
  RunSteps();  // those never started (or all of them, when no worker ran)
  Finish();
}

void BackgroundLoad::Stop() {
  // Set before taking the lock, so a running worker or Wait ends at its next step; the steps not
  // yet started are skipped.
  stop_.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.load(std::memory_order_acquire)) Finish();
}

BackgroundLoad& CommonResourceLoad() {
  static BackgroundLoad load;
  return load;
}

}  // namespace vt
