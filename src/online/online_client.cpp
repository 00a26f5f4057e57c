// The platform's start, drain and shutdown for the process's one online context.
#include "online/online_client.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/input/app_joystick.h"
#include "app/input/input_manager.h"
#include "app/input/key_input_ring.h"
#include "app/lib_debug.h"
#include "online/achievements.h"
#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/networker.h"
#include "online/online_objects.h"
#include "online/system_manager.h"
#include "platform/online/net/net_startup.h"
#include "platform/online/online_context.h"
#include "platform/online/overlay/overlay_host.h"
#include "platform/online/overlay/overlay_panels.h"

namespace {
bool g_forceFailure = false;
std::unique_ptr<vt::online::OnlineContext> g_context;
vt::online::OnlineClientOptions g_options;
}  // namespace

void OnlineClientSetOptions(const vt::online::OnlineClientOptions& options) { g_options = options; }

namespace {

// The log says which platform panel is up whenever that changes, as it does for the game's own
// message boxes: scripted runs wait on it.
void LogPanelChange() {
  static constexpr const char* kNames[] = {"none", "friends", "invite", "incoming", "player"};
  static vt::online::overlay::Panel shown = vt::online::overlay::Panel::None;
  const vt::online::overlay::OverlayPanels* panels = vt::online::overlay::CurrentOverlay();
  const vt::online::overlay::Panel now =
      panels != nullptr ? panels->view().panel : vt::online::overlay::Panel::None;
  if (now == shown) return;
  shown = now;
  DebugPrint("online: panel %s\n", kNames[static_cast<int>(now)]);
}

// The panels' frame, before the game reads its input: the keys, the first pad and what the
// keyboard typed. While a panel is open everything typed is the panels' (a text field of theirs
// takes it, the others drop it), so the room-name entry under them gets none of it.
bool StepPanels(std::span<const uint8_t, 256> keyboard, const InputPort& port) {
  namespace overlay = vt::online::overlay;
  overlay::PanelInput input =
      overlay::ReadPanelInput(keyboard, port.direction, PanelButtonsFromFunctions(port.held));
  KeyInputRing& ring = GetKeyInputRing();
  const overlay::OverlayPanels* panels = overlay::CurrentOverlay();
  if (panels != nullptr && panels->panel() != overlay::Panel::None)
    while (ring.Count() > 0) input.typed += ring.Pop();
  const bool taken = overlay::StepOverlay(input);
  // The ring keeps what is typed while a text field of the panels is being typed into.
  panels = overlay::CurrentOverlay();
  ring.SetEnabled(panels != nullptr && panels->takesText(), KeyInputRing::kPanelField);
  LogPanelChange();
  return taken;
}

}  // namespace

// The service is optional and elsewhere: no service configured (or one that cannot be used) gives
// the offline backend and offline play, never a failed start; only the test switch still reaches
// the fatal box.
bool OnlineClientInit() {
  const char* env = std::getenv("VT_ONLINE_INIT_FAIL");
  if (g_forceFailure || (env != nullptr && env[0] == '1')) return false;
  OnlineClientShutdown();
  g_context = std::make_unique<vt::online::OnlineContext>(vt::online::CreateOnlinePlatform(g_options));
  vt::online::SetCurrentContext(g_context.get());
  // The platform's panels take the keys and pads first, over any scene; the player panel lists the
  // game's achievements.
  std::vector<std::string> achievements;
  for (int id = 0; id < kAchievementCount; ++id) achievements.emplace_back(AchievementName(id));
  vt::online::overlay::SetOverlayAchievements(std::move(achievements));
  g_InputManager.SetInputGate(StepPanels);
  return true;
}

uint32_t PanelButtonsFromFunctions(uint32_t functions) {
  return ((functions & kMenuDecideFunction) != 0 ? 1u : 0u) |
         ((functions & kMenuCancelFunction) != 0 ? 2u : 0u);
}

void OnlineClientRunCallbacks() {
  if (vt::online::OnlineContext* context = vt::online::CurrentContext()) context->platform().runCallbacks();
}

void OnlineClientShutdown() {
  if (g_context == nullptr) return;
  g_InputManager.SetInputGate(nullptr);
  vt::online::overlay::ReleaseOverlay();
  GetKeyInputRing().SetEnabled(false, KeyInputRing::kPanelField);
  // The game's online objects go first, newest first, while the platform they call still runs.
  vt::online::SetCurrentContext(g_context.get());  // what they call answers from it
  StoreContextAchievementsBeforeExit();
  FreeNetQueues();
  g_context->setObjects(nullptr);
  g_context->platform().shutdown();
  g_context.reset();  // also clears the current context when it was this one
}

void OnlineClientForceInitFailure(bool fail) { g_forceFailure = fail; }

// The platform's warnings are whole lines without their end; the debug output writes what it is
// given as it stands, so each gets its line end here.
void SteamWarningHook(int /*severity*/, const char* text) {
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') {
    DebugOutput(text);
  } else {
    DebugOutput((std::string(text) + "\n").c_str());
  }
}

void OnlineClientInstallWarningHook() {
  if (vt::online::OnlineContext* context = vt::online::CurrentContext())
    context->platform().setWarningHook(SteamWarningHook);
}

void InitOnlineSystem() { InitOnlineSystemInContext(); }

namespace {

// A game that ends while it hosts a room closes the room as its player does (the room's close):
// its lobby is left and its closing notices go out now, ahead of the log-off that follows, which
// would end their forwarding. Its members are told at once that the room was closed, not, once
// the host has been silent for their bound, that it stopped responding.
void CloseHostedRoom() {
  NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr || ctrl->IsHost() == 0 || ctrl->CloseSession() != 0) return;
  DebugPrint("online: the hosted room is closed on the way out\n");
  if (QZSTEAM_CNetworker* networker = GetContextNetworker()) networker->SendLastWords();
  ResetNetSendQueue();
}

}  // namespace

void DeleteOnlineSystem() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr || objects->systemManager == nullptr) return;
  CloseHostedRoom();
  objects->systemManager->DeleteApplication();
  objects->systemManager.reset();
}

int RunOnlineTaskList(int list) {
  QZSTEAM_SystemManager* manager = GetSystemManager();
  QZ_CApplication* app = manager != nullptr ? manager->Application() : nullptr;
  if (app == nullptr) return 0;
  return list == 0 ? app->TaskListA().Run() : app->TaskListB().Run();
}
void FlushAchievements() { FlushContextAchievements(); }
