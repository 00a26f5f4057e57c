// The net-battle control records: the battle block's reset, the session block's reset and the
// 32-byte name copy.
#include "online/net_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every checked field is first given a nonzero value, so a zero after Reset shows that Reset
// overwrote it. Reset leaves character 12 on side 0, character 14 on side 1 and sessionTag 255;
// every other checked field reads 0.
TEST(NetBattleData, ResetZeroesTheBlockAndSetsTheDefaults) {
  NetBattleData d;
  d.settings = {1, 2, 3, 4, 5, 6, 7};
  d.seed3 = 9;
  // The whole select block is filled with 0x5A, so reserved bytes such as reserved34 also prove
  // they were cleared.
  std::memset(&d.select, 0x5A, sizeof d.select);
  d.History(1)[kNetInputFrames - 1] = {1, 2};
  d.History(0)[0] = {3, 4};
  d.receivedCount[1] = 77;
  d.battleFrame = 12;
  d.leadFrames = 3;
  d.lateJoinParams[5] = 1;
  d.lateJoinValue = 8;

  d.Reset();
  EXPECT_EQ(d.select[0].character, 12);
  EXPECT_EQ(d.select[1].character, 14);
  EXPECT_EQ(d.settings.stage, 0);
  EXPECT_EQ(d.sessionTag, 255);
  EXPECT_EQ(d.select[0].characterDecided, 0);
  EXPECT_EQ(d.select[1].reserved34[1], 0);
  EXPECT_EQ(d.settings.seed1, 0u);
  EXPECT_EQ(d.seed3, 0u);
  EXPECT_EQ(d.receivedCount[1], 0u);
  EXPECT_EQ(d.battleFrame, 0u);
  EXPECT_EQ(d.leadFrames, 0);
  EXPECT_EQ(d.lateJoinParams[5], 0);
  EXPECT_EQ(d.lateJoinValue, 0u);
  // The history keeps 2 * kNetInputFrames entries after Reset, so History(1)[kNetInputFrames - 1]
  // is still a valid entry to check.
  ASSERT_EQ(d.history.size(), 2u * kNetInputFrames);
  EXPECT_EQ(d.History(1)[kNetInputFrames - 1].buttons, 0u);
  EXPECT_EQ(d.History(0)[0].extra, 0u);
}

// All four pointers are aimed at peers[2] so the test can show that Reset clears each of them, and
// not only the peer records.
TEST(NetSession, ResetFreesEveryMemberAndKeepsTheirIndices) {
  NetSession s;
  s.phase = kNetPhaseConnected;
  s.word.memberCount = 2;
  s.room.rounds = 3;
  for (NetPeer& p : s.peers) {
    p.state = 2;
    p.status.flags = kNetPeerBattler | kNetPeerSide1;
    p.status.ping = 10;
    p.status.presetMessage = 3;
    p.address.userId = 5;
  }
  s.local = s.host = s.battler[1] = s.lastBattler[0] = &s.peers[2];

  s.Reset();
  EXPECT_EQ(s.phase, kNetPhaseNone);
  EXPECT_EQ(s.word.memberCount, 0);
  EXPECT_EQ(s.room.rounds, 0);
  // After Reset each peer still holds its own position i as its index, reads as not connected and
  // has no side. Its ping is 0xFFFF, its presetMessage is 255 and its userId is 0.
  for (int i = 0; i < kNetMaxPeers; ++i) {
    EXPECT_EQ(s.peers[i].index, i);
    EXPECT_FALSE(s.peers[i].IsConnected());
    EXPECT_EQ(s.peers[i].GetSide(), -1);
    EXPECT_EQ(s.peers[i].status.ping, 0xFFFF);
    EXPECT_EQ(s.peers[i].status.presetMessage, 255);
    EXPECT_EQ(s.peers[i].address.userId, 0u);
  }
  EXPECT_EQ(s.local, nullptr);
  EXPECT_EQ(s.host, nullptr);
  EXPECT_EQ(s.battler[1], nullptr);
  EXPECT_EQ(s.lastBattler[0], nullptr);
}

// GetSide ignores kNetPeerSide1 unless kNetPeerBattler is set. With the battler flag, the side bit
// picks 0 or 1, and kNetPeerHost leaves the result unchanged.
TEST(NetPeer, SideOnlyWithTheBattlerFlag) {
  NetPeer p;
  p.status.flags = kNetPeerSide1;
  EXPECT_EQ(p.GetSide(), -1);
  p.status.flags = kNetPeerBattler;
  EXPECT_EQ(p.GetSide(), 0);
  p.status.flags = kNetPeerBattler | kNetPeerSide1 | kNetPeerHost;
  EXPECT_EQ(p.GetSide(), 1);
}

TEST(CopyName32, KeepsAtMost31CharactersAndZeroFillsTheRest) {
  // Lengths 0 and 31 fit, 32 is one too many and 40 is well past the field. For 40, kept = min(40,
  // 31) = 31, so bytes 31 to 32 minus one, that is byte 31, must be the terminating zero.
  for (size_t length : {0u, 31u, 32u, 40u}) {
    SCOPED_TRACE(length);
    const std::string source(length, 'x');
    char field[33];
    // 0x7E marks every byte, so the check on field[32] catches any write past the 32-byte field.
    std::memset(field, 0x7E, sizeof field);
    CopyName32(field, source.c_str());
    const size_t kept = std::min<size_t>(length, 31);
    EXPECT_EQ(std::string(field, kept), source.substr(0, kept));
    for (size_t i = kept; i < 32; ++i) EXPECT_EQ(field[i], 0) << i;
    EXPECT_EQ(field[32], 0x7E);  // nothing written past the field
  }
}

TEST(NetAddress, ZeroAndTheLoopbackFormAreTheLocalMember) {
  // Both user id 0 and 0x7F000001 count as the local member. The same low bits with a high bit set
  // do not.
  EXPECT_TRUE(IsLocalNetAddress({0, kNetChannel, 0}));
  EXPECT_TRUE(IsLocalNetAddress({0x7F000001ull, kNetChannel, 0}));
  EXPECT_FALSE(IsLocalNetAddress({0x100000007F000001ull, kNetChannel, 0}));
  // SameNetAddress ignores the third field but does compare the channel.
  EXPECT_TRUE(SameNetAddress({5, kNetChannel, 1}, {5, kNetChannel, 2}));
  EXPECT_FALSE(SameNetAddress({5, kNetChannel, 0}, {5, 0, 0}));
}

}  // namespace
