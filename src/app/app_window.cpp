// Main window on SDL2.
#include "app/app_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/lib_debug.h"
#include "platform/window_events.h"

namespace {

// Set while a window is shown without its frame counted: the window manager gives the frame
// after the window is mapped, as events the window thread reads.
bool g_frameUncounted = false;

// The display that holds the saved position, or the first.
int DisplayAt(int x, int y) {
  const SDL_Point point{x, y};
  const int display = SDL_GetPointDisplayIndex(&point);
  return display >= 0 ? display : 0;
}

// Sizes and places the client area inside the display's usable area; the frame counts once the
// window manager has given it (after the window is shown).
void FitWindow(SDL_Window* window, int display) {
  AppConfig& c = g_AppConfig;
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(display, &area) != 0 && SDL_GetDisplayBounds(display, &area) != 0) return;
  vt::WindowBorders b;
  if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) b = {};
  const vt::WindowRect r =
      vt::FitWindowToArea(c.ScreenW, c.ScreenH, c.PosX, c.PosY, {area.x, area.y, area.w, area.h}, b);
  SDL_SetWindowSize(window, r.w, r.h);
  SDL_SetWindowPosition(window, r.x, r.y);
  c.PosX = r.x;
  c.PosY = r.y;
  g_frameUncounted = b.top == 0 && b.left == 0 && b.bottom == 0 && b.right == 0;
}

}  // namespace

namespace vt {

void GetDesktopSize(int* width, int* height) {
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *width = mode.w;
    *height = mode.h;
  } else {
    *width = 1920;
    *height = 1080;
  }
}

bool HandleMainWindowEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
      if (g_frameUncounted && g_MainWindow != nullptr && g_AppConfig.Windowed) {
        // The frame is known once the window manager has put it around the window: the window
        // and its frame are fitted into the usable area again.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(g_MainWindow, &top, &left, &bottom, &right) == 0 &&
            (top | left | bottom | right) != 0)
          FitWindow(g_MainWindow, std::max(0, SDL_GetWindowDisplayIndex(g_MainWindow)));
      }
      if (event.window.event == SDL_WINDOWEVENT_MOVED && g_AppConfig.Windowed) {
        g_AppConfig.PosX = event.window.data1;
        g_AppConfig.PosY = event.window.data2;
      }
      return false;
    case SDL_KEYDOWN:
      // Alt+Enter switches window and full screen at the end of the current frame. Alt+F4 is
      // not a window command here: the frame loop's quit test handles it.
      if ((event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) &&
          (event.key.keysym.mod & KMOD_ALT) != 0 && event.key.repeat == 0) {
        g_ScreenModeRequest.store(1, std::memory_order_release);
      }
      return false;
    default:
      return false;
  }
}

}  // namespace vt

bool CreateMainWindow() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    DebugPrint("SDL video init failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Created small and hidden; start-up gives it its size and shows it.
  SDL_Window* window = SDL_CreateWindow("Vantorel", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    DebugPrint("SDL window creation failed: %s\n", SDL_GetError());
    return false;
  }
  g_MainWindow = window;
  SDL_StopTextInput();  // no input-method context on the game window
  SDL_StartTextInput();
  return true;
}

void CloseMainWindow() {
  if (g_MainWindow != nullptr) SDL_HideWindow(g_MainWindow);
}

void DestroyMainWindow() {
  if (g_MainWindow != nullptr) {
    SDL_DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
  }
}

namespace vt {

WindowRect FitWindowToArea(int width, int height, int x, int y, const WindowRect& usable,
                           const WindowBorders& borders) {
  const int roomW = std::max(1, usable.w - borders.left - borders.right);
  const int roomH = std::max(1, usable.h - borders.top - borders.bottom);
  WindowRect r{x, y, std::max(1, width), std::max(1, height)};
  if (r.w > roomW || r.h > roomH) {
    // The tighter side decides; the picture keeps its shape.
    if (static_cast<int64_t>(roomW) * r.h <= static_cast<int64_t>(roomH) * r.w) {
      r.h = std::max(1, static_cast<int>(static_cast<int64_t>(r.h) * roomW / r.w));
      r.w = roomW;
    } else {
      r.w = std::max(1, static_cast<int>(static_cast<int64_t>(r.w) * roomH / r.h));
      r.h = roomH;
    }
  }
  const int minX = usable.x + borders.left, maxX = usable.x + usable.w - borders.right - r.w;
  const int minY = usable.y + borders.top, maxY = usable.y + usable.h - borders.bottom - r.h;
  r.x = std::clamp(x, minX, std::max(minX, maxX));
  r.y = std::clamp(y, minY, std::max(minY, maxY));
  return r;
}

}  // namespace vt

void ApplyWindowStyle(SDL_Window* window) {
  AppConfig& c = g_AppConfig;
  if (window == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    int desktopW = 0, desktopH = 0;
    vt::GetDesktopSize(&desktopW, &desktopH);
    const vt::WindowRect r =
        vt::FitWindowToArea(c.ScreenW, c.ScreenH, c.PosX, c.PosY, {0, 0, desktopW, desktopH}, {});
    c.PosX = r.x;
    c.PosY = r.y;
    return;
  }
  const int display = DisplayAt(c.PosX, c.PosY);
  if (c.Windowed) {
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowBordered(window, SDL_TRUE);
    FitWindow(window, display);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_ShowWindow(window);
  } else {
    g_frameUncounted = false;
    // Without a window manager the full-screen request alone changes nothing: the window is
    // also made borderless and as large as the display itself.
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
      SDL_SetWindowBordered(window, SDL_FALSE);
      SDL_SetWindowPosition(window, bounds.x, bounds.y);
      SDL_SetWindowSize(window, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_ShowWindow(window);
  }
}

void ApplyScreenModeChange(SDL_Window* window, bool windowed) {
  g_AppConfig.Windowed = windowed ? 1 : 0;
  if (window != nullptr) SDL_GetWindowPosition(window, &g_AppConfig.PosX, &g_AppConfig.PosY);
  ApplyWindowStyle(window);
  if (window != nullptr) SDL_GetWindowPosition(window, &g_AppConfig.PosX, &g_AppConfig.PosY);
  SaveAppConfig();
}
