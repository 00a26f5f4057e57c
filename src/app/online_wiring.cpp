// The online layer's wiring into the scenes.
#include "app/online_wiring.h"

#include "app/lib_debug.h"
#include "online/net_ctrl.h"
#include "online/networker.h"
#include "online/system_manager.h"
#include "scene/boot_scene.h"
#include "scene/online_mode_manager.h"

void UpdateNetCtrlTask() {
  if (GetOnlineModeManager().IsActive()) GetNetCtrlSignal()->NetCtrlUpdate();
}

void InstallOnlineWiring() {
  SetOnlineFrameCallback(UpdateNetCtrlTask);
  g_BootSceneHooks.joinRequestState = [] {
    QZSTEAM_CNetworker* networker = GetContextNetworker();
    return networker != nullptr ? networker->GetJoinState(0) : 0;
  };
  g_BootSceneHooks.setJoinRequestState = [](int state) {
    if (QZSTEAM_CNetworker* networker = GetContextNetworker()) networker->SetJoinState(0, state);
    DebugPrint("online: join state %d\n", state);
  };
  // The battle-running word is the input-mode word the scenes read through the manager.
  SetInputModeWord([]() -> int32_t* {
    NetCtrlSignal* signal = GetNetCtrlSignal();
    return signal != nullptr ? reinterpret_cast<int32_t*>(&signal->battleRunning) : nullptr;
  });
}
