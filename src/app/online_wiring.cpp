// The online layer's wiring into the scenes.
#include "app/online_wiring.h"

#include "app/lib_debug.h"
#include "app/net_match_report.h"
#include "app/net_match_views.h"
#include "app/net_probe.h"
#include "app/run_report.h"
#include "netmode/net_seq_match_result.h"
#include "netmode/net_vs_message_windows.h"
#include "netmode/network_menu_scene.h"
#include "netmode/ranking_page_cache.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/networker.h"
#include "online/system_manager.h"
#include "platform/online/online_context.h"
#include "scene/boot_scene.h"
#include "scene/game_modes.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"

namespace {

// The run report says when the context's platform first answers that it is logged on (never
// offline, so offline reports stay as they were).
void ReportLogOn() {
  static const vt::online::OnlineContext* reported = nullptr;
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  if (context == nullptr || context == reported || !context->platform().identity().loggedOn()) return;
  reported = context;
  DebugPrint("online: logged on\n");
  vt::e2e::Report("online_logged_on", {});
}

}  // namespace

void UpdateNetCtrlTask() {
  ReportLogOn();
  if (!GetOnlineModeManager().IsActive()) return;
  GetNetCtrlSignal()->NetCtrlUpdate();
  NetProbeFrame();
  NetMatchReportFrame();
}

void InstallOnlineWiring() {
  SetOnlineFrameCallback(UpdateNetCtrlTask);
  // The online mode's manager and network menu; the network probe puts its own manager in place
  // when its role is given.
  SetOnlineModeManager(&GetSteamNetworkManager());
  SetNetworkMenuFactory(MakeSteamNetworkMenu);
  SetRankingService(&GetRankingRowCachePages());
  InstallNetMatchResultSeq();
  InstallNetProbe();
  InstallNetMatchReport();
  InstallNetMatchViews();
  InstallNetMatchWindows();
  // A return to the network menu while the online mode is on clears the match that was played.
  g_NetworkMenuMatchReset = ResetMatchStateForNetworkMenu;
  g_BootSceneHooks.joinRequestState = [] {
    QZSTEAM_CNetworker* networker = GetContextNetworker();
    return networker != nullptr ? networker->GetJoinState(0) : 0;
  };
  g_BootSceneHooks.setJoinRequestState = [](int state) {
    if (QZSTEAM_CNetworker* networker = GetContextNetworker()) networker->SetJoinState(0, state);
    DebugPrint("online: join state %d\n", state);
    vt::e2e::Report("online_join_state", {vt::e2e::ReportField::Num("state", state)});
  };
  // The battle-running word is the input-mode word the scenes read through the manager.
  SetInputModeWord([]() -> int32_t* {
    NetCtrlSignal* signal = GetNetCtrlSignal();
    return signal != nullptr ? reinterpret_cast<int32_t*>(&signal->battleRunning) : nullptr;
  });
}
