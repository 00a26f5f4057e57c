// The battle's input exchange: each member keeps both players' per-frame input history, the
// battlers send their own input to whoever needs it, missing frames are asked for, the host relays
// between battlers that cannot reach each other and feeds the seatless members in batches of frame
// pairs, and each battle frame runs only once both inputs for it are known. The member functions
// (NetCtrlSignal::ResetInputHistory, CheckRemoteInput, SendLocalInput; NetCtrl::GetFrameInput,
// SendInputUpdates) are declared in net_ctrl.h.
#pragma once

#include <cstdint>

#include "online/net_messages.h"
#include "online/net_records.h"

class NetCtrl;

// Batch kinds of InputFramesPair.
enum NetInputPairKind : uint8_t {
  kNetPairPeriodic = 0,  // the host's batch every 10 battle frames
  kNetPairComplete = 1,  // an answer reaching everything the host knows
  kNetPairPartial = 2,   // an answer of 40 pairs with more known beyond it
};

inline constexpr uint32_t kNetSyncMark = 0x8000;  // on side 0's buttons word
inline constexpr uint8_t kNetMaxLeadFrames = 20;

// The records of `player` for frames n - 1 down to n - 20 (at most n of them), newest first, under
// count n and the session tag.
void BuildInputFrames(const NetBattleData& battle, int player, uint32_t n, NetMsgInputFrames& message);
// Both players' records for frames n - 1 down to n - 40, newest first.
void BuildInputFramesPair(const NetBattleData& battle, uint32_t n, uint8_t kind,
                          NetMsgInputFramesPair& message);

// The handlers of InputTagRequest (40), InputTag (41), InputFrames (45), InputFramesPair (46),
// InputRequest (47) and SpectatorInputRequest (48) in the control's dispatcher.
void InstallInputHandlers(NetCtrl& ctrl);

// What the exchange measures of itself, for figures: the sink is told whenever records of
// `player` for the battle frames [first, end) become known here, written by the local battler (in
// the frame it sends them first) or taken from a message (the first time they arrive). One sink
// for the process, none by default; it only looks.
enum class NetInputKnown : uint8_t { kWritten, kArrived };
using NetInputKnownSink = void (*)(NetInputKnown how, int player, uint32_t first, uint32_t end);
void SetNetInputKnownSink(NetInputKnownSink sink);

// One battle frame of the current context as the battle's input reader runs it: the decision, the
// local battler's input, both records into `out` and the host's updates. 1 when the battle frame
// ran (the battle frame has moved on unless input was suppressed), 0 when it stalled.
int StepInputExchange(uint32_t buttons, uint32_t extra, NetInputRecord out[kNetSides]);
