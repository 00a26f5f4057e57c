// The online mode's sequences: every screen and background activity of the online mode is a small
// state machine derived from CSteamNetSeqBase. A sequence only advances its own sub-state; once
// the sub-state equals its class's done value it leaves an outcome and waits. Its owner (the
// network menu scene, the online-mode manager, the winner demo) polls it once per frame, reads the
// outcome, ends it and starts the next one.
#pragma once

#include <cstdint>

class CInformationWindow;

// The sequences' done values (the sub-state that means finished).
namespace net_seq {
inline constexpr int kInitDone = 16;
inline constexpr int kInviteDone = 5;
inline constexpr int kInviteBreakDone = 7;
inline constexpr int kRootDone = 5;
inline constexpr int kRankTopDone = 5;
inline constexpr int kRankSearchDone = 12;
inline constexpr int kRankCustomDone = 4;
inline constexpr int kRankCharmDone = 4;
inline constexpr int kRankRoomDone = 4;
inline constexpr int kPlayerTopDone = 5;
inline constexpr int kPlayerCustomDone = 3;
inline constexpr int kPlayerCreateDone = 3;
inline constexpr int kPlayerSearchDone = 11;
inline constexpr int kPlayerRoomDone = 6;
inline constexpr int kPlayerRoomCreateDone = 7;
inline constexpr int kRankingDone = 4;
inline constexpr int kBattleDone = 11;
inline constexpr int kEndDone = 4;
inline constexpr int kMatchResultDone = 7;
}  // namespace net_seq

// The common part. The virtual operations keep this order: Reset, Terminate, Reserved, End, Draw.
class CSteamNetSeqBase {
 public:
  // Idle: the base clears the step counter only; classes clear the rest or arm themselves.
  virtual void Reset() { step = 0; }
  // Ends the sequence through the class's own End (harmless on a sequence that never started).
  virtual void Terminate() { End(); }
  virtual void Reserved() {}
  virtual void End() { state = 0; }
  // Classes without a screen draw nothing; an idle sequence never draws.
  virtual void Draw() {}

  bool IsIdle() const { return state == 0; }

  int32_t step = 0;    // per-class step or frame counter
  int32_t state = 0;   // sub-state: 0 idle, the class's done value when finished
  int32_t result = 0;  // outcome, 0 while running

 protected:
  ~CSteamNetSeqBase() = default;
};

// Written to the run report and the debug log whenever a sequence starts.
void LogNetSeqStart(const char* name);

