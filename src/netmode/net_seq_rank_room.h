// "RANK MATCH ROOM": the two players a rank search brought together see both players' panels
// (name, rank points, win rate, disconnects, best win streak), declare themselves ready, and the
// battle starts once both are ready or a 20-second countdown has run out. The countdown runs only
// while both players' cards are read. Either player may leave.
//
// States: 1 the room, 2 leaving after a failure or a leave, 3 finishing, 4 done.
// Outcomes: 1 the match starts (net mode 13, character select); 2 back to the rank match top.
#pragma once

#include <cstdint>

#include "MenuWindow/menu_window.h"
#include "netmode/net_seq_base.h"
#include "netmode/net_seq_battle.h"

struct TextureHandle;
class CInformationWindow;
struct MatchMemberRow;

// The room's panel menu: a title on a box, the member panels and the countdown drawn in its draw
// hook. It has no items and reads no input of its own: the room's step reads the buttons.
class CSteamNetSeqRankRoomMenu : public CMenuManagerBase {
 public:
  static constexpr int kPanelX[2] = {49, 326};

  ~CSteamNetSeqRankRoomMenu() override;
  void Reset() override;
  void Show();
  void Reopen(int item) override;
  int OnDecide(int item) override;
  int OnCancel() override;
  bool IsSelectable(int item) override { return item != 10; }
  void Input() override {}
  void CloseItems() override;
  void FrameHook() override;
  void DrawHook(int phase, int layer) override;

  // The countdown's colour for v frames left: white down to 1000, then a white-to-red pulse that
  // quickens below 500.
  static uint32_t CountdownColour(int32_t v);

  int32_t localReady = 0;
  int32_t displayedCountdown = 0;
  float panelOpen[2] = {};
  TextureHandle* panelTexture = nullptr;  // the manager's plate sheet, borrowed
  TextureHandle* namePlates[2] = {};      // the manager's name textures, borrowed
  CMenuItemEx title;
  CMenuWindow box;

 private:
  void DrawPanelFrame(int x, float t);
  void DrawMemberPanel(int x, const MatchMemberRow& row);
  void DrawCountdown();
};

class CSteamNetSeqRankRoom : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kRoom = 1;
  static constexpr int32_t kLeave = 2;
  static constexpr int32_t kFinish = 3;
  static constexpr int32_t kCountdownFrames = 1199;
  // After the countdown, a player not yet ready declares it once and then at most this often
  // until the host's answer shows it ready.
  static constexpr int32_t kReadyResendFrames = 10;
  static constexpr int kCursorSound = 152;

  void Reset() override;
  void Start(CInformationWindow* window);
  void End() override;
  void Draw() override;
  // The network menu's step of this screen: the menu's frame, then the state's step.
  void OwnerStep();
  // Outcome in `result`.
  int32_t Outcome() const { return result; }

  CSteamNetSeqRankRoomMenu menu;
  int32_t entered = 0;
  int32_t countdown = 0;
  int32_t asking = 0;
  int32_t previousReady[2] = {};
  int32_t readyResendWait = 0;
  CardUploadWait uploadWait;

 private:
  void StepRoom();
  void StepReadiness();
  void Finish(int32_t next);
};
