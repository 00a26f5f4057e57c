// The online match's watcher, from the start of character select to the end of the match: it
// performs the battle start once the battle scene runs, holds every member at the start barrier
// and only then lets the battle advance, checks the connection and the two battlers every frame,
// offers a player match's quit prompt, and ends the match the way its kind needs (the session
// reset, the return to the room, the room's battle state reset). It belongs to the online-mode
// manager, which steps it in net modes 13 and 14 and reads its outcome at the done value 11.
//
// States: 1 waiting for the battle scene, 2 battle start, 3 start barrier, 4 battle running,
// 5 match ended normally, 6 after a failure (the player's acknowledgement), 7 battle-state reset
// order, 8 reset running, 9 leaving the session, 10 finishing, 11 done.
// Outcomes: 0 the match ended normally; 1 back to the rank match top (any rank failure); 2 back to
// the player match top (the session was left); 3 back to the player room.
#pragma once

#include <cstdint>

#include "netmode/net_seq_base.h"
#include "online/peer_waits.h"

class SteamNetworkManager;

// A wait on the card-upload-pending byte of the control signals, limited so that a storage that
// stays busy cannot freeze a screen: after kLimit frames the wait is logged once and given up.
struct CardUploadWait {
  static constexpr int32_t kLimit = 600;
  int32_t frames = 0;
  void Restart() { frames = 0; }
  // True once the upload is no longer pending or the wait has given up; `who` names the waiter
  // in the log.
  bool Over(const char* who);
};

class CSteamNetSeqBattle : public CSteamNetSeqBase {
 public:
  enum State : int32_t {
    kWaitScene = 1,
    kBattleStart = 2,
    kBarrier = 3,
    kRunning = 4,
    kEnded = 5,
    kFailed = 6,
    kResetOrder = 7,
    kResetRunning = 8,
    kLeaving = 9,
    kFinishing = 10,
  };
  static constexpr int32_t kBarrierFrames = static_cast<int32_t>(kNetGuestBarrierFrames);
  static constexpr int32_t kBarrierCapFrames = static_cast<int32_t>(kNetGuestBarrierCapFrames);
  static constexpr int32_t kPromptCooldown = 24;

  // Armed from construction on; `owner` is the manager whose words and message window it uses.
  // The owner is still being built here: only the sequence's own words are armed.
  explicit CSteamNetSeqBattle(SteamNetworkManager* owner) : owner_(owner) { Arm(); }

  // Armed: state 1, the battle block reset, every word cleared, the owner's message block off.
  void Start();
  // Start; in a player match a battler also sends one empty input frame for its side.
  void Reset() override;
  void End() override { state = 0; }
  void Update();
  // 1 when a failure was found (its message is up); 2 when the host set this member aside while
  // the battle goes on (it goes back to the room without a message); else 0.
  int CheckConnection();
  // 1 once every member is at the start barrier (the host sends BattleGo then).
  int PassGoBarrier();

  int32_t quitPromptOpen = 0;
  int32_t resetBattleState = 0;
  int32_t leaveSession = 0;
  int32_t promptCooldown = 0;
  uint16_t battlerIds[2] = {};
  // A guest's player barrier, its frames left: counted while the host stands at its start barrier,
  // and the cap counted on every frame. The host runs none: its start-barrier tick bounds its wait.
  int32_t barrierFrames = kBarrierFrames;
  int32_t barrierCapFrames = kBarrierCapFrames;
  CardUploadWait uploadWait;

 private:
  void Arm();
  void Fail(int messageId, int32_t* flag);
  // One frame of the player barrier: true once it has run out.
  bool BarrierOver();
  void StepRunning();
  void StepFailed();
  SteamNetworkManager* owner_;
};
