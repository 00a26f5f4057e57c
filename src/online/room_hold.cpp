// The room's hold on its next battle, on the host, between battles: who keeps the battle from
// starting (a member away from the room's step, a late watcher that has not acknowledged the last
// battlers), the battlers' ready presses kept meanwhile, and the bounds that end the hold.
//
// Two bounds, each counted once on the host's own clock from an event the member cannot repeat:
// - a late watcher is asked for its acknowledgement from the host's first asking, and dropped once
//   it has not given it in kNetWatcherAckFrames;
// - the presses' wait: from the frame both battlers' presses wait for the room, every member without
//   a seat that still holds them kNetPressesWaitFrames later is dropped, whatever it sent meanwhile,
//   however often its step changed, and whether or not it was dropped and let back in during the
//   same wait. The wait ends when the battle starts or a battler withdraws its press.
// A battler that is away or does not ready keeps the room as a player may; the host's KICK stays
// the players' own way out.
#include <cstring>

#include "app/lib_debug.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_seams.h"
#include "online/peer_waits.h"
#include "online/select_sync.h"

namespace room_hold {
namespace {

// The last battlers (bit i: side i) that the member, a connected late watcher, has not
// acknowledged yet and that are still members; 0 for anyone else.
uint8_t MissingBattlerInfo(const NetSession& s, const NetPeer& w) {
  if (!w.IsConnected() || (w.status.flags & kNetPeerLateWatcher) == 0) return 0;
  uint8_t missing = 0;
  for (int i = 0; i < kNetSides; ++i) {
    const NetPeer* last = s.lastBattler[i];
    if (last != nullptr && last->IsConnected() && (w.spectatorAcks & (1 << i)) == 0)
      missing |= static_cast<uint8_t>(1 << i);
  }
  return missing;
}

// A member other than the host that keeps the next battle from starting (NetCtrl::RoomHoldsStart
// asks whether anything does, the host's own step and the seam included).
bool HoldingMember(const NetSession& s, const NetPeer& p) {
  return p.IsConnected() && &p != s.local && (p.status.step != kNetStepRoom || MissingBattlerInfo(s, p) != 0);
}

bool BothPressesWait(const NetSession& s) {
  for (int side = 0; side < kNetSides; ++side)
    if (!s.SideReadyShown(side)) return false;
  return true;
}

}  // namespace
}  // namespace room_hold

// ---- Late watchers' acknowledgement of the last battlers ----

void NetCtrl::SendSpectatorBattlerInfo() {
  // Between battles only: once the next battle has started, its own battlers are the ones to ask for.
  if (IsHost() == 0 || IsBattleStarted() != 0) return;
  const uint32_t now = NetControlFrame();
  for (const NetPeer& w : session.peers) {
    const uint8_t missing = room_hold::MissingBattlerInfo(session, w);
    const auto bit = static_cast<uint8_t>(1u << w.index);
    if (missing == 0) {
      roomHold.watchersAsked &= static_cast<uint8_t>(~bit);
      continue;
    }
    if ((roomHold.watchersAsked & bit) == 0) {
      roomHold.watchersAsked |= bit;
      roomHold.watcherAskedSince[w.index] = now;
    }
    for (int i = 0; i < kNetSides; ++i) {
      if ((missing & (1 << i)) == 0) continue;
      const NetPeer* last = session.lastBattler[i];
      NetMsgSpectatorBattlerInfo info;
      std::memcpy(info.name, last->pub.name, sizeof info.name);
      std::memcpy(info.nameExtra, last->pub.nameExtra, sizeof info.nameExtra);
      info.memberIndex = static_cast<uint8_t>(last->index);
      PostNetBody(kNetMsgSpectatorBattlerInfo, info, w.address);
    }
  }
}

int NetCtrl::AllSpectatorsInformed() const {
  if (IsHost() == 0) return 1;
  for (const NetPeer& w : session.peers)
    if (room_hold::MissingBattlerInfo(session, w) != 0) return 0;
  return 1;
}

// ---- The hold and the kept presses ----

bool NetCtrl::RoomHoldsStart() const {
  for (const NetPeer& q : session.peers)
    if (q.IsConnected() && q.status.step != kNetStepRoom) return true;
  const auto& pending = GetOnlineSeams().lateWatcherPending;
  return pending && pending();
}

void NetCtrl::TakeReadyPress(NetPeer& battler, bool ready) {
  // While something holds the start, the press is kept (a second press withdraws it) and applied
  // when the hold ends, and the rooms show it as the ready mark meanwhile.
  if (!RoomHoldsStart()) return SetSideReady(battler, ready);
  if (ready) {
    battler.status.flags |= kNetPeerReadyHeld;
  } else {
    battler.status.flags &= static_cast<uint16_t>(~kNetPeerReadyHeld);
    const int side = battler.GetSide();
    session.word.sessionFlags &= static_cast<uint8_t>(~SessionReadyBit(side));
  }
}

void NetCtrl::SetSideReady(NetPeer& p, bool ready) {
  NetSession& s = session;
  const int side = p.GetSide();
  p.status.flags &= static_cast<uint16_t>(~kNetPeerReadyHeld);
  if (side < 0 || SessionBattleStarted(s.word.sessionFlags)) return;
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->signal[0] |= kNetSig0RoomStateChanged;
  const uint8_t bit = SessionReadyBit(side);
  if (ready)
    s.word.sessionFlags |= bit;
  else
    s.word.sessionFlags &= static_cast<uint8_t>(~bit);
  if ((s.word.sessionFlags & kNetSessionBothReady) != kNetSessionBothReady) return;
  battle.Reset();
  roomHold = {};
  s.word.sessionFlags |= kNetSessionBattleStarted;
  for (NetPeer& q : s.peers)
    if (q.IsConnected()) q.status.flags &= static_cast<uint16_t>(~(kNetPeerLateWatcher | kNetPeerReadyHeld));
  if (const auto& setup = GetOnlineSeams().broadcastSelectSetup) setup();
}

// ---- The bounds ----

// A member on its honest way back (a winner screen left unpressed with its after-match saves, a
// result sequence, a message its player has to close) is back long before the presses' bound; the
// room shows it away meanwhile. A seated late watcher counts as a late watcher for the
// acknowledgement (it is a watcher's to give).
void NetCtrl::UpdateRoomHold() {
  if (IsHost() == 0 || IsBattleStarted() != 0 || GetContextNetworkServer() == nullptr) return;
  const uint32_t now = NetControlFrame();
  RoomHold& h = roomHold;
  // A wait's first frame is its frame 1: the drop comes in frame bound + 1.
  for (const NetPeer& p : session.peers) {
    if ((h.watchersAsked & (1u << p.index)) == 0 || room_hold::MissingBattlerInfo(session, p) == 0 ||
        now - h.watcherAskedSince[p.index] < kNetWatcherAckFrames)
      continue;
    DebugPrint("room: member %d did not acknowledge the last battlers in %u frames; dropped\n", p.index,
               now - h.watcherAskedSince[p.index]);
    DropMember(p.index);
  }
  if (!room_hold::BothPressesWait(session) || !RoomHoldsStart()) {
    h.pressesWait = false;
  } else {
    if (!h.pressesWait) {
      h.pressesWait = true;
      h.pressesWaitSince = now;
    }
    if (now - h.pressesWaitSince >= kNetPressesWaitFrames) {
      for (const NetPeer& p : session.peers) {
        if (!room_hold::HoldingMember(session, p) || session.IsBattler(&p)) continue;
        DebugPrint("room: member %d held both battlers' presses for %u frames (at step %d); dropped\n",
                   p.index, now - h.pressesWaitSince, p.status.step);
        DropMember(p.index);
      }
    }
  }
  if (RoomHoldsStart()) return;
  // The hold is over: the presses kept meanwhile count now, as if made in this frame.
  for (NetPeer* b : session.battler)
    if (b != nullptr && (b->status.flags & kNetPeerReadyHeld) != 0) SetSideReady(*b, true);
}
