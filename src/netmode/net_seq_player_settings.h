// The player match's two settings screens, both built on CSteamNetSeqCustomMenuBase:
// - the room creation screen, "PLAYER MATCH CREATE MENU": the room's name (typed on the keyboard),
//   capacity, private slots, win count, timer speed, rotation, skill and latency; its choices go to
//   g_PlayerRoomSettings (the name stays in g_PlayerRoomName) whenever the menu closes;
// - the custom search screen, "PLAYER MATCH CUSTOM MENU": the four conditions of a room search,
//   stored in g_PlayerSearchFilter whenever the menu closes.
// The choices stay between visits of a screen and go back to the defaults on every entry of the
// network menu.
//
// Screen states: 1 the menu takes input, 2 closed and stored, 3 done. Outcomes: 1 go on (room
// creation or room search), 2 cancelled (back to the player match top).
#pragma once

#include <string>

#include "netmode/net_seq_custom_menu.h"

class GAME_VirtualKeyboard;
struct TextureHandle;
namespace vt::text {
class CD3DXFontManage;
}

class CSteamNetSeqPlayerCreateMenu : public CSteamNetSeqCustomMenuBase {
 public:
  static constexpr const char* kSetName = "CREATE ROOM";
  static constexpr const char* kCreate = "STEAM_NET_PLAYER_CREATE_CUSTOM0";
  static constexpr const char* kRoomName = "STEAM_NET_PLAYER_CREATE_CUSTOM1";
  static constexpr const char* kCapacity = "STEAM_NET_PLAYER_CREATE_CUSTOM2";
  static constexpr const char* kPrivate = "STEAM_NET_PLAYER_CREATE_CUSTOM3";
  static constexpr const char* kWinCount = "STEAM_NET_PLAYER_CREATE_CUSTOM4";
  static constexpr const char* kTimer = "STEAM_NET_PLAYER_CREATE_CUSTOM5";
  static constexpr const char* kRotation = "STEAM_NET_PLAYER_CREATE_CUSTOM6";
  static constexpr const char* kSkill = "STEAM_NET_PLAYER_CREATE_CUSTOM7";
  static constexpr const char* kLatency = "STEAM_NET_PLAYER_CREATE_CUSTOM8";
  static constexpr int kNameLength = 16;

  CSteamNetSeqPlayerCreateMenu() = default;
  ~CSteamNetSeqPlayerCreateMenu() override;

  // Builds the one set (again, when called again) with the default choices.
  void Build();
  void ResetValues() override;
  // The current choices into g_PlayerRoomSettings.
  void StoreValues();
  // While the name is typed the keyboard takes every frame and the menu ignores its input;
  // otherwise the base's input.
  int Input(int direction, int button) override;
  // The private slots held below the capacity; ROOM NAME starts the keyboard and keeps the menu
  // open; CREATE ROOM closes it.
  void Update() override;
  // The menu, then the room name and the icons of the rotation, skill and latency choices.
  void Draw() override;
  void Open();
  // The room name ("%s_" while typed) into the name texture.
  void RenderRoomName();

  int32_t keyboardOn = 0;
  vt::text::CD3DXFontManage* font = nullptr;  // the online-mode manager's, fetched on first use
  TextureHandle* nameTexture = nullptr;
  TextureHandle* atlas = nullptr;            // the scene's
  GAME_VirtualKeyboard* keyboard = nullptr;  // null: the game's own text entry
  std::string nameText;                      // the text last put in the name texture

 private:
  GAME_VirtualKeyboard& Keyboard();
};

class CSteamNetSeqPlayerCustomMenu : public CSteamNetSeqCustomMenuBase {
 public:
  static constexpr const char* kSetName = "PLAYER CUSTOM";
  static constexpr const char* kBegin = "STEAM_NET_PLAYER_CUSTOM_GUIDE0";
  static constexpr const char* kWinCount = "STEAM_NET_PLAYER_CUSTOM_GUIDE1";
  static constexpr const char* kTimer = "STEAM_NET_PLAYER_CUSTOM_GUIDE2";
  static constexpr const char* kSkill = "STEAM_NET_PLAYER_CUSTOM_GUIDE3";
  static constexpr const char* kLatency = "STEAM_NET_PLAYER_CUSTOM_GUIDE4";

  void Build();
  void ResetValues() override;
  // The current choices into g_PlayerSearchFilter.
  void StoreValues();
};

// What the two screens share: the menu stepped with the pad while it is open, its choices stored
// when it has closed, and the finish test.
template <class Menu>
class NetPlayerSettingsScreen : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kStepMenu = 1;
  static constexpr int32_t kFinish = 2;
  static constexpr int32_t kDone = 3;
  static constexpr int32_t kGoOn = 1;
  static constexpr int32_t kCancelled = 2;

  void Reset() override;
  void End() override;
  void Draw() override;
  void Start(CInformationWindow* window);
  // The network menu's step of the screen: the menu's frame, then the state's step.
  void Update();
  int32_t DoneValue() const { return kDone; }
  int32_t Outcome() const { return result; }

  Menu menu;

 protected:
  explicit NetPlayerSettingsScreen(const char* name) : name_(name) {}
  ~NetPlayerSettingsScreen() = default;

 private:
  void StepMenu();
  const char* name_;
};

class CSteamNetSeqPlayerCreate : public NetPlayerSettingsScreen<CSteamNetSeqPlayerCreateMenu> {
 public:
  static_assert(kDone == net_seq::kPlayerCreateDone);
  CSteamNetSeqPlayerCreate() : NetPlayerSettingsScreen("CSteamNetSeqPlayerCreate") {}
};

class CSteamNetSeqPlayerCustom : public NetPlayerSettingsScreen<CSteamNetSeqPlayerCustomMenu> {
 public:
  static_assert(kDone == net_seq::kPlayerCustomDone);
  CSteamNetSeqPlayerCustom() : NetPlayerSettingsScreen("CSteamNetSeqPlayerCustom") {}
};
