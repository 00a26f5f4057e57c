// The installed online-mode manager.
#include "scene/online_mode_manager.h"

namespace {
OfflineModeManager g_offline;
// Starts at the offline default, and the setter below falls back to it on nullptr, so
// GetOnlineModeManager never dereferences a null pointer.
OnlineModeManager* g_manager = &g_offline;
}  // namespace

OnlineModeManager& GetOnlineModeManager() { return *g_manager; }
void SetOnlineModeManager(OnlineModeManager* manager) {
  g_manager = manager != nullptr ? manager : &g_offline;
}

namespace {
int32_t* (*g_inputModeWord)() = nullptr;
}
void SetInputModeWord(int32_t* (*word)()) { g_inputModeWord = word; }
// With no word function installed this returns nullptr, which OfflineModeManager reads as input
// mode 0.
int32_t* InputModeWord() { return g_inputModeWord != nullptr ? g_inputModeWord() : nullptr; }
