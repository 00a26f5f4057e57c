// Scene stubs for the select, stage and battle start of a room: each frame, in a member's
// context, MatchWalk makes the calls the select scenes and the battle start make for that member
// (ready, one decision at a time, the stage by the side-0 battler, the disconnect count and the
// start barrier) until the member stands at the walk's goal step. No gtest: the fuzz targets use
// it too.
#pragma once

#include <cstdint>

#include "online/net_ctrl.h"
#include "online/net_send_queue.h"

namespace match_walk {

struct Choice {
  int character = 0;
  int colour = 0;
  int style = 0;
};

class MatchWalk {
 public:
  static constexpr int kMembers = 8;
  int goal = 7;  // 1 (stay in the room), 2, 3, 4 or 7
  Choice choice[kNetSides] = {{3, 1, 0}, {5, 2, 1}};
  int stage = 4;
  int disconnectCount = 0;

  // One frame of member `m`'s scenes, in its context.
  void Scene(int m) {
    NetCtrl* c = GetNetCtrl();
    NetCtrlSignal* sig = GetNetCtrlSignal();
    if (c == nullptr || sig == nullptr || m < 0 || m >= kMembers) return;
    NetPeer* me = c->session.local;
    if (me == nullptr) return;
    Member& st = members_[m];
    ++st.frames;
    const int side = me->GetSide();
    const bool host = c->IsHost() != 0;
    switch (me->status.step) {
      case 1:
        st = Member{st.frames};
        if (goal < 2) return;
        if (c->IsBattleStarted() == 0 && side >= 0 && st.frames % 30 == 1) c->SendBattleReady(0);
        if (!host || c->IsBattleStarted() != 0) c->SyncStep(2);
        break;
      case 2:
        if (goal < 3) return;
        if (side >= 0) Decide(*c, st, side);
        c->SyncStep(3);
        break;
      case 3:
        if (goal < 4) return;
        if (side == 0 && !st.stageSent) st.stageSent = c->SendStageDecide(stage) == 1;
        c->SyncStageStep();
        break;
      case 4:
      case 6:  // the host at its start barrier
        if (goal < 7) return;
        if (!st.reported) {
          sig->battleGoReceived = 0;  // the battle start clears the last battle's
          st.reported = sig->ReportDisconnectCount(disconnectCount) == 1;
        }
        if (host) {
          sig->TickGoWait();
          if (sig->SyncGoStep() != 0) c->SendBattleGo();
        } else {
          sig->SyncGoStep();
        }
        break;
      default:
        break;
    }
  }

 private:
  struct Member {
    int frames = 0;
    int sent = 0;  // the last decision sent: 1 character, 2 colour, 3 style
    bool stageSent = false;
    bool reported = false;
  };

  // One decision at a time, each sent once: resend slot 6 carries it until the host answers, and
  // a later decision takes the slot over.
  void Decide(NetCtrl& c, Member& st, int side) {
    const NetSelectRecord& r = c.battle.select[side];
    const Choice& ch = choice[side];
    if (r.characterDecided == 0) {
      if (st.sent < 1) st.sent = c.SendSelectDecide(side, ch.character) == 1 ? 1 : 0;
    } else if (r.colourDecided == 0) {
      if (st.sent < 2) st.sent = c.SendColorDecide(side, ch.colour) == 1 ? 2 : st.sent;
    } else if (r.styleDecided == 0) {
      if (st.sent < 3) st.sent = c.SendStyleDecide(side, ch.style) == 1 ? 3 : st.sent;
    }
  }

  Member members_[kMembers];
};

}  // namespace match_walk
