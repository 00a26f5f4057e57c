// Six users and four decoy rooms on a simulated world whose links have 50 ms of latency with 10 ms
// of jitter, 10% loss and duplicates: each guest's search keeps exactly the room among the decoys
// (another version, only private seats free, another area, a closed lobby, a host named like the
// searcher), pings it and joins through the handshake; one guest is invited into the private slot.
// After every room action (a seat passed, a preset message, a kick, a leave, both battlers ready)
// every member's table is the host's again within 61 frames and a link's latency; when the host
// goes silent every guest leaves. The same seed gives the same dispatch and the same tables frame
// by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/networker.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/online/world.h"
#include "rooms.h"

namespace sessions_lossy_test {

using namespace online_peers;
using namespace online_rooms;
using vt::online::sim::SimPlatform;
using vt::online::test::SimBackend;

constexpr uint64_t kSeed = 20261214;
constexpr int kGuests = 5;
// A change reaches every guest with the host's next broadcast at the latest (61 frames), plus the
// link's latency.
constexpr int kConverge = 61 + 6;
// The run of kSeed folded into one number (dispatch and tables): every build, optimised or not,
// with or without sanitizers, must give it.
constexpr uint64_t kRecordedRunDigest = 11573774871526780065ull;

// What a run leaves to compare: every member's table digest each frame, and each member's dispatch
// (frame, sender, type, verdict) folded into one number.
struct Trace {
  std::vector<uint64_t> tables;
  std::vector<uint64_t> dispatch;
  std::string failure;  // where a run went wrong, empty when it went through
};

class SixRun {
 public:
  explicit SixRun(uint64_t seed) : world_({.seed = seed, .controlLatencyFrames = 2}) {}

  Trace Run() {
    vt::platform::SetClock(&world_.sim().clock());  // pings measure the simulated links
    Trace t = RunInner();
    vt::platform::SetClock(nullptr);
    return t;
  }

 private:
  Trace RunInner() {
    Trace t;
    const char* names[] = {"Host", "G1", "G2", "G3", "G4", "G5", "OldVer", "Private", "Far", "G1"};
    for (const char* n : names) peers_.add({.name = n, .country = "JP"});
    dispatch_.assign(static_cast<size_t>(peers_.size()), 1469598103934665603ull);
    for (int m = 0; m < peers_.size(); ++m) {
      peers_.enter(m);
      GetNetCtrl()->dispatcher.onDispatched = [this, m](uint32_t frame, const NetMsgSender& s, uint16_t type,
                                                        uint16_t, NetMsgVerdict v) {
        uint64_t& h = dispatch_[static_cast<size_t>(m)];
        for (uint64_t x :
             {uint64_t{frame}, s.address.userId, uint64_t{type}, uint64_t{static_cast<uint8_t>(v)}})
          h = (h ^ x) * 1099511628211ull;
      };
    }
    for (auto* a : Users())
      for (auto* b : Users())
        if (a != b)
          world_.sim().link(*a, *b).set({.latencyMs = 50, .jitterMs = 10, .loss = 0.10, .duplicate = 0.02});
    if (!FetchUserInfo(peers_)) return Fail(t, "user information");

    // The decoys: another version, a room whose one free seat is private, a host taking only its
    // own area, a closed lobby, and a host with G1's persona name.
    RoomPlan oldVersion;
    oldVersion.version = 257;
    RoomPlan onlyPrivate;
    onlyPrivate.maxMembers = 2;
    onlyPrivate.privateSlots = 1;
    RoomPlan far;
    far.area = 99;
    far.areaFilter = 2;
    const struct {
      int host;
      RoomPlan plan;
    } rooms[] = {{0, {}}, {6, oldVersion}, {7, onlyPrivate}, {8, far}, {9, {}}};
    for (const auto& r : rooms)
      if (OrderRoom(peers_, r.host, r.plan) != 0) return Fail(t, "a room order");
    if (!RunUntil(
            peers_, [&] { return Hosting(peers_, 0) && Hosting(peers_, 9); }, 120))
      return Fail(t, "hosting");
    // G1's namesake closes its room again: a closed lobby is never found.
    peers_.enter(9);
    GetNetCtrl()->CloseSession();
    Frames(t, 10);

    for (int g = 1; g <= kGuests - 1; ++g) {
      if (OrderSearch(peers_, g, {}) != 0 || !SearchDone(peers_, g, 300)) return Fail(t, "search");
      GAMESTEAM_CNetworkServer& s = ServerOf(peers_, g);
      if (s.validResults != 1) return Fail(t, "search kept " + std::to_string(s.validResults));
      if (static_cast<GAMESTEAM_SearchResultNode*>(s.GetSearchResult(0))->owner() != peers_.id(0))
        return Fail(t, "search kept a decoy");
      if (s.StartPingsAll() != 0) return Fail(t, "pings");
      bool pinged = false;
      for (int f = 0; f < 900 && !pinged; ++f) {
        peers_.frame([&](int m) {
          if (m == g) pinged = ServerOf(peers_, g).UpdatePings() == 0;
        });
        Record(t);
      }
      auto* node = static_cast<GAMESTEAM_SearchResultNode*>(ServerOf(peers_, g).GetSearchResult(0));
      if (!pinged || node->GetPing() < 100 || node->GetPing() > 200)
        return Fail(t, "ping " + std::to_string(node->GetPing()));
      if (OrderJoin(peers_, g) != 0) return Fail(t, "join order");
      if (!Until(
              t, [&] { return JoinState(peers_, g) == kJoinJoined; }, 900))
        return Fail(t, "join");
    }
    if (!JoinInvited(peers_, world_, 0, kGuests, 900)) return Fail(t, "invited join");
    if (!Converged(t)) return Fail(t, "after the joins");
    peers_.enter(0);
    if (GetNetCtrl()->session.word.privateMemberCount != 1) return Fail(t, "private slot");

    // A battler passes its seat: the first in the queue takes it.
    const int battler = BattlerGuest();
    if (battler < 0) return Fail(t, "no battler guest");
    peers_.enter(battler);
    if (GetNetCtrl()->SendPassSeat() != 1) return Fail(t, "pass seat");
    if (!Converged(t)) return Fail(t, "after the pass");
    // A preset message travels in one room state.
    peers_.enter(2);
    GetNetCtrl()->SendRoomMessage(3);
    if (!Converged(t)) return Fail(t, "after the preset");
    // The host kicks G3; G4 leaves.
    peers_.enter(0);
    if (GetNetCtrl()->KickMember(IndexOf(3)) != 1) return Fail(t, "kick");
    peers_.enter(4);
    if (GetNetCtrl()->CloseSession() != 0) return Fail(t, "leave");
    if (!Until(
            t, [&] { return MemberCount() == 4; }, 200))
      return Fail(t, "kick and leave");
    if (!Converged(t, {1, 2, 5})) return Fail(t, "after the kick and the leave");
    // Both battlers are ready: the battle is about to start.
    for (int m : {0, 1, 2, 5}) {
      peers_.enter(m);
      GetNetCtrl()->SendBattleReady(0);
    }
    if (!Until(
            t,
            [&] {
              peers_.enter(0);
              return (GetNetCtrl()->session.word.sessionFlags & kNetSessionBattleStarted) != 0;
            },
            200))
      return Fail(t, "both ready");
    if (!Converged(t, {1, 2, 5})) return Fail(t, "after both ready");
    // The host freezes: every guest leaves after 301 silent frames.
    world_.sim().silence(static_cast<SimPlatform&>(peers_.platform(0)), true);
    if (!Until(
            t,
            [&] {
              for (int g : {1, 2, 5})
                if (JoinState(peers_, g) != kJoinNone) return false;
              return true;
            },
            420))
      return Fail(t, "guests leaving a silent host");
    t.dispatch = dispatch_;
    return t;
  }

  std::vector<SimPlatform*> Users() {
    std::vector<SimPlatform*> users;
    for (int i = 0; i < peers_.size(); ++i) users.push_back(&static_cast<SimPlatform&>(peers_.platform(i)));
    return users;
  }
  Trace& Fail(Trace& t, const std::string& what) {
    t.failure = what + " (frame " + std::to_string(peers_.frameNumber()) + ")";
    return t;
  }
  void Record(Trace& t) {
    for (int m = 0; m <= kGuests; ++m) t.tables.push_back(TableDigest(peers_, m));
  }
  void Frames(Trace& t, int n) {
    for (int i = 0; i < n; ++i) {
      peers_.frame();
      Record(t);
    }
  }
  bool Until(Trace& t, const std::function<bool()>& done, int limit) {
    for (int f = 0; f < limit; ++f) {
      if (done()) return true;
      peers_.frame();
      Record(t);
    }
    return done();
  }
  bool Converged(Trace& t, std::initializer_list<int> guests = {1, 2, 3, 4, 5}) {
    return Until(
        t, [&] { return TablesAgree(peers_, 0, guests); }, kConverge);
  }
  int MemberCount() {
    peers_.enter(0);
    return GetNetCtrl()->session.word.memberCount;
  }
  int IndexOf(int member) {
    peers_.enter(0);
    for (const NetPeer& p : GetNetCtrl()->session.peers)
      if (p.IsConnected() && p.pub.userId == peers_.id(member)) return p.index;
    return -1;
  }
  int BattlerGuest() {
    peers_.enter(0);
    for (NetPeer* b : GetNetCtrl()->session.battler)
      if (b != nullptr && b->pub.userId != peers_.id(0))
        for (int m = 1; m <= kGuests; ++m)
          if (peers_.id(m) == b->pub.userId) return m;
    return -1;
  }

  SimBackend world_;
  Peers peers_{world_};
  std::vector<uint64_t> dispatch_;
};

TEST(SixOnALossyWorld, FindPingJoinActAndStayInStepAndTheSameSeedGivesTheSameRun) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  Trace first, second;
  {
    SixRun run(kSeed);
    first = run.Run();
  }
  ASSERT_EQ(first.failure, "");
  {
    SixRun run(kSeed);
    second = run.Run();
  }
  ASSERT_EQ(second.failure, "");
  EXPECT_EQ(first.dispatch, second.dispatch);
  ASSERT_EQ(first.tables.size(), second.tables.size());
  for (size_t i = 0; i < first.tables.size(); ++i)
    ASSERT_EQ(first.tables[i], second.tables[i])
        << "first difference at frame " << i / (kGuests + 1) << ", member " << i % (kGuests + 1);
  uint64_t digest = 1469598103934665603ull;
  for (const std::vector<uint64_t>* v : {&first.dispatch, &first.tables})
    for (uint64_t x : *v) digest = (digest ^ x) * 1099511628211ull;
  EXPECT_EQ(digest, kRecordedRunDigest);
}

}  // namespace sessions_lossy_test
