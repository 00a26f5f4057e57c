// The steps a room moves through together (room, character select, stage select, battle
// preparation, battle, back to the room), the start barrier of a battle, the end of a battle
// with the win counters and the seat rotation, and the late watchers' battler information.
// The operations are NetCtrl's and NetCtrlSignal's (net_ctrl.h), defined in match_steps.cpp.
#pragma once

#include <cstdint>

#include "online/peer_waits.h"

class NetCtrl;
struct NetMsgSender;

// Steps of NetPeerStatus::step (5 is not used; 6 is a guest's step request, and the host's own
// step from its start barrier on, which its room state shows the guests).
enum NetStep : uint16_t {
  kNetStepRoom = 1,
  kNetStepSelect = 2,
  kNetStepStage = 3,
  kNetStepPrepare = 4,
  kNetStepCountReported = 6,
  kNetStepBattle = 7,
  kNetStepFinished = 8,
  kNetStepBackToRoom = 9,
};

inline constexpr uint16_t kNetMaxWinCount = 999;

// The host's control clock: the frames its waits for members are counted in.
uint32_t NetControlFrame();

// Before the handlers of RoomStateRunning, InputFrames and InputFramesPair: a guest that is no
// late watcher and stands at step 4 or has reported its disconnect count asks for step 7.
void PromoteStepRequest(uint16_t type, const NetMsgSender& sender);

// The handlers of the select and stage messages and of types 39, 42 to 44 and 49 to 53.
void InstallMatchHandlers(NetCtrl& ctrl);
