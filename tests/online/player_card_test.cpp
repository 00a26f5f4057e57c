// Player cards: validation, the local card's read, the members' cards fetched by their shared
// handles, the copy rule, the upload when a room is left, and the disconnect record of each battle
// start.
#include <gtest/gtest.h>

#include <algorithm>

#include "storage_world.h"

namespace player_card_test {
namespace {

using storage_world::Bytes;
using storage_world::SealedCard;
using storage_world::StorageWorld;
using storage_world::U32;

TEST(PlayerCardValidation, MarkerSizeAndBothSums) {
  PlayerCard empty;
  empty.Reset();
  EXPECT_EQ(empty.bytes[0], 0xFC);
  EXPECT_EQ(empty.bytes[1], 0);
  EXPECT_EQ(empty.bytes[2] | empty.bytes[3], 0);

  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    bool valid;
  };
  const Case cases[] = {
      {"sealed", [](std::vector<uint8_t>&) {}, true},
      {"longer than a card", [](std::vector<uint8_t>& b) { b.push_back(9); }, true},
      // Two body bytes moved by +1 and -256/-1 at the same parity keep sum8 and break sum16.
      {"sum16 wrong alone",
       [](std::vector<uint8_t>& b) {
         b[4] = static_cast<uint8_t>(b[4] + 1);
         b[5] = static_cast<uint8_t>(b[5] - 1);
       },
       false},
      {"1639 bytes", [](std::vector<uint8_t>& b) { b.pop_back(); }, false},
      {"marker", [](std::vector<uint8_t>& b) { b[0] = 0xFD; }, false},
      {"sum8", [](std::vector<uint8_t>& b) { b[1] = static_cast<uint8_t>(b[1] + 1); }, false},
      {"a body byte", [](std::vector<uint8_t>& b) { b[1000] = static_cast<uint8_t>(b[1000] ^ 0x10); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = Bytes(SealedCard(5));
    c.damage(bytes);
    EXPECT_EQ(IsValidPlayerCard(bytes), c.valid);
  }
  // The sum16 case above keeps sum8: only sum16 tells it apart.
  std::vector<uint8_t> b = Bytes(SealedCard(5));
  b[4] = static_cast<uint8_t>(b[4] + 1);
  b[5] = static_cast<uint8_t>(b[5] - 1);
  EXPECT_EQ(PlayerCard::Sum8(std::span<const uint8_t>(b).subspan(4)), b[1]);
  // The empty card and a 1639-byte read of it.
  EXPECT_TRUE(IsValidPlayerCard(empty.bytes));
  EXPECT_FALSE(IsValidPlayerCard(std::span<const uint8_t>(empty.bytes, kPlayerCardBytes - 1)));
}

TEST(PlayerCardDescriptorTest, FromUserCutsTheNameTo31Characters) {
  const std::string longName(40, 'n');
  const PlayerCardDescriptor d = PlayerCardDescriptor::FromUser(42, longName.c_str());
  EXPECT_EQ(d.userId, 42u);
  EXPECT_EQ(std::string(d.name), std::string(31, 'n'));
  EXPECT_EQ(d.contentHandle, 0u);
  EXPECT_TRUE(std::all_of(std::begin(d.reserved), std::end(d.reserved), [](uint8_t v) { return v == 0; }));
}

TEST(PlayerCardStoreTest, CopyFromTheSameOwnerAndStampCopiesNothing) {
  PlayerCardStore source, target;
  source.descriptor() = PlayerCardDescriptor::FromUser(1, "Alice");
  source.card() = SealedCard(1);
  source.state = kCardValid;
  EXPECT_EQ(target.CopyFrom(source), 1);
  EXPECT_EQ(target.state, kCardCopied);
  EXPECT_EQ(Bytes(target.card()), Bytes(source.card()));
  // Same owner, same u64 at offset 8: the body may differ, nothing moves, the state stays.
  target.state = kCardValid;
  source.card().bytes[500] ^= 1;
  EXPECT_EQ(target.CopyFrom(source), 0);
  EXPECT_EQ(target.state, kCardValid);
  EXPECT_NE(Bytes(target.card()), Bytes(source.card()));
  // Another user under the same name is another owner.
  source.descriptor().userId = 2;
  EXPECT_EQ(target.CopyFrom(source), 1);
  EXPECT_EQ(target.descriptor().userId, 2u);
}

// The local card as the online start-up reads it.
TEST(LocalCard, ReadOutcomes) {
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> stored;
    bool cloudOff;
    uint32_t state;
    int result;
  };
  std::vector<uint8_t> badSum16 = Bytes(SealedCard(4));
  badSum16[6] = static_cast<uint8_t>(badSum16[6] + 1);
  badSum16[7] = static_cast<uint8_t>(badSum16[7] - 1);
  std::vector<uint8_t> shortCard = Bytes(SealedCard(4));
  shortCard.pop_back();
  const Case cases[] = {
      {"valid", Bytes(SealedCard(4)), false, kCardValid, 0},
      {"missing", std::nullopt, false, kCardRebuilt, 100},
      {"sum16 wrong", badSum16, false, kCardRebuilt, 100},
      {"1639 bytes", shortCard, false, kCardRebuilt, 100},
      {"longer than a card",
       [] {
         std::vector<uint8_t> b = Bytes(SealedCard(4));
         b.push_back(0);
         return b;
       }(),
       false, kCardRebuilt, 100},
      // Not a missing card: nobody may offer to overwrite the stored one.
      {"cloud off", Bytes(SealedCard(4)), true, kCardReadFailed, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StorageWorld w;
    const int a = w.add("Alice");
    if (c.stored) w.putFile(a, "DCARD.UMS", *c.stored);
    if (c.cloudOff) w.world().setCloud(w.user(a), false);
    w.enter(a);
    NetCtrl* ctrl = GetNetCtrl();
    EXPECT_EQ(w.pollUntil(a, [&] { return ctrl->LoadPlayerCard(); }), 0);
    EXPECT_EQ(ctrl->GetPlayerCardStore()->state, c.state);
    EXPECT_EQ(ctrl->PollPlayerCardRead(), c.result);
    EXPECT_EQ(ctrl->GetPlayerCardStore()->GetReadResult(), c.result);
    const PlayerCard& card = ctrl->GetPlayerCardStore()->card();
    if (c.state == kCardValid) {
      EXPECT_EQ(Bytes(card), *c.stored);
    } else {
      PlayerCard empty;
      empty.Reset();
      EXPECT_EQ(Bytes(card), Bytes(empty));
    }
    // Loaded: asking again answers at once.
    EXPECT_EQ(ctrl->LoadPlayerCard(), 0);
  }
}

// A room of the local user (member 0) and others; member m of the table is user `ids[m]`.
void SeatRoom(StorageWorld& w, int self, const std::vector<std::pair<uint64_t, std::string>>& members,
              int side0 = 0, int side1 = 1) {
  w.enter(self);
  NetSession& s = GetNetCtrl()->session;
  s.Reset();
  s.phase = kNetPhaseConnected;
  for (size_t i = 0; i < members.size(); ++i) {
    NetPeer& p = s.peers[i];
    p.state = 2;
    p.pub.userId = members[i].first;
    CopyName32(p.pub.name, members[i].second.c_str());
    p.status.flags = i == 0 ? kNetPeerHost : kNetPeerGuest;
    if (static_cast<int>(i) == side0) p.status.flags |= kNetPeerBattler;
    if (static_cast<int>(i) == side1) p.status.flags |= kNetPeerBattler | kNetPeerSide1;
  }
  s.local = &s.peers[0];
  s.host = &s.peers[0];
}

// The member's card written and shared; its handle.
uint64_t ShareCard(StorageWorld& w, int member, const PlayerCard& card) {
  EXPECT_EQ(storage_world::WriteCard(w, member, card), 0);
  return storage_world::SharedHandle(w, member);
}

TEST(MemberCards, EachMemberIsReadByItsHandleAndOnlyItsOwnCardCounts) {
  StorageWorld w;
  const int alice = w.add("Alice"), bob = w.add("Bob"), carol = w.add("Carol");
  const PlayerCard bobs = SealedCard(20);
  const uint64_t bobHandle = ShareCard(w, bob, bobs);
  const uint64_t carolId = w.user(carol).id(), bobId = w.user(bob).id();
  // Member 1 is Bob; member 2 claims Bob's card as Carol's; member 3's handle is all ones.
  SeatRoom(
      w, alice,
      {{w.user(alice).id(), "Alice"}, {bobId, "Bob"}, {carolId, "Carol"}, {0x0100000000000777ull, "Dan"}});
  w.server(alice).handles = {
      {bobId, bobHandle}, {carolId, bobHandle}, {0x0100000000000777ull, kNoContentHandle}};
  w.enter(alice);
  NetCtrl* ctrl = GetNetCtrl();
  const size_t logBefore = w.world().eventLog().size();
  auto settled = [&] {
    w.enter(alice);
    for (int i = 1; i <= 3; ++i)
      if (ctrl->memberCards[i].state < kCardValid) return false;
    return true;
  };
  for (int f = 0; f < 600 && !settled(); ++f) {
    w.settle(alice);
    GetNetCtrlSignal()->SyncPeerCards();
    w.frame();
  }
  ASSERT_TRUE(settled());
  EXPECT_EQ(ctrl->memberCards[1].state, kCardValid);
  EXPECT_EQ(Bytes(ctrl->memberCards[1].card()), Bytes(bobs));
  EXPECT_EQ(ctrl->memberCards[2].state, kCardRebuilt);  // Bob's card under Carol's name
  EXPECT_EQ(ctrl->memberCards[3].state, kCardRebuilt);  // no handle: nothing to fetch
  // Two downloads (Bob's and the one claimed for Carol); Dan's all-ones handle made no call.
  int downloads = 0;
  for (size_t i = logBefore; i < w.world().eventLog().size(); ++i)
    if (w.world().eventLog()[i].find(" call ugcDownload ") != std::string::npos) ++downloads;
  EXPECT_EQ(downloads, 2);
}

TEST(MemberCards, ADownloadThatTimesOutIsAFailureNotAMissingCard) {
  StorageWorld w;
  const int alice = w.add("Alice"), bob = w.add("Bob");
  const uint64_t handle = ShareCard(w, bob, SealedCard(3));
  SeatRoom(w, alice, {{w.user(alice).id(), "Alice"}, {w.user(bob).id(), "Bob"}});
  w.server(alice).handles = {{w.user(bob).id(), handle}};
  w.world().failNext(w.user(alice), 5, vt::online::Result::Timeout);
  w.enter(alice);
  NetCtrl* ctrl = GetNetCtrl();
  for (int f = 0; f < 900 && ctrl->memberCards[1].state < kCardValid; ++f) {
    w.settle(alice);
    GetNetCtrlSignal()->SyncPeerCards();
    w.frame();
    w.enter(alice);
  }
  EXPECT_EQ(ctrl->memberCards[1].state, kCardReadFailed);
  EXPECT_EQ(ctrl->memberCards[1].GetReadResult(), 101);
}

TEST(MemberCards, ANewMemberUnderTheOldMembersNameIsReadAnew) {
  StorageWorld w;
  const int alice = w.add("Alice"), bob = w.add("Bob"), other = w.add("Bob");
  const PlayerCard first = SealedCard(1), second = SealedCard(2);
  const uint64_t h1 = ShareCard(w, bob, first), h2 = ShareCard(w, other, second);
  const uint64_t id1 = w.user(bob).id(), id2 = w.user(other).id();
  w.server(alice).handles = {{id1, h1}, {id2, h2}};
  auto syncUntilSettled = [&] {
    w.enter(alice);
    NetCtrl* ctrl = GetNetCtrl();
    for (int f = 0; f < 600; ++f) {
      w.settle(alice);
      GetNetCtrlSignal()->SyncPeerCards();
      if (ctrl->memberCards[1].state >= kCardValid) return;
      w.frame();
      w.enter(alice);
    }
  };
  SeatRoom(w, alice, {{w.user(alice).id(), "Alice"}, {id1, "Bob"}});
  syncUntilSettled();
  NetCtrl* ctrl = GetNetCtrl();
  ASSERT_EQ(Bytes(ctrl->memberCards[1].card()), Bytes(first));
  // The first Bob leaves without the card store being told; another Bob takes the index.
  ctrl->session.peers[1].pub.userId = id2;
  GetNetCtrlSignal()->SyncPeerCards();
  EXPECT_EQ(ctrl->memberCards[1].state, kCardReadRequested);
  syncUntilSettled();
  EXPECT_EQ(ctrl->memberCards[1].state, kCardValid);
  EXPECT_EQ(Bytes(ctrl->memberCards[1].card()), Bytes(second));
}

TEST(MemberCards, AStoreClearedWhileItsReadRunsDropsWhatArrives) {
  StorageWorld w(5);  // results come five frames late
  const int alice = w.add("Alice"), bob = w.add("Bob");
  const uint64_t handle = ShareCard(w, bob, SealedCard(4));
  w.enter(alice);
  PlayerCardStore& store = GetNetCtrl()->memberCards[1];
  store.descriptor() = PlayerCardDescriptor::FromUser(w.user(bob).id(), "Bob");
  store.descriptor().contentHandle = handle;
  store.state = kCardReadRequested;
  EXPECT_EQ(store.Poll(), -100);
  EXPECT_EQ(store.state, kCardReading);
  store.Clear();  // the member left
  EXPECT_EQ(w.pollUntil(alice, [&] { return store.Poll(); }), -1);
  EXPECT_EQ(store.state, kCardNone);
  EXPECT_FALSE(store.ReadInFlight());
}

TEST(MemberCards, TheLocalMembersStoreCopiesTheLocalCard) {
  StorageWorld w;
  const int alice = w.add("Alice");
  w.putFile(alice, "DCARD.UMS", Bytes(SealedCard(9)));
  w.enter(alice);
  NetCtrl* ctrl = GetNetCtrl();
  ASSERT_EQ(w.pollUntil(alice, [&] { return ctrl->LoadPlayerCard(); }), 0);
  SeatRoom(w, alice, {{w.user(alice).id(), "Alice"}});
  GetNetCtrlSignal()->SyncPeerCards();
  EXPECT_EQ(ctrl->memberCards[0].state, kCardCopied);
  EXPECT_EQ(Bytes(ctrl->memberCards[0].card()), Bytes(SealedCard(9)));
}

TEST(CardUpload, LeavingARoomWritesAndSharesTheCardItRead) {
  struct Case {
    const char* what;
    bool stored;
    bool sharing;
    bool written;
  };
  const Case cases[] = {
      {"a card that was read", true, true, true},
      {"sharing off", true, false, false},
      // An empty card rebuilt after a missing read is not uploaded by leaving a room.
      {"no card was read", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StorageWorld w;
    const int a = w.add("Alice");
    if (c.stored) w.putFile(a, "DCARD.UMS", Bytes(SealedCard(6)));
    w.enter(a);
    NetCtrl* ctrl = GetNetCtrl();
    NetCtrlSignal* sig = GetNetCtrlSignal();
    ASSERT_EQ(w.pollUntil(a, [&] { return ctrl->LoadPlayerCard(); }), 0);
    const int64_t handleAfterRead = sig->LocalCardHandle();
    ctrl->GetPlayerCardStore()->card().Body()[100] = 0x5A;  // the statistics moved on
    sig->cardSharingOn = c.sharing ? 1 : 0;
    GetOnlineSeams().saveCardOnLeave();
    EXPECT_EQ(sig->cardUploadPending, c.written ? 1 : 0);
    if (!c.written) {
      EXPECT_EQ(w.file(a, "DCARD.UMS").has_value(), c.stored);
      if (c.stored) {
        EXPECT_EQ(*w.file(a, "DCARD.UMS"), Bytes(SealedCard(6)));
      }
      continue;
    }
    EXPECT_EQ(w.pollUntil(a, [&] { return GetOnlineSeams().uploadCard(); }), 0);
    const std::optional<std::vector<uint8_t>> stored = w.file(a, "DCARD.UMS");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[4 + 100], 0x5A);
    EXPECT_TRUE(IsValidPlayerCard(*stored));
    // Reading the own card shared it already; the handle of a file is stable.
    EXPECT_NE(handleAfterRead, -1);
    EXPECT_EQ(GetOnlineSeams().localCardHandle(), handleAfterRead);
  }
}

// The battle start of a player room on member `self` until it answers 1.
void RunBattleStart(StorageWorld& w, int self) {
  w.enter(self);
  NetCtrlSignal* sig = GetNetCtrlSignal();
  ASSERT_EQ(w.pollUntil(self, [&] { return sig->UpdateBattleStart() == 1 ? 0 : -100; }), 0);
}
void RemoveRecord(StorageWorld& w, int self) {
  w.enter(self);
  NetCtrlSignal* sig = GetNetCtrlSignal();
  EXPECT_EQ(sig->WriteDisconnectRecord(0), 0);
  ASSERT_EQ(w.pollUntil(self,
                        [&] {
                          w.enter(self);
                          return sig->WriteDisconnectRecord(0) == 1 &&
                                         GetOnlineStorageTransfer()->removalState == kTransferFinished
                                     ? 0
                                     : -100;
                        }),
            0);
}

TEST(DisconnectRecord, EveryBattleOfARoomWritesItAndRemovesIt) {
  StorageWorld w;
  const int a = w.add("Alice");
  SeatRoom(w, a, {{w.user(a).id(), "Alice"}, {0x0100000000000777ull, "Bob"}});
  GetNetCtrl()->session.room.roomFlags = 0x2;  // a player room
  for (int battle = 1; battle <= 2; ++battle) {
    SCOPED_TRACE(battle);
    RunBattleStart(w, a);
    EXPECT_EQ(w.file(a, "DISCONNECTP.UMS"), U32(0));
    EXPECT_EQ(GetNetCtrlSignal()->DisconnectCountAtStart(), 0u);
    RemoveRecord(w, a);
    EXPECT_FALSE(w.file(a, "DISCONNECTP.UMS"));
    // Back in the room: the battle-started order stays done in a player room, so only the re-arm
    // makes the next start write the record again.
    GetNetCtrlSignal()->RearmBattleStartTransfer();
  }
  EXPECT_EQ(w.server(a).orders, 1);
}

TEST(DisconnectRecord, WithoutTheReArmTheSecondBattleWouldLeaveNoRecord) {
  StorageWorld w;
  const int a = w.add("Alice");
  SeatRoom(w, a, {{w.user(a).id(), "Alice"}, {0x0100000000000777ull, "Bob"}});
  RunBattleStart(w, a);
  RemoveRecord(w, a);
  RunBattleStart(w, a);
  EXPECT_FALSE(w.file(a, "DISCONNECTP.UMS"));  // what the re-arm mends
}

TEST(DisconnectRecord, ABattleLeftUnfinishedCountsAtTheNextStart) {
  StorageWorld w;
  const int a = w.add("Alice");
  SeatRoom(w, a, {{w.user(a).id(), "Alice"}, {0x0100000000000777ull, "Bob"}});
  RunBattleStart(w, a);
  // The process died here: nothing removed the record. A new context (a restarted game) starts.
  GetNetCtrlSignal()->RearmBattleStartTransfer();
  RunBattleStart(w, a);
  EXPECT_EQ(GetNetCtrlSignal()->DisconnectCountAtStart(), 1u);
  EXPECT_EQ(w.file(a, "DISCONNECTP.UMS"), U32(1));
}

TEST(DisconnectRecord, ASeatlessMemberNeverTouchesIt) {
  StorageWorld w;
  const int a = w.add("Alice");
  w.putFile(a, "DISCONNECTP.UMS", U32(3));  // left by an earlier battle of its own
  // Alice hosts without a seat; members 1 and 2 fight.
  SeatRoom(w, a, {{w.user(a).id(), "Alice"}, {0x0100000000000777ull, "Bob"}, {0x0100000000000778ull, "Cy"}},
           1, 2);
  ASSERT_EQ(GetNetCtrl()->GetBattleRole(), NETCTRL_BTLROLE_SPECTATOR);
  RunBattleStart(w, a);
  w.enter(a);
  EXPECT_EQ(GetNetCtrlSignal()->WriteDisconnectRecord(0), 1);
  for (int f = 0; f < 10; ++f) w.frame();
  EXPECT_EQ(w.file(a, "DISCONNECTP.UMS"), U32(3));
  w.enter(a);
  EXPECT_FALSE(GetOnlineObjects()->taskThreadManager);  // no transfer was ever handed over
}

}  // namespace
}  // namespace player_card_test
