// The player room: the members of a player-match room wait here for their match. The two seated
// players declare themselves ready, seats are passed on, the host kicks members, everyone sends
// preset messages and invites friends, and the room is left (a guest) or closed (the host). Once
// both seated players are ready the host's control layer starts the battle and every member that
// did not join during a battle leaves for character select; members without a seat watch. A host
// alone in the room may go and train while the room stays open.
//
// States: 1 entering (one frame), 2 in the room, 3 a message ends the room, 4 closing (the menu
// closes, a leave's card upload finishes), 5 the fade to the training standby, 6 done.
// Outcomes (in `outcome`): 1 the match starts, 2 back to the player-match top, 3 training standby.
#pragma once

#include <cstdint>
#include <memory>

#include "netmode/net_seq_base.h"
#include "netmode/net_seq_battle.h"
#include "netmode/net_seq_player_room_menu.h"
#include "netmode/net_seq_root.h"

class CInformationWindow;
class NetCtrl;

// What the local player is doing in the room (the sequence's `result` while in the room).
enum RoomInteraction : int32_t {
  kRoomIdle = 0,           // the screen has the cursor; the sequence reads the buttons
  kRoomPopupOpen = 1,      // the PLAYER ROOM popup
  kRoomKickQuestion = 2,   // message 51
  kRoomLeaveQuestion = 3,  // message 49 (a guest) or 50 (the host)
  kRoomMessagePopup = 4,   // the MESSAGE popup
  kRoomAfterInvite = 5,    // back to idle on the next frame
  kRoomTrainQuestion = 6,  // message 52
};

// Who may do what in the room, from the session as it is now.
struct RoomRights {
  bool ready = false;  // decide toggles readiness: a seat, and not the host alone
  bool train = false;  // decide asks to train: the host with fewer than 2 members
  bool kick = false;   // the host, with a row other than slot 0 under the cursor
  bool pass = false;   // a seat and more than 2 members (when the popup opens)
  bool close = false;  // button 1 closes the room (the host) ...
  bool leave = false;  // ... or leaves it (a guest)
};
RoomRights GetRoomRights(const NetCtrl& ctrl, int32_t selectedMember);

class CSteamNetSeqPlayerRoom final : public CSteamNetSeqBase {
 public:
  enum : int32_t {
    kEnter = 1,
    kRoom = 2,
    kEnding = 3,
    kClosing = 4,
    kFading = 5,
    kDone = net_seq::kPlayerRoomDone,
  };
  static constexpr int32_t kMatch = 1;
  static constexpr int32_t kBackToTop = 2;
  static constexpr int32_t kTraining = 3;
  static constexpr int32_t kFadeFrames = 30;
  static constexpr int kChangeSound = 152;

  void Reset() override;
  void Start(CInformationWindow* window);
  void End() override;
  void Draw() override;
  // One frame, the buttons read from the main side's menu bank.
  void Update();
  void Finish(int32_t next);
  void ClosePopups();
  int32_t DoneValue() const { return kDone; }
  int32_t Outcome() const { return outcome; }

  int32_t outcome = 0;
  CSteamNetSeqPlayerRoomMenu menu;
  std::unique_ptr<CPlayerRoomMenu> roomPopup;
  std::unique_ptr<CPlayerMessageMenu> messagePopup;
  CInformationWindow* window = nullptr;
  // The room as last seen, to sound each change once.
  int32_t sideReady[2] = {};
  int32_t seatEmpty[6] = {};
  int32_t battlerIndex[2] = {-1, -1};
  NetScreenFade fade;
  CardUploadWait uploadWait;

 private:
  void StepRoom(uint32_t pressed);
  void Interact(NetCtrl& ctrl, uint32_t pressed);
  void AnswerKick(NetCtrl& ctrl);
  // Takes the change snapshot; true when anything differed from the last one.
  bool TakeChanges(const NetCtrl& ctrl);
};
