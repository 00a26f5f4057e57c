// Player-match room creation and the host's room wait.
//
// CSteamNetSeqPlayerRoomCreate turns the creation screen's choices (g_PlayerRoomSettings and
// g_PlayerRoomName) into a room on the service: the name goes to the pending-flag order first,
// then the create request is filled and the lobby ordered. Outcome 1: the room exists (on to the
// player room); 2: it failed after message 18 or 19 (back to the player-match top).
//
// CSteamNetSeqPlayerRoomWait runs in the online-mode manager while the host of a player room
// trains offline. It remembers that a member joined, tells the host (message 53) once a training
// battle is running, and stops when the session is gone. Nothing reads its outcome.
#pragma once

#include <cstdint>

#include "netmode/net_seq_base.h"

class CInformationWindow;
class GAME_CNetworkServer;
struct PlayerRoomSettings;

// The room flags of a player room: 0x2, 0x4000 with a valid local card, the rotation bits (0 ->
// 0x2000, 1 -> 0x1000, anything else 0x3000) and the skill bits (1 -> 0x100, 2 -> 0x200).
uint16_t PlayerRoomFlags(int32_t rotation, int32_t skill, bool cardValid);

// Fills the create request of `server` for a player room from the settings and the room name (at
// most 19 bytes of it, the rest zero); the local user's id and country as given.
void FillPlayerRoomRequest(GAME_CNetworkServer& server, const PlayerRoomSettings& settings,
                           const char (&name)[20], uint64_t userId, uint16_t country, bool cardValid);

class CSteamNetSeqPlayerRoomCreate : public CSteamNetSeqBase {
 public:
  enum : int32_t {
    kPassName = 1,
    kWaitName = 2,
    kCreate = 3,
    kWaitCreate = 4,
    kFailed = 5,
    kPause = 6,
    kDone = net_seq::kPlayerRoomCreateDone,
  };
  static constexpr int32_t kCreated = 1;
  static constexpr int32_t kGaveUp = 2;

  void Reset() override;
  // The window argument is not used: the sequence speaks through the manager's message window.
  void Start(CInformationWindow* window);
  void Update();
  int32_t DoneValue() const { return kDone; }
  int32_t Outcome() const { return result; }
};

class CSteamNetSeqPlayerRoomWait : public CSteamNetSeqBase {
 public:
  enum : int32_t { kWatching = 1, kSessionLost = 2, kFinished = 3 };

  // Arms the wait: watching, nobody joined yet.
  void Reset() override;
  void Update();

  int32_t memberJoined = 0;
};
