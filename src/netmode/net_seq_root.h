// The online mode's root screen, "NETWORK MODE SELECT": RANK MATCH, PLAYER MATCH, RANKING BOARD
// and RETURN MAIN MENU. It fades in from black when the online mode starts and fades out to black
// when the player leaves (RETURN MAIN MENU or cancel).
//
// States: 1 fading in, 2 the menu, 3 closing (the scene moves it on once the menu has closed),
// 4 fading out, 5 done. Outcomes: 1 player match, 2 rank match, 3 ranking board, 4 leave the
// online mode (only once the fade to black is complete).
#pragma once

#include "netmode/net_lobby_menu.h"
#include "netmode/net_seq_base.h"

class CSteamNetSeqRootMenu : public NetLobbyListMenu {
 public:
  static constexpr int kReturnItem = 3;
  CSteamNetSeqRootMenu();
  // The title leaves to the left after RETURN MAIN MENU and to the right after the others.
  int OnDecide(int item) override;
};

// A full-screen fade: the drawn alpha is counter x change / length + start alpha.
struct NetScreenFade {
  int32_t active = 0;
  int32_t red = 0, green = 0, blue = 0;
  int32_t startAlpha = 0;
  int32_t change = 0;
  int32_t length = 1;
  int32_t counter = 1;
  int32_t Alpha() const { return length != 0 ? counter * change / length + startAlpha : startAlpha; }
  void Begin(int32_t from, int32_t by, int32_t frames, int32_t at) {
    active = 1;
    red = green = blue = 0;
    startAlpha = from;
    change = by;
    length = frames;
    counter = at;
  }
  // One frame: true once the counter has reached the length (it never passes it).
  bool Step() {
    if (counter == length) return true;
    ++counter;
    return false;
  }
};

class CSteamNetSeqRoot : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kFadeFrames = 30;
  static constexpr int32_t kFadeIn = 1;
  static constexpr int32_t kMenu = 2;
  static constexpr int32_t kClosing = 3;
  static constexpr int32_t kFadeOut = 4;

  void Reset() override;
  void End() override;
  void Draw() override;
  void Start(CInformationWindow* window);
  // Starts at the menu with the cursor on `item` and no fade to see.
  void Resume(CInformationWindow* window, int item);
  // The network menu's step of this screen: the menu's frame, then the state's step.
  void OwnerStep();

  CSteamNetSeqRootMenu menu;
  NetScreenFade fade;

 private:
  void Attach(CInformationWindow* window);
};
