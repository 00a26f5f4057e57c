// Registry of window-thread event handlers, pump hooks and posted calls.
#include "platform/window_events.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace vt::platform {
namespace {

// Handlers and hooks draw ids from one counter, so an id names exactly one registration; removing
// an unknown id does nothing.
struct Registry {
  std::mutex mutex;
  int nextId = 1;
  std::vector<std::pair<int, EventHandler>> handlers;
  std::vector<std::pair<int, PumpHook>> hooks;
  std::vector<std::function<void()>> calls;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

// The wake-up of a window thread waiting for work.
struct Wake {
  std::mutex mutex;
  std::condition_variable cv;
  bool raised = false;
};

Wake& GetWake() {
  static Wake wake;
  return wake;
}

}  // namespace

int AddEventHandler(EventHandler handler) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.handlers.emplace_back(r.nextId, std::move(handler));
  return r.nextId++;
}

void RemoveEventHandler(int id) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::erase_if(r.handlers, [id](const auto& h) { return h.first == id; });
}

int AddPumpHook(PumpHook hook) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.hooks.emplace_back(r.nextId, std::move(hook));
  return r.nextId++;
}

void RemovePumpHook(int id) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::erase_if(r.hooks, [id](const auto& h) { return h.first == id; });
}

void PostToWindowThread(std::function<void()> call) {
  Registry& r = GetRegistry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.push_back(std::move(call));
  }
  WakeWindowThread();
}

// Handlers are copied under the lock and called outside it, so a handler may add or remove
// handlers or post calls without deadlocking; one removed during dispatch still gets this event.
void DispatchWindowEvent(const SDL_Event& event) {
  Registry& r = GetRegistry();
  std::vector<EventHandler> handlers;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& h : r.handlers) handlers.push_back(h.second);
  }
  for (auto& h : handlers) h(event);
}

void RunWindowThreadCalls() {
  Registry& r = GetRegistry();
  std::vector<std::function<void()>> calls;
  std::vector<PumpHook> hooks;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    // The swap means calls posted while these run wait for the next run. Posted calls run in
    // posting order, before the hooks.
    calls.swap(r.calls);
    for (auto& h : r.hooks) hooks.push_back(h.second);
  }
  for (auto& c : calls) c();
  for (auto& h : hooks) h();
}

// The flag wakes WaitForWindowWork; the SDL user event wakes a thread blocked in SDL's own event
// wait. The event is skipped while SDL's events are not initialized.
void WakeWindowThread() {
  Wake& w = GetWake();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.raised = true;
  }
  w.cv.notify_one();
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
}

bool VideoDriverWaitsForEvents() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strncmp(driver, "dummy", 5) != 0;
}

bool WaitForWindowWork(std::chrono::milliseconds bound) {
  Wake& w = GetWake();
  std::unique_lock<std::mutex> lock(w.mutex);
  // A wake raised before the wait began is seen at once, since the predicate checks the flag
  // first. The flag is cleared either way, so one wake releases one wait; false means the bound
  // ran out.
  const bool woken = w.cv.wait_for(lock, bound, [&w] { return w.raised; });
  w.raised = false;
  return woken;
}

}  // namespace vt::platform
