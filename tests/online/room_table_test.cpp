// The check of a member table from the host: each hostile table is named by the check it fails;
// a guest keeps nothing of a room state or a joined room that fails, and leaves with error 7.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "room_fixture.h"

namespace room_table_test {

using namespace room_fixture;
using C = NetRoomTableCheck;

// One hostile change to the valid guest table, paired with the check that must report it; a row
// may change the session word, the member table or the sender id, which is why all three are
// passed by reference.
struct TableCase {
  const char* name;
  void (*mutate)(NetSessionWord& word, NetMsgMemberTable& t, uint64_t& sender);
  C expected;
};

// GuestTable: 0 the host (side 0), 1 the local user (side 1), 2 seatless; the sender is member 0.
const TableCase kHostileTables[] = {
    {"no host", [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { t.status[0].flags = kNetPeerBattler; },
     C::kNoHost},
    {"two hosts", [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { t.status[2].flags |= kNetPeerHost; },
     C::kTwoHosts},
    {"host record not the sender",
     [](NetSessionWord&, NetMsgMemberTable&, uint64_t& sender) { sender = Id(2); }, C::kHostNotSender},
    {"host flag on another member",
     [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) {
       // Member 0 loses the host flag and member 2 gains it, so there is still exactly one host
       // and the host-count checks pass; the table then fails only because that host is not the
       // sender Id(0).
       t.status[0].flags = kNetPeerGuest | kNetPeerBattler;
       t.status[2].flags |= kNetPeerHost;
     },
     C::kHostNotSender},
    {"two battlers on side 1",
     [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) {
       // Member 2 joins side 1, where member 1 already fights; the next row adds the battler flag
       // without the side flag, which puts the second battler on side 0 instead.
       t.status[2].flags |= kNetPeerBattler | kNetPeerSide1;
     },
     C::kTwoBattlersOnSide},
    {"two battlers on side 0",
     [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { t.status[2].flags |= kNetPeerBattler; },
     C::kTwoBattlersOnSide},
    {"no local user", [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { t.pub[1].userId = Id(9); },
     C::kNoLocalUser},
    {"local user as a free record",
     [](NetSessionWord& w, NetMsgMemberTable& t, uint64_t&) {
       // Clearing member 1's flags frees its record while its user id stays; the count drops to 2
       // so the count check still passes, which shows a free record does not count as the local
       // user.
       t.status[1].flags = 0;
       w.memberCount = 2;
     },
     C::kNoLocalUser},
    {"the local user made host",
     [](NetSessionWord&, NetMsgMemberTable& t, uint64_t& sender) {
       // The host flag moves to member 1 and the sender becomes Id(1), so the host and sender
       // checks pass and only the local user being host is left to fail.
       t.status[0].flags = kNetPeerGuest | kNetPeerBattler;
       t.status[1].flags |= kNetPeerHost;
       sender = Id(1);
     },
     C::kLocalIsHost},
    {"count 7", [](NetSessionWord& w, NetMsgMemberTable&, uint64_t&) { w.memberCount = 7; },
     C::kTooManyMembers},
    {"count 255", [](NetSessionWord& w, NetMsgMemberTable&, uint64_t&) { w.memberCount = 255; },
     C::kTooManyMembers},
    {"count above the records", [](NetSessionWord& w, NetMsgMemberTable&, uint64_t&) { w.memberCount = 4; },
     C::kCountMismatch},
    {"count below the records", [](NetSessionWord& w, NetMsgMemberTable&, uint64_t&) { w.memberCount = 2; },
     C::kCountMismatch},
    {"duplicate user id", [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { t.pub[2].userId = Id(1); },
     C::kDuplicateUserId},
    {"duplicate of the host's id",
     [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { t.pub[2].userId = Id(0); }, C::kDuplicateUserId},
    {"zero user id", [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { t.pub[2].userId = 0; },
     C::kZeroUserId},
    {"unterminated name",
     [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { std::memset(t.pub[2].name, 'A', 32); },
     C::kNameUnterminated},
    {"unterminated name in a free record",
     [](NetSessionWord&, NetMsgMemberTable& t, uint64_t&) { std::memset(t.pub[5].name, 'A', 32); },
     C::kNameUnterminated},
};

// Each row first checks that the unchanged table passes, so a failure after the change comes from
// that row's change alone.
TEST(RoomTableCheck, EachHostileTableFailsItsCheck) {
  for (const TableCase& c : kHostileTables) {
    SCOPED_TRACE(c.name);
    NetSessionWord word;
    NetMsgMemberTable table = GuestTable(word);
    uint64_t sender = Id(0);
    // A null settings pointer is the room-state form of the check; Id(1) is the local user that
    // the table must contain.
    EXPECT_EQ(CheckRoomTable(nullptr, word, table, sender, Id(1)), C::kOk);
    c.mutate(word, table, sender);
    // The check names are compared, not the enum values, so a failing row prints readable names.
    EXPECT_STREQ(NetRoomTableCheckName(CheckRoomTable(nullptr, word, table, sender, Id(1))),
                 NetRoomTableCheckName(c.expected));
  }
}

TEST(RoomTableCheck, WhatATableMayHold) {
  NetSessionWord word;
  NetMsgMemberTable table = GuestTable(word);
  // Free records are not looked at beyond their names: any user id, any other bytes.
  table.pub[4].userId = Id(1);
  table.status[4].step = 9;
  // A name of 31 characters, and junk after its NUL.
  std::memset(table.pub[2].name, 'x', 31);
  // Writing 31 characters and a NUL in the last byte gives the longest name that still ends inside
  // the 32-byte field; the unterminated-name rows fill all 32 bytes.
  table.pub[2].name[31] = 0;
  table.pub[0].name[20] = 'q';
  EXPECT_EQ(CheckRoomTable(nullptr, word, table, Id(0), Id(1)), C::kOk);
  // One battler, or none, is a room waiting for a fighter.
  table.status[1].flags = kNetPeerGuest;
  // With member 1 no longer a battler, only the host fights.
  EXPECT_EQ(CheckRoomTable(nullptr, word, table, Id(0), Id(1)), C::kOk);
  table.status[0].flags = kNetPeerHost;
  // The host keeps only its host flag here, so nobody fights and the table still passes.
  EXPECT_EQ(CheckRoomTable(nullptr, word, table, Id(0), Id(1)), C::kOk);
}

// Settings are checked only when a pointer is passed; the rows sit on both sides of each accepted
// range.
TEST(RoomTableCheck, TheRoomSettingsOfAJoinAnswer) {
  struct Case {
    const char* name;
    void (*mutate)(NetRoomSettings&);
    C expected;
  };
  const Case cases[] = {
      {"valid", [](NetRoomSettings&) {}, C::kOk},
      {"two members", [](NetRoomSettings& r) { r.maxMembers = 2; }, C::kOk},
      {"private slots one below", [](NetRoomSettings& r) { r.privateSlots = 5; }, C::kOk},
      {"one round, time 0", [](NetRoomSettings& r) { r.rounds = 1, r.roundTime = 0; }, C::kOk},
      {"three rounds, time 4", [](NetRoomSettings& r) { r.rounds = 3, r.roundTime = 4; }, C::kOk},
      {"one member", [](NetRoomSettings& r) { r.maxMembers = 1, r.privateSlots = 0; }, C::kBadMaxMembers},
      {"seven members", [](NetRoomSettings& r) { r.maxMembers = 7; }, C::kBadMaxMembers},
      {"private slots at the maximum", [](NetRoomSettings& r) { r.privateSlots = 6; }, C::kBadPrivateSlots},
      {"no rounds", [](NetRoomSettings& r) { r.rounds = 0; }, C::kBadRounds},
      {"four rounds", [](NetRoomSettings& r) { r.rounds = 4; }, C::kBadRounds},
      {"round time 5", [](NetRoomSettings& r) { r.roundTime = 5; }, C::kBadRoundTime},
      {"version 255", [](NetRoomSettings& r) { r.protocolVersion = 255; }, C::kBadVersion},
      {"version 512", [](NetRoomSettings& r) { r.protocolVersion = 512; }, C::kBadVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetSessionWord word;
    const NetMsgMemberTable table = GuestTable(word);
    NetRoomSettings settings = ValidSettings();
    c.mutate(settings);
    // The table is the same valid one for every row, so the first result depends on the settings
    // alone.
    EXPECT_EQ(CheckRoomTable(&settings, word, table, Id(0), Id(1)), c.expected);
    // Room states carry no settings: nothing of them is checked there.
    EXPECT_EQ(CheckRoomTable(nullptr, word, table, Id(0), Id(1)), C::kOk);
  }
}

// A guest in a room; what arrives from the host.
class GuestTableTest : public RoomTest {
 protected:
  // Each test starts with the fixture's member joined as a guest.
  void SetUp() override {
    RoomTest::SetUp();
    Guest();
  }
};

TEST_F(GuestTableTest, AHostileRoomStateKeepsNothingAndTheGuestLeavesWithError7) {
  for (const TableCase& c : kHostileTables) {
    SCOPED_TRACE(c.name);
    // Each hostile table is sent both as a plain room state and as a room state with select data,
    // and must be refused in both forms.
    for (uint16_t type : {kNetMsgRoomState, kNetMsgRoomStateSelect}) {
      SCOPED_TRACE(type);
      // The session block is reset and the guest rejoined for each iteration, so a leave from the
      // previous iteration does not carry over; the leave and error counters are zeroed for the
      // same reason.
      ctrl->ResetSessionBlock();
      Guest();
      server->leaves = 0;
      server->errorCode = 0;
      // This snapshot of the room is compared after the message, to show that nothing of a refused
      // table was kept.
      const std::string before = RoomKey(session());
      // Sums every refusal counter, so a refusal is seen whichever counter it lands in.
      auto refused = [&] {
        uint32_t n = 0;
        for (uint32_t r : sig->refusedRoomTables) n += r;
        return n;
      };
      const uint32_t refusedBefore = refused();
      NetSessionWord word;
      NetMsgMemberTable table = GuestTable(word);
      uint64_t sender = Id(0);
      c.mutate(word, table, sender);
      // The wins value and the side-0 entry flag below would both change RoomKey if any part of
      // the table or word were applied.
      table.status[2].wins = 9;  // what an applied table would show
      word.sessionFlags |= kNetSessionSide0Entry;
      // The dispatch passes room states from the host's address only: a table naming another
      // sender is one whose host record is not the member at that address.
      if (sender != Id(0)) table.pub[0].userId = Id(7);
      if (type == kNetMsgRoomState)
        Receive(Addr(0), Msg(type, NetMsgRoomState{word, table}));
      else
        Receive(Addr(0), Msg(type, NetMsgRoomStateSelect{word, table, {}}));
      // One frame is enough for the dispatch to handle the message.
      Frame();
      EXPECT_EQ(RoomKey(session()), before);
      EXPECT_EQ(server->leaves, 1);
      EXPECT_EQ(server->errorCode, kNetErrorBadRoomTable);
      EXPECT_EQ(session().phase, kNetPhaseClosing);
      // Exactly one refusal: each message is counted once.
      EXPECT_EQ(refused(), refusedBefore + 1);
      // The next frame runs as any other: no second leave, the error stays for the screens.
      Frame();
      EXPECT_EQ(server->leaves, 1);
      EXPECT_EQ(server->errorCode, kNetErrorBadRoomTable);
      EXPECT_EQ(RoomKey(session()), before);
    }
  }
}

// Sends the same kind of message as the hostile rows but without a fault; it passes only if the
// wins value and the flag both take effect and the guest stays.
TEST_F(GuestTableTest, TheSameStateWithoutAFaultIsApplied) {
  // The hostile rows keep nothing because of their fault, not because of the message.
  NetSessionWord word;
  NetMsgMemberTable table = GuestTable(word);
  table.status[2].wins = 9;
  word.sessionFlags |= kNetSessionSide0Entry;
  Receive(Addr(0), Msg(kNetMsgRoomState, NetMsgRoomState{word, table}));
  Frame();
  EXPECT_EQ(peer(2).status.wins, 9);
  EXPECT_EQ(session().word.sessionFlags & kNetSessionSide0Entry, kNetSessionSide0Entry);
  EXPECT_EQ(server->leaves, 0);
  EXPECT_EQ(server->errorCode, 0u);
}

// OnSessionJoined checks the joined room in the connect block, both its settings and its member
// table, before it takes the room.
TEST_F(GuestTableTest, AJoinedRoomWithBadSettingsOrTableIsNotTakenAndTheGuestLeaves) {
  struct Case {
    const char* name;
    void (*mutate)(GAME_ConnectBlock&);
    bool taken;
  };
  const Case cases[] = {
      {"valid", [](GAME_ConnectBlock&) {}, true},
      {"round time 9", [](GAME_ConnectBlock& c) { c.room.roundTime = 9; }, false},
      {"version 1", [](GAME_ConnectBlock& c) { c.room.protocolVersion = 1; }, false},
      {"count not matching", [](GAME_ConnectBlock& c) { c.word.memberCount = 5; }, false},
      {"kept from another sender", [](GAME_ConnectBlock& c) { c.host = Addr(2); }, false},
      {"no local user", [](GAME_ConnectBlock& c) { c.pub[1].userId ^= 0x40; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrl->ResetSessionBlock();
    Guest();  // a valid block in the connect block
    // This second reset clears what the valid join set up, so OnSessionJoined starts from no local
    // member and no host, while the connect block keeps its valid data for the row to change.
    ctrl->ResetSessionBlock();
    server->leaves = 0;
    server->errorCode = 0;
    c.mutate(server->connect);
    ctrl->OnSessionJoined();
    // The local member and the host are either both set or both unset, depending on whether the
    // room was taken.
    EXPECT_EQ(session().local != nullptr, c.taken);
    EXPECT_EQ(session().host != nullptr, c.taken);
    EXPECT_EQ(server->leaves, c.taken ? 0 : 1);
    EXPECT_EQ(server->errorCode, c.taken ? 0u : kNetErrorBadRoomTable);
    if (c.taken) {
      // A room that is taken records its host at the address from the connect block, Addr(0).
      EXPECT_TRUE(SameNetAddress(session().host->address, Addr(0)));
    }
  }
}

}  // namespace room_table_test
