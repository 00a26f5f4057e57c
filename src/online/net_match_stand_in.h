// The match steps of a player room, driven the way the online mode's room screen, battle
// sequence and after-match sequence drive them: it makes exactly their calls into the net-battle
// control layer and nothing more. The game runs those screens; only the in-process room tests
// (tests/online) still drive rooms of simulated members through this. One per online context.
//
// The room: on entering it the room state is reset for the next battle (the disconnect-record
// requests re-armed); every frame the host seats waiting members once everybody is back and tells
// late watchers who fought; a seated member declares itself ready once two members are seated and
// all are in the room; everybody moves to character select when the host's select setup arrives.
// The match: from the select's start, the battle start (the lobby's battle-started mark, the
// disconnect record), the start barrier, the battle, and after it the end of the battle, the
// record's removal, the seat rotation and the return to the room.
#pragma once

#include <cstdint>

class NetMatchStandIn {
 public:
  // Where the member is.
  enum class Place : uint8_t {
    kOutside,  // not in a room
    kRoom,     // in the room, waiting for the select setup
    kMatch,    // character select to the end of the battle
    kAfter,    // after the battle, until the return to the room
  };
  // The battle sequence's states that the stand-in runs.
  enum BattleState : int32_t {
    kBattleIdle = 0,
    kBattleWaitScene = 1,
    kBattleStart = 2,
    kBattleBarrier = 3,
    kBattleRunning = 4,
    kBattleEnded = 5,
    kBattleFinishing = 10,
    kBattleDone = 11,
  };

  // Entering the room screen (and returning to it after a match).
  void EnterRoom();
  // One frame in the room. True in the frame the select setup has been taken (step 2): the
  // character select starts.
  bool RoomFrame();
  // The character select's start: the battle sequence re-armed; a battler sends one empty input
  // frame for its side.
  void BeginMatch();
  // One frame of the battle sequence while the match runs. `battleRunning` is the battle-running
  // word of the control signals, which the battle scene sets while it runs the battle and clears
  // when the battle is over.
  void BattleFrame();
  // The winner demo's entry: the battle is over with `winnerSide` (0, 1, 255 for a draw).
  void BeginAfterMatch(int winnerSide);
  // One frame after the battle. True in the frame the member is back in the room: the host at
  // once after the return, a guest once the host's table has it back.
  bool AfterMatchFrame();
  // Leaves every place (the session ended).
  void Reset();

  Place place() const { return place_; }
  int32_t battleState() const { return battleState_; }
  // The manager's battle-go word: the start barrier is passed and the battle may run.
  bool battleGo() const { return battleGo_ != 0; }
  // Clears the battle-go word (the battle's end-of-match mapping does).
  void ClearBattleGo() { battleGo_ = 0; }
  // The outcome of the battle sequence at state 11: 0 the match ended normally, 3 back to the
  // player room after a failure.
  int32_t result() const { return result_; }
  // Battles finished since the stand-in was made.
  uint32_t battles() const { return battles_; }
  // The index words of the two battlers when the barrier was passed.
  uint16_t battlerId(int side) const { return battlerIds_[side == 1 ? 1 : 0]; }

 private:
  bool CheckConnection();
  Place place_ = Place::kOutside;
  int32_t battleState_ = kBattleIdle;
  int32_t result_ = 0;
  int32_t battleGo_ = 0;
  static constexpr int kReadyRepeatFrames = 30;
  int readyWait_ = 0;
  bool recordRemoved_ = false;
  bool returnPending_ = false;  // a battle given up: the room screen's entry still to come
  bool returned_ = false;
  static constexpr int kGraceFrames = 30;
  int graceFrames_ = 0;
  int winnerSide_ = 255;
  uint16_t battlerIds_[2] = {};
  uint32_t battles_ = 0;
};

// The current context's stand-in (nullptr without a context).
NetMatchStandIn* GetNetMatchStandIn();
