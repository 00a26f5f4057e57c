// The waits members of a room make for each other, measured on the code that keeps them: each row
// runs one wait until it gives up, in frames of the member's control clock. No wait the host
// makes outlasts the guest's start barrier; members without a seat hold the battlers for a small
// part of it, and for less than a silent member is waited for.
#include "online/peer_waits.h"

#include <gtest/gtest.h>

#include <functional>

#include "netmode/net_seq_battle.h"
#include "online/match_steps.h"
#include "room_fixture.h"

namespace peer_waits_test {

using namespace room_fixture;

class PeerWaits : public RoomTest {
 protected:
  // The host (member 0) and member 1 on the seats, member 2 without one.
  void Room() {
    ctrl->ResetSessionBlock();
    server->kicks.clear();
    server->leaves = 0;
    Host();
    ASSERT_EQ(Join(1), 1);
    ASSERT_EQ(Join(2), 2);
    ASSERT_GE(peer(1).GetSide(), 0);
    ASSERT_LT(peer(2).GetSide(), 0);
  }
  // The frame (1 for the first) in which `frame` made `gaveUp` hold; -1 when it never did.
  static int GiveUpFrame(const std::function<void()>& frame, const std::function<bool()>& gaveUp) {
    for (int f = 1; f <= 10000; ++f) {
      frame();
      if (gaveUp()) return f;
    }
    return -1;
  }
  bool Kicked() const { return !server->kicks.empty(); }
  // A battler of this player room that does not follow is not kicked: the match is given up.
  bool KickedOrGivenUp() const { return Kicked() || ctrl->matchGivenUp; }
  // The host's select setup is out and member `ready` took the step: the frames in which the host
  // asks for it, until `gaveUp`.
  int SelectWait(int ready, const std::function<bool()>& gaveUp) {
    EXPECT_EQ(ctrl->BroadcastSelectSetup(), 1);
    peer(ready).status.step = kNetStepSelect;
    return GiveUpFrame(
        [&] {
          ++sig->frameCounter;
          ctrl->SyncStep(kNetStepSelect);
        },
        gaveUp);
  }
};

TEST_F(PeerWaits, NoWaitForAMemberOutlastsTheGuestsBarrierAndSeatlessMembersHoldTheLeast) {
  // The guest's barrier gives the match up in the frame after kBarrierFrames (its own test).
  const int guestBarrier = CSteamNetSeqBattle::kBarrierFrames + 1;
  struct Row {
    const char* what;
    std::function<int()> measure;
    bool seatless = false;  // a hold on the battlers by members without a seat (or set aside)
    int frame = 0;          // the frame it must give up in, when pinned
    bool room = false;      // in the room between battles, where nobody's barrier runs
  };
  // The room's bounds run from the first frame of the hold, its frame 1.
  const int watcherDrop = static_cast<int>(kNetWatcherAckFrames) + 1;
  const int awayDrop = static_cast<int>(kNetPressesWaitFrames) + 1;
  int silence = 0;
  // The room between battles, as the room screen runs it on the host every frame; the members
  // keep talking.
  auto roomFrame = [&] {
    for (NetPeer& p : session().peers) p.silenceFrames = 0;
    Frame();
    ctrl->SendSpectatorBattlerInfo();
    ctrl->UpdateRoomHold();
  };
  auto ready = [&](int member) {
    const NetAddress from = member == 0 ? kLoopback : Addr(member);
    Receive(from, Msg(kNetMsgBattleReady, NetMsgSideValue{static_cast<uint8_t>(peer(member).GetSide()), 0}));
  };
  const Row rows[] = {
      {"host: a guest falls silent",
       [&] {
         Room();
         return silence = GiveUpFrame([&] { Frame(); }, [&] { return Kicked(); });
       }},
      {"guest: the host falls silent",
       [&] {
         ctrl->ResetSessionBlock();
         Guest();
         return GiveUpFrame([&] { Frame(); }, [&] { return server->leaves > 0; });
       }},
      {"host of a player room: a battler falls silent on the road",
       [&] {
         Room();
         session().word.sessionFlags |= kNetSessionBattleStarted;
         peer(0).status.step = kNetStepStage;
         const int frames = GiveUpFrame([&] { Frame(); }, [&] { return ctrl->matchGivenUp; });
         EXPECT_EQ(frames, silence) << "given up at the silence's bound";
         EXPECT_TRUE(server->kicks.empty() || server->kicks.front() == 2) << "the battler stays";
         return frames;
       }},
      {"host: a battler does not follow a step",
       [&] {
         Room();
         return SelectWait(2, [&] { return KickedOrGivenUp(); });
       }},
      {"host: a battler short of the start barrier",
       [&] {
         Room();
         sig->ReportDisconnectCount(0);
         peer(2).status.step = kNetStepBattle;
         return GiveUpFrame([&] { sig->TickGoWait(); }, [&] { return KickedOrGivenUp(); });
       }},
      {"host: members without a seat in a battle's road",
       [&] {
         Room();
         return SelectWait(1, [&] { return (peer(2).status.flags & kNetPeerLateWatcher) != 0; });
       },
       true},
      {"host, in the room: a late watcher that does not acknowledge the last battlers",
       [&] {
         Room();
         ctrl->FinishBattle();
         sig->ResetForRoom();
         peer(2).status.flags |= kNetPeerLateWatcher;
         return GiveUpFrame(roomFrame, [&] { return Kicked(); });
       },
       true, watcherDrop, true},
      {"host, in the room: a member without a seat away once both battlers are ready",
       [&] {
         Room();
         sig->ResetForRoom();
         peer(2).status.step = kNetStepBackToRoom;
         ready(0);
         ready(1);
         return GiveUpFrame(roomFrame, [&] { return Kicked(); });
       },
       true, awayDrop, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int frames = r.measure();
    ASSERT_GT(frames, 0);
    if (r.frame != 0) {
      EXPECT_EQ(frames, r.frame);
    }
    if (r.room) {
      // A member whose link fails is given up for its silence first, and may come back.
      EXPECT_GT(frames, silence);
      continue;
    }
    EXPECT_LE(frames, guestBarrier);
    if (!r.seatless) continue;
    EXPECT_LE(4 * frames, guestBarrier) << "members without a seat hold the battlers too long";
    EXPECT_LT(frames, silence) << "a member silent there holds the battlers its silence's length";
  }
}

}  // namespace peer_waits_test
