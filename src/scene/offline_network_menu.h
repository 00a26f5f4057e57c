// Scene 100 without the online wiring (scene tests; the game installs the online mode's network
// menu at start-up): a screen that says the online mode is not available and goes back to the
// main menu on a decide or cancel press.
#pragma once

#include <memory>

#include "scene/scene_frame.h"

inline constexpr const char* kNetworkModeTitle = "NETWORK MODE";
inline constexpr const char* kOnlineNotAvailable = "The online mode is not available.";
inline constexpr const char* kBackToMainMenuPrompt = "Decide or cancel: back to the main menu";

std::unique_ptr<CSceneProcessBase> MakeOfflineNetworkMenu();
