// The start-up dialog's pages and their side effects.
#include "Windows/StartUpDialog.h"

#include <SDL.h>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Windows/SystemReport.h"
#include "app/app_config.h"
#include "app/input/input_manager.h"
#include "app/input/key_config.h"
#include "app/lib_debug.h"
#include "directnet/net_connect_settings.h"
#include "platform/gfx/adapter.h"

namespace {

// Field sizes of the two edit boxes of the main-settings page.
constexpr size_t kUserNameBytes = 16;
// `CopyToField` cuts each box to its size in bytes and never splits a double-byte character.
constexpr size_t kCommentBytes = 32;

bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// `Create` fills the boxes from the hooks and `Destroy` writes them back. `RunStartUpDialogPages`
// calls the two in that order.
struct MainSettingsPage {
  std::string userNameBox;
  std::string commentBox;

  void Create(const StartUpScreenSettings& s) {
    const StartUpDialogHooks& hooks = GetStartUpDialogHooks();
    const int depth = hooks.desktopBitsPerPixel ? hooks.desktopBitsPerPixel() : 0;
    // A missing depth hook gives 0, which also forces full screen.
    if (depth != 16 && depth != 32) {
      DebugPrint("StartUp: desktop depth %d, full screen\n", depth);
      *s.Windowed = 0;
    }
    *s.Bpp = 32;
    *s.AspectRatio = 0;
    // The getters and setters are called without a null check, so every hook used here must be
    // set.
    userNameBox = CopyToField(hooks.getNetUserName(), kUserNameBytes);
    commentBox = CopyToField(hooks.getNetComment(), kCommentBytes);
  }
  void Destroy() {
    const StartUpDialogHooks& hooks = GetStartUpDialogHooks();
    hooks.setNetUserName(userNameBox);
    hooks.setNetComment(commentBox);
  }
};

}  // namespace

StartUpDialogHooks& GetStartUpDialogHooks() {
  // The hooks are built on the first call. Because a reference is returned, a hook assigned later
  // replaces the default for every later call.
  static StartUpDialogHooks hooks = [] {
    StartUpDialogHooks h;
    h.desktopBitsPerPixel = DesktopBitsPerPixel;
    // The edit boxes show and store the names of the process-wide direct-netplay settings, which
    // .\System\NetConnect.dat keeps.
    h.getNetUserName = [] { return std::string(net::GetNetConnectSettings().UserName); };
    h.getNetComment = [] { return std::string(net::GetNetConnectSettings().Comment); };
    h.setNetUserName = [](std::string_view t) { net::SetNetUserName(net::GetNetConnectSettings(), t); };
    h.setNetComment = [](std::string_view t) { net::SetNetComment(net::GetNetConnectSettings(), t); };
    return h;
  }();
  return hooks;
}

int DesktopBitsPerPixel() { return FormatBitsPerPixel(vt::gfx::GetAdapterDisplayMode().format); }

// With size 16, fifteen ASCII bytes followed by a 0x82 lead byte would need 17 bytes, so 15 are
// kept. A lead byte at the very end with no trail byte is dropped.
std::string CopyToField(std::string_view text, size_t size) {
  size_t n = 0;
  while (n < text.size()) {
    const size_t step = IsShiftJisLead(static_cast<unsigned char>(text[n])) ? 2 : 1;
    if (n + step > size || n + step > text.size()) break;
    n += step;
  }
  return std::string(text.substr(0, n));
}

// The key-config page and the system report come between `Create` and `Destroy`. The names are
// stored back only after the report is written.
int RunStartUpDialogPages(const StartUpScreenSettings& settings) {
  const std::vector<std::string> pads = g_InputManager.GetPadNames();
  MainSettingsPage main;
  main.Create(settings);
  KeyConfigPageCreate(pads);
  WriteSystemReport();
  main.Destroy();
  KeyConfigPageDestroy(pads);
  return 1;
}

int RunStartUpDialogPages() {
  // The screen settings point straight into `g_AppConfig`, so `Create` changes the live
  // configuration.
  return RunStartUpDialogPages({&g_AppConfig.Windowed, &g_AppConfig.Bpp, &g_AppConfig.AspectRatio});
}

void ResizeClientArea(SDL_Window* window, int width, int height) {
  if (!window || width <= 0 || height <= 0) return;
  // SDL sizes the client area; the top-left corner stays where it is.
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_SetWindowSize(window, width, height);
  SDL_SetWindowPosition(window, x, y);
}
