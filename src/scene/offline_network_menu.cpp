// The offline network menu: the network menu's title over a plain notice, left with the menu
// buttons.
#include "scene/offline_network_menu.h"

#include "Dxtools/Text/system_font.h"
#include "app/input/app_joystick.h"

namespace {

class OfflineNetworkMenu : public CSceneProcessBase {
 public:
  int Process(int) override {
    g_SceneEnter = 0;
    const int result = Execute();
    Draw();
    return result;
  }
  void Update() override {
    PollSceneInput();
    // Either player's decide or cancel (menu buttons 0 and 1), with the menus' button sound.
    if (g_AppJoystick != nullptr && g_AppJoystick->GetMenuConfirmCancel(0, 3, 1) != 0) ReturnToMainMenu();
  }

 private:
  static void Draw() {
    vt::text::DrawOutlinedText(32, 32, kNetworkModeTitle, 255, 255, 16, 16, 0, 1);
    vt::text::DrawOutlinedText(320, 212, kOnlineNotAvailable, 255, 255, 14, 20, 1, 1);
    vt::text::DrawOutlinedText(320, 252, kBackToMainMenuPrompt, 200, 255, 11, 16, 1, 1);
  }
};

}  // namespace

std::unique_ptr<CSceneProcessBase> MakeOfflineNetworkMenu() { return std::make_unique<OfflineNetworkMenu>(); }
