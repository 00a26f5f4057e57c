// The online layer as the program's spine calls it: the platform's start (one OnlineContext for
// the process, on the networked client when a service is named, else offline), the warning hook, the
// frame's callback drain and the platform's shutdown; the online application's two task lists
// and the achievement flush.
#pragma once

#include <cstdint>

namespace vt::online {
class OnlineContext;
struct OnlineClientOptions;
}  // namespace vt::online

// What the command line says about the service and the profile; Init reads it. Until set, there
// is neither (tests that call Init directly start offline and never touch a player's profile).
void OnlineClientSetOptions(const vt::online::OnlineClientOptions& options);
// Creates the process's online context. Fails only when forced (tests, VT_ONLINE_INIT_FAIL=1),
// which keeps the fatal start-up path reachable.
bool OnlineClientInit();
// Runs the current platform's client queue (the frame's callback drain).
void OnlineClientRunCallbacks();
void OnlineClientShutdown();
// Tests (and VT_ONLINE_INIT_FAIL=1) make the next Init fail.
void OnlineClientForceInitFailure(bool fail);
// The platform panels' pad buttons (bit 0 decides, bit 1 cancels) from a port's function bits:
// the functions the game's menus decide and cancel with.
uint32_t PanelButtonsFromFunctions(uint32_t functions);
// Routes the platform's warnings to SteamWarningHook.
void OnlineClientInstallWarningHook();
// Copies a platform warning to the debugger output.
void SteamWarningHook(int severity, const char* text);

void InitOnlineSystem();
// Closes the room the game hosts, if any, and sends its closing notices in order with the lobby
// left; then deletes the online application.
void DeleteOnlineSystem();
// Runs the first (0) or second (1) task list; returns the number of tasks run.
int RunOnlineTaskList(int list);
// Once a frame, after the hand-off and before the callbacks run: the statistics requested (once),
// stored when changed, then the queued achievements set.
void FlushAchievements();
