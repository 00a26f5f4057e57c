// Definitions of the spine's process-wide state.
#include "app/app_state.h"

#include <signal.h>

#include "platform/window_events.h"

int64_t g_ConnectLobbyId = 0;
uint8_t g_TestMode = 0;
AppRunState* g_AppRunState = nullptr;
SDL_Window* g_MainWindow = nullptr;
std::atomic<bool> g_LogicRunning{false};
std::atomic<bool> g_QuitRequested{false};
std::atomic<int> g_ScreenModeRequest{0};
std::atomic<int> g_KeepWindowMode{0};
std::atomic<uint8_t> g_ApplyModeSwitch{0};
std::atomic<uint8_t> g_ResetDeviceRequest{0};
std::atomic<uint8_t> g_DeviceLost{0};
std::atomic<int> g_CaptureScreenRequest{0};

namespace {
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only store lock-free atomics");

// Runs on whichever thread the signal lands: stores only (no lock, no allocation, no SDL call).
extern "C" void OnStopSignal(int signal) {
  g_stopSignal.store(signal, std::memory_order_relaxed);
  g_QuitRequested.store(true, std::memory_order_release);
}
}  // namespace

namespace vt {
void RequestQuit() {
  g_QuitRequested.store(true, std::memory_order_release);
  platform::WakeWindowThread();
}

void InstallStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls carry on; the handler goes back to the default after the first
  // signal, so a second one ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

int StopSignalReceived() { return g_stopSignal.load(std::memory_order_relaxed); }
}  // namespace vt
