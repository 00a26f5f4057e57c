// The main window: creation, the style for window or full screen, the screen-mode change and
// the window-procedure stand-in that handles the window thread's SDL events.
#pragma once

struct SDL_Window;
union SDL_Event;

bool CreateMainWindow();
// Closing hides the window; it is destroyed at shutdown, after the device that draws into it.
void CloseMainWindow();
void DestroyMainWindow();
void ApplyWindowStyle(SDL_Window* window);
void ApplyScreenModeChange(SDL_Window* window, bool windowed);

namespace vt {
// Handles one window event as the game's window procedure does; true when the window was
// closed (the message loop then ends).
bool HandleMainWindowEvent(const SDL_Event& event);
// Desktop size used to clamp the saved window position.
void GetDesktopSize(int* width, int* height);

// A window's client area on the desktop.
struct WindowRect {
  int x = 0, y = 0, w = 0, h = 0;
};
// The frame a window manager puts around the client area (0 without one).
struct WindowBorders {
  int top = 0, left = 0, bottom = 0, right = 0;
};
// The client area of a window of width x height asked for at (x, y), fitted with its frame into
// the usable area of the display (the desktop less panels and docks): shrunk to fit, keeping
// its aspect ratio, and moved inside.
WindowRect FitWindowToArea(int width, int height, int x, int y, const WindowRect& usable,
                           const WindowBorders& borders);
}  // namespace vt
