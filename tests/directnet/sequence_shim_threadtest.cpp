// The sequence with its UDP channel through a seeded relay: a 30 ms round trip gives level 2 on
// both sides; probes lost towards the client and pings lost end both sides with their codes.
#include <gtest/gtest.h>

#include "direct_fixtures.h"
#include "lossy_shim.h"
#include "sequence_rig.h"

namespace sequence_shim_threadtest {
namespace {

using sequence_rig::Rig;
using sequence_rig::Side;

// The UDP channel through a relay adding 15 ms each way: level 2 on both sides. The host
// announces the relay's port; the client's probe moves the host to the relay's other port.
using Shim = direct_fixtures::LossyShim;

// The host is A, the client B. The host announces the relay's port; the client's probe moves the
// host to the relay's other port.
class ShimRig {
 public:
  explicit ShimRig(uint32_t seed) : shim(rig.clock, seed) {
    rig.pump = [this] {
      if (!peersSet_ && rig.side[1].peer().OwnUDPPort() != 0) {
        shim.SetPeers(rig.hostUdp, rig.side[1].peer().OwnUDPPort());
        peersSet_ = true;
      }
      direct_fixtures::SettleThrough(shim, rig.side[0].peer(), rig.side[1].peer());
    };
  }
  void Start() {
    rig.StartMatching();
    ASSERT_GE(rig.server.clients.size(), 2u);
    rig.server.clients[0].udpPort = shim.PortForB();  // what the client is told of the host
  }
  Rig rig;
  Shim shim;

 private:
  bool peersSet_ = false;
};

TEST(NetVSShim, ThirtyMillisecondRoundTripGivesLevel2OnBothSides) {
  ShimRig s(4302);
  Rig& rig = s.rig;
  Shim& shim = s.shim;
  SCOPED_TRACE(shim.SeedText());
  Shim::Rule delay;
  delay.delayNs = 15'000'000;
  shim.SetRuleAllTypes(Shim::kAToB, delay);
  shim.SetRuleAllTypes(Shim::kBToA, delay);
  s.Start();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.BothReady() || rig.Failed(0) || rig.Failed(1); }));
  ASSERT_TRUE(rig.BothReady()) << std::hex << rig.side[0].manage().ErrorCode() << " "
                               << rig.side[1].manage().ErrorCode();
  EXPECT_GT(shim.Forwarded(Shim::kAToB, 5), 0u) << "pings went through the relay";
  EXPECT_GT(shim.Forwarded(Shim::kBToA, 6), 0u);
  EXPECT_EQ(rig.side[0].manage().DelayLevel(), 2);
  EXPECT_EQ(rig.side[1].manage().DelayLevel(), 2);
  for (Side& s : rig.side) s.set->Peer().CloseConnection();
}

// Lost datagrams of one type and direction: each side ends with its code.
struct LossRow {
  const char* name;
  Shim::Direction direction;
  int type;
  int32_t hostCode, clientCode;
};

void PlayLoss(const LossRow& row) {
  SCOPED_TRACE(row.name);
  ShimRig s(4303);
  Shim::Rule lost;
  lost.loss = 1.0;
  s.shim.SetRule(row.direction, row.type, lost);
  s.Start();
  Rig& rig = s.rig;
  ASSERT_TRUE(rig.RunUntil([&] { return (rig.Failed(0) && rig.Failed(1)) || rig.BothReady(); }, 3000));
  for (int f = 0; f < 3; ++f) rig.Frame();
  rig.ExpectFailure(0, row.hostCode);
  rig.ExpectFailure(1, row.clientCode);
  EXPECT_EQ(netmatch::NetVSErrorMessage(row.clientCode), 4);
  EXPECT_GT(s.shim.Dropped(row.direction, row.type), 0u);
}

TEST(NetVSShim, LostProbesEndBothSides) {
  const LossRow rows[] = {
      {"probes host to client lost", Shim::kAToB, 4, 0x20012, 0x20017},
      {"probes client to host lost", Shim::kBToA, 4, 0x20010, 0x20015},
  };
  for (const LossRow& row : rows) PlayLoss(row);
}

TEST(NetVSShim, LostPingsEndBothSides) {
  const LossRow rows[] = {
      {"pings lost", Shim::kAToB, 5, 0x20019, 0x2001A},
      {"ping replies lost", Shim::kBToA, 6, 0x20019, 0x2001A},
  };
  for (const LossRow& row : rows) PlayLoss(row);
}

}  // namespace
}  // namespace sequence_shim_threadtest
