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
  };
  int silence = 0;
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
      {"host: a battler does not follow a step",
       [&] {
         Room();
         return SelectWait(2, [&] { return Kicked(); });
       }},
      {"host: a battler short of the start barrier",
       [&] {
         Room();
         sig->ReportDisconnectCount(0);
         peer(2).status.step = kNetStepBattle;
         return GiveUpFrame([&] { sig->TickGoWait(); }, [&] { return Kicked(); });
       }},
      {"host: members without a seat in a battle's road",
       [&] {
         Room();
         return SelectWait(1, [&] { return (peer(2).status.flags & kNetPeerLateWatcher) != 0; });
       }},
  };
  int seatless = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int frames = r.measure();
    ASSERT_GT(frames, 0);
    EXPECT_LE(frames, guestBarrier);
    seatless = frames;  // the last row's
  }
  EXPECT_LE(4 * seatless, guestBarrier) << "members without a seat hold the battlers too long";
  EXPECT_LT(seatless, silence) << "a member silent at a step holds the battlers its silence's length";
}

}  // namespace peer_waits_test
