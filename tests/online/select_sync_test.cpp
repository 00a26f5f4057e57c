// Character and stage select: the host's decide-once handlers (its own choices through the
// loopback), the setups with their resend slots and seeds, the guests' setups and answers, and
// what the host and a guest refuse: a side beyond the two records, a choice for a side the sender
// does not hold, the stage outside stage select, choices outside the loaded lists.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "online/match_steps.h"
#include "online/qz_application.h"
#include "online/select_sync.h"
#include "platform/clock.h"
#include "room_fixture.h"

namespace select_sync_test {

using namespace room_fixture;

// Builds a byte string from the raw bytes of the settings and select blocks followed by seed3 in
// decimal, so two battle blocks compare equal under this key only when all three match; the tests
// use it to check that a refused message changed nothing.
std::string BattleKey(const NetBattleData& b) {
  std::string k(reinterpret_cast<const char*>(&b.settings), sizeof b.settings);
  k.append(reinterpret_cast<const char*>(&b.select), sizeof b.select);
  return k + std::to_string(b.seed3);
}

// The message waiting in a resend slot.
std::vector<uint8_t> SlotMessage(const NetSendQueue& q, int slot) {
  // The slot's buffer starts with its own length as a little-endian 16-bit word: bytes 0x10, 0x00
  // give a 16-byte message, header included.
  const uint8_t* m = q.slots[static_cast<size_t>(slot)].buffer.get();
  return std::vector<uint8_t>(m, m + (m[0] | m[1] << 8));
}

// Member 0 hosts and fights on side 0, member 1 fights on side 1, member 2 watches; the room is
// in character select.
class HostSelect : public RoomTest {
 protected:
  // The fixture is named by index: Join must return the member index the test later passes to
  // peer() and Addr(). If it does not, the assertion stops SetUp before any test runs.
  void SetUp() override {
    RoomTest::SetUp();
    Host();
    ASSERT_EQ(Join(1), 1);
    ASSERT_EQ(Join(2), 2);
    NetSession& s = session();
    // The session's two battler pointers decide whose choices count for side 0 and side 1; the
    // refusal tests rely on member 1 holding only side 1 and member 2 holding neither.
    s.battler[0] = &peer(0);
    s.battler[1] = &peer(1);
    peer(0).status.flags = kNetPeerHost | kNetPeerBattler;
    peer(1).status.flags = kNetPeerGuest | kNetPeerBattler | kNetPeerSide1;
    // Step 2 is character select for all three members; the tests that need stage select set the
    // host's step to 3.
    for (int i = 0; i < 3; ++i) peer(i).status.step = 2;
    // Frame and TakeSent clear the join traffic and the raised room state, so each test starts
    // with nothing sent and nothing raised.
    Frame();  // the first frame notes the names (a room state change)
    TakeSent();
  }
  NetMsgVerdict Deliver(const NetAddress& from, const std::vector<uint8_t>& message) {
    // Passes the fixture's frame counter, so the dispatcher sees the same frame the signal block
    // reports.
    return ctrl->dispatcher.Dispatch(message, from, session(), sig->frameCounter);
  }
  // The local member's decision as its slot sends it, back through the loopback.
  NetMsgVerdict Loop() { return Deliver(kLoopback, SlotMessage(*queue, kNetHostSlot)); }
  // Reads only the room-state-changed bit of the first signal word; a later Frame is expected to
  // clear it, which is why the tests call Frame before the delivery they check.
  bool Raised() const { return (sig->signal[0] & kNetSig0RoomStateChanged) != 0; }
  std::vector<uint16_t> SentTypes() {
    std::vector<uint16_t> t;
    // Draining through TakeSent means each call reports only what was sent since the previous
    // call.
    for (const Sent& s : TakeSent()) t.push_back(s.type());
    return t;
  }
};

TEST_F(HostSelect, TheHostsOwnDecisionIsTakenThroughTheLoopbackAndItsAnswerStopsTheSlot) {
  // The call returns 1 and arms the host slot instead of sending at once; the decision reaches the
  // host's own handler only when Loop replays the slot message from the loopback address.
  EXPECT_EQ(ctrl->SendSelectDecide(0, 7), 1);
  ASSERT_NE(queue->slots[kNetHostSlot].period, 0);
  EXPECT_TRUE(SentTypes().empty());  // the slot sends it
  EXPECT_EQ(Loop(), NetMsgVerdict::kAccepted);
  EXPECT_EQ(ctrl->battle.select[0].characterDecided, 1);
  EXPECT_EQ(ctrl->battle.select[0].character, 7);
  // The decision is answered with exactly one select state, addressed locally, and delivering that
  // answer back is what disarms the host slot (period 0).
  const std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), kNetMsgSelectState);
  EXPECT_TRUE(IsLocalNetAddress(sent[0].to));
  EXPECT_EQ(Deliver(sent[0].to, sent[0].message), NetMsgVerdict::kAccepted);
  EXPECT_EQ(queue->slots[kNetHostSlot].period, 0);
}

// A cursor moves a choice only until it is decided; afterwards it changes nothing and raises no
// room state.
TEST_F(HostSelect, ACursorAfterTheDecisionChangesNothing) {
  struct Row {
    const char* what;
    std::vector<uint8_t> decide, cursor;
  };
  // Each row pairs a decision with a cursor for side 1 that differs from it, so a cursor applied
  // after the decision would show up as a changed key.
  const Row rows[] = {
      {"character", Msg(kNetMsgSelectDecide, NetMsgSelectDecide{1, 4, 0, 0, 0, 0}),
       Msg(kNetMsgSelectCursor, NetMsgSelectCursor{1, 9, 1, 0})},
      {"colour", Msg(kNetMsgColorDecide, NetMsgSideValue{1, 1}), Msg(kNetMsgColorCursor, NetMsgSideValue{1, 2})},
      {"style", Msg(kNetMsgStyleDecide, NetMsgSideValue{1, 1}), Msg(kNetMsgStyleCursor, NetMsgStyleCursor{1, 2, 1, 0})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Resetting the battle block gives each row a fresh, undecided start regardless of what the
    // previous row decided.
    ctrl->battle.Reset();
    Frame();
    EXPECT_EQ(Deliver(Addr(1), r.cursor), NetMsgVerdict::kAccepted);
    EXPECT_TRUE(Raised());
    const std::string moved = BattleKey(ctrl->battle);
    // The first cursor must move something away from a default block, or the later equality check
    // would prove nothing.
    EXPECT_NE(moved, BattleKey(NetBattleData()));
    Frame();
    EXPECT_EQ(Deliver(Addr(1), r.decide), NetMsgVerdict::kAccepted);
    const std::string decided = BattleKey(ctrl->battle);
    // Frame clears the raised bit, so Raised afterwards can only come from the post-decision
    // cursor.
    Frame();
    EXPECT_EQ(Deliver(Addr(1), r.cursor), NetMsgVerdict::kAccepted);
    EXPECT_EQ(BattleKey(ctrl->battle), decided);
    EXPECT_FALSE(Raised());
  }
}

TEST_F(HostSelect, TheSecondStyleDecisionSendsTheStageSetupInsteadOfARoomState) {
  // Member 3 joined during the last battle, per the trailing comment; it is given step 2 like the
  // others so that only its late joining can keep it out of the stage setup.
  ASSERT_EQ(Join(3, false, false, true), 3);  // joined during the last battle
  peer(3).status.step = 2;
  Frame();
  TakeSent();
  // The host's style decision is the first of the two; it is answered with a style state, raises
  // the room state and arms no slot.
  ctrl->SendStyleDecide(0, 1);
  EXPECT_EQ(Loop(), NetMsgVerdict::kAccepted);
  EXPECT_TRUE(Raised());
  EXPECT_EQ(SentTypes(), (std::vector<uint16_t>{kNetMsgStyleState}));
  for (int i = 0; i < kNetMaxPeers; ++i) EXPECT_EQ(queue->slots[i].period, 0) << i;
  Frame();
  // The second style decision, from side 1, completes both sides, so instead of raising a room
  // state it arms the stage setup in a slot for every guest present at the start.
  EXPECT_EQ(Deliver(Addr(1), Msg(kNetMsgStyleDecide, NetMsgSideValue{1, 2})), NetMsgVerdict::kAccepted);
  EXPECT_FALSE(Raised());
  EXPECT_EQ(SentTypes(), (std::vector<uint16_t>{kNetMsgStyleState}));
  // The stage setup to the guests that fought or watched the start; the late watcher is left out.
  for (int i : {1, 2}) {
    ASSERT_NE(queue->slots[i].period, 0) << i;
    EXPECT_EQ(NetMsgTypeOf(SlotMessage(*queue, i)), kNetMsgSetupStage);
  }
  EXPECT_EQ(queue->slots[3].period, 0);
  EXPECT_EQ(queue->slots[0].period, 0);
  // And so is the battle setup.
  peer(0).status.step = 3;
  ctrl->SendStageDecide(5);
  EXPECT_EQ(Loop(), NetMsgVerdict::kAccepted);
  EXPECT_EQ(ctrl->battle.settings.stageDecided, 1);
  EXPECT_EQ(ctrl->battle.settings.stage, 5);
  // The stage decision replaces the stage setup in slots 1 and 2 with the battle setup, again
  // leaving out member 3, and answers with stage settings.
  for (int i : {1, 2}) EXPECT_EQ(NetMsgTypeOf(SlotMessage(*queue, i)), kNetMsgSetupBattle) << i;
  EXPECT_EQ(queue->slots[3].period, 0);
  EXPECT_EQ(SentTypes(), (std::vector<uint16_t>{kNetMsgStageSettings}));
}

// A repeat of a decision (its slot repeats it until the answer arrives) is dropped unanswered.
TEST_F(HostSelect, ARepeatedDecisionIsDroppedWithoutAnAnswer) {
  EXPECT_EQ(Deliver(Addr(1), Msg(kNetMsgColorDecide, NetMsgSideValue{1, 2})), NetMsgVerdict::kAccepted);
  EXPECT_EQ(SentTypes(), (std::vector<uint16_t>{kNetMsgColorState}));
  const std::string decided = BattleKey(ctrl->battle);
  // The second colour decision carries 1 rather than 2, so the test can tell a dropped repeat from
  // one that was applied.
  EXPECT_EQ(Deliver(Addr(1), Msg(kNetMsgColorDecide, NetMsgSideValue{1, 1})), NetMsgVerdict::kAccepted);
  EXPECT_TRUE(SentTypes().empty());
  EXPECT_EQ(BattleKey(ctrl->battle), decided);
  EXPECT_EQ(ctrl->battle.select[1].colour, 2);
}

// The side byte, the sender and the host's step: every row leaves the battle block as it was.
TEST_F(HostSelect, ChoicesFromTheWrongSideSenderOrStepAreRefused) {
  struct Row {
    const char* what;
    NetAddress from;
    uint16_t hostStep;
    std::vector<uint8_t> message;
    NetMsgVerdict verdict;
  };
  std::vector<uint8_t> side255 = Msg(kNetMsgSelectDecide, NetMsgSelectDecide{1, 4, 0, 0, 0, 0});
  // Byte 4 is the first payload byte after the 4-byte header, the side; 255 is outside the two
  // select records and is refused as a bad side.
  side255[4] = 255;
  std::vector<uint8_t> styleSide2 = Msg(kNetMsgStyleCursor, NetMsgStyleCursor{1, 2, 0, 0});
  // A side of 2 is likewise one past the two records; the cursor's own fields are otherwise valid.
  styleSide2[4] = 2;
  // Id(9) is not a joined member, so its cursor is refused as coming from the wrong sender even
  // though the side is valid.
  const NetAddress stranger{Id(9), kNetChannel, 0};
  const Row rows[] = {
      {"side 255", Addr(1), 2, side255, NetMsgVerdict::kBadSide},
      {"style cursor of side 2", Addr(1), 2, styleSide2, NetMsgVerdict::kBadSide},
      {"the side-1 battler deciding side 0", Addr(1), 2,
       Msg(kNetMsgSelectDecide, NetMsgSelectDecide{0, 4, 0, 0, 0, 0}), NetMsgVerdict::kWrongSender},
      {"a watcher deciding side 1", Addr(2), 2, Msg(kNetMsgColorDecide, NetMsgSideValue{1, 2}),
       NetMsgVerdict::kWrongSender},
      {"a watcher's name for side 1", Addr(2), 2, Msg(kNetMsgSelectName, NetMsgSelectName{1, {}, {}, {}}),
       NetMsgVerdict::kWrongSender},
      {"a stranger's cursor", stranger, 2, Msg(kNetMsgSelectCursor, NetMsgSelectCursor{1, 3, 0, 0}),
       NetMsgVerdict::kWrongSender},
      {"a decision in stage select", Addr(1), 3, Msg(kNetMsgStyleDecide, NetMsgSideValue{1, 2}),
       NetMsgVerdict::kWrongState},
      {"a decision in the room", Addr(1), 1, Msg(kNetMsgSelectDecide, NetMsgSelectDecide{1, 4, 0, 0, 0, 0}),
       NetMsgVerdict::kWrongState},
      {"the stage from the side-1 battler", Addr(1), 3, Msg(kNetMsgStageDecide, NetMsgWordValue{3}),
       NetMsgVerdict::kWrongSender},
      {"the stage from a watcher", Addr(2), 3, Msg(kNetMsgStageCursor, NetMsgWordValue{3}),
       NetMsgVerdict::kWrongSender},
      {"the host's stage in character select", kLoopback, 2, Msg(kNetMsgStageDecide, NetMsgWordValue{3}),
       NetMsgVerdict::kWrongState},
      {"the host's extended stage in battle preparation", kLoopback, 4,
       Msg(kNetMsgStageDecideEx, NetMsgStageEx{3, 1}), NetMsgVerdict::kWrongState},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The host's step is set for every row because the rows cover steps 1 (the room), 2 (character
    // select), 3 (stage select) and 4 (battle preparation), and each verdict depends on it.
    peer(0).status.step = r.hostStep;
    const std::string before = BattleKey(ctrl->battle);
    EXPECT_EQ(Deliver(r.from, r.message), r.verdict);
    // Every refusal must leave the battle block unchanged, send nothing and arm no resend slot,
    // whatever verdict it gives.
    EXPECT_EQ(BattleKey(ctrl->battle), before);
    EXPECT_TRUE(SentTypes().empty());
    for (int i = 0; i < kNetMaxPeers; ++i) EXPECT_EQ(queue->slots[i].period, 0) << i;
  }
}

// The host checks the battlers' choices against the lists as well: nothing outside them is kept.
TEST_F(HostSelect, ChoicesOutsideTheListsAreNotKept) {
  // These seams stand in for the loaded lists: characters 0 to 19, colours 0 to 7, styles 0 to 2
  // and stages 0 to 9 are valid; each delivery below uses the first value past its bound.
  GetOnlineSeams().validChoice = [](int character, int colour, int style) {
    return character < 20 && colour < 8 && style < 3;
  };
  GetOnlineSeams().validStage = [](int stage) { return stage < 10; };
  const std::string before = BattleKey(ctrl->battle);
  Deliver(Addr(1), Msg(kNetMsgSelectDecide, NetMsgSelectDecide{1, 20, 0, 0, 0, 0}));
  Deliver(Addr(1), Msg(kNetMsgColorCursor, NetMsgSideValue{1, 8}));
  Deliver(Addr(1), Msg(kNetMsgStyleDecide, NetMsgSideValue{1, 3}));
  peer(0).status.step = 3;
  // The host's own stage 10 goes through the same check via the loopback, so even the host's
  // decision is not kept.
  ctrl->SendStageDecide(10);
  Loop();
  EXPECT_EQ(BattleKey(ctrl->battle), before);
  EXPECT_TRUE(SentTypes().empty());
  EXPECT_EQ(queue->slots[1].period, 0);  // no battle setup
}

TEST_F(HostSelect, TheSelectSetupDrawsThreeSeedsMixedWithTheTimerAndRepeatsUntilAcknowledged) {
  vt::platform::FakeClock clock;
  vt::platform::SetClock(&clock);
  // 123456789000 ns is 123456.789 ms; the timer truncates it to 123456, the value every seed is
  // XORed with.
  clock.AdvanceNs(123456789000ull);
  ctrl->battle.settings.stageDecided = 1;
  ctrl->battle.settings.stage = 6;
  ctrl->battle.settings.stageExtra = 2;
  // A copy of generator 0 taken before the broadcast replays the three draws the setup makes, in
  // the order seed1, seed2, seed3.
  std::mt19937 copy = (*GetMt19937())[0];
  const uint32_t ms = static_cast<uint32_t>(QZWin_HQTimer().Milliseconds());
  ASSERT_EQ(ms, 123456u);
  ASSERT_EQ(ctrl->BroadcastSelectSetup(), 1);
  // The clock is restored right after the broadcast so that the fake clock does not outlive the
  // test.
  vt::platform::SetClock(nullptr);
  EXPECT_EQ(ctrl->battle.settings.seed1, static_cast<uint32_t>(copy()) ^ ms);
  EXPECT_EQ(ctrl->battle.settings.seed2, static_cast<uint32_t>(copy()) ^ ms);
  EXPECT_EQ(ctrl->battle.seed3, static_cast<uint32_t>(copy()) ^ ms);
  // The stage fields were set to non-zero values beforehand; since they are unsigned, a sum of 0
  // shows the select setup cleared all three.
  EXPECT_EQ(ctrl->battle.settings.stageDecided + ctrl->battle.settings.stage + ctrl->battle.settings.stageExtra, 0);
  EXPECT_EQ(sig->selectSetupSeen, 1);
  NetMessage m;
  ASSERT_EQ(DecodeNetMessage(SlotMessage(*queue, 1), m), NetMsgVerdict::kAccepted);
  EXPECT_EQ(std::get<NetMsgSetupSelect>(m.body).settings.seed1, ctrl->battle.settings.seed1);
  EXPECT_EQ(std::get<NetMsgSetupSelect>(m.body).seed3, ctrl->battle.seed3);
  // Lost setups go out again every 10 frames, to each guest until it answers.
  std::vector<int> sendFrames;
  // Thirty-one ticks cover frames 0 to 30: the slot sends on the first tick and then every 10
  // ticks, giving four sends to member 1.
  for (int f = 0; f < 31; ++f) {
    TickResendSlots();
    for (const Sent& s : TakeSent())
      if (SameNetAddress(s.to, Addr(1))) sendFrames.push_back(f);
  }
  EXPECT_EQ(sendFrames, (std::vector<int>{0, 10, 20, 30}));
  // An acknowledgement naming step 2 from member 1 disarms only member 1's slot; member 2 has not
  // answered, so its slot keeps repeating.
  ctrl->dispatcher.Dispatch(Msg(kNetMsgSetupAck, NetMsgWordValue{2}), Addr(1), session(), 0);
  EXPECT_EQ(peer(1).status.step, 2);
  EXPECT_EQ(queue->slots[1].period, 0);
  EXPECT_NE(queue->slots[2].period, 0);
}

TEST_F(HostSelect, OnlyTheHostBroadcastsSetups) {
  // With the host flag cleared, all three broadcasts return 0 and arm no slot.
  peer(0).status.flags = kNetPeerGuest;
  EXPECT_EQ(ctrl->BroadcastSelectSetup(), 0);
  EXPECT_EQ(ctrl->BroadcastStageSetup(), 0);
  EXPECT_EQ(ctrl->BroadcastBattleSetup(), 0);
  for (int i = 0; i < kNetMaxPeers; ++i) EXPECT_EQ(queue->slots[i].period, 0);
}

// ---- A guest ----

class GuestSelect : public RoomTest {
 protected:
  void SetUp() override {
    RoomTest::SetUp();
    Guest();
    // Same bounds as the host test: the guest checks what the host sends against these seams
    // before keeping any of it.
    GetOnlineSeams().validChoice = [](int character, int colour, int style) {
      return character < 20 && colour < 8 && style < 3;
    };
    GetOnlineSeams().validStage = [](int stage) { return stage < 10; };
  }
  NetMsgVerdict Deliver(const std::vector<uint8_t>& message) {
    // Every delivery comes from Addr(0), the host, the only sender whose setups and answers a
    // guest accepts.
    return ctrl->dispatcher.Dispatch(message, Addr(0), session(), sig->frameCounter);
  }
  static NetSelectRecord Record(int character, int colour, int style) {
    NetSelectRecord r;
    r.character = static_cast<uint8_t>(character);
    r.colour = static_cast<uint8_t>(colour);
    r.style = static_cast<uint8_t>(style);
    return r;
  }
  // The stage is marked decided and seed1 is non-zero so the setups carry settings that differ
  // from a default block.
  static NetBattleSettings Stage(int stage) {
    NetBattleSettings s;
    s.stage = static_cast<uint16_t>(stage);
    s.stageDecided = 1;
    s.seed1 = 77;
    return s;
  }
};

TEST_F(GuestSelect, SetupsAskForTheirStepAndAreAnsweredToTheHost) {
  NetSessionWord word;
  const NetMsgMemberTable table = GuestTable(word);
  struct Row {
    std::vector<uint8_t> setup;
    uint8_t step;
  };
  // Each setup carries the step it asks for: select setup 2, stage setup 3, battle setup 4, and a
  // bare step setup whatever word it holds, here 3.
  const Row rows[] = {
      {Msg(kNetMsgSetupSelect, NetMsgSetupSelect{word, table, Stage(0), 5, {}}), 2},
      {Msg(kNetMsgSetupStage, NetMsgRoomStateSelect{word, table, {Record(3, 1, 0), Record(5, 2, 1)}}), 3},
      {Msg(kNetMsgSetupBattle,
           NetMsgRoomStateBattle{word, table, Stage(4), 9, {Record(3, 1, 0), Record(5, 2, 1)}, {}}),
       4},
      {Msg(kNetMsgSetupStep, NetMsgWordValue{3}), 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(NetMsgTypeOf(r.setup)));
    TakeSent();
    EXPECT_EQ(Deliver(r.setup), NetMsgVerdict::kAccepted);
    // The setup records only a step request; the member's step changes when SyncStep is called,
    // and the acknowledgement goes out first.
    EXPECT_EQ(peer(1).stepRequest, r.step);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), kNetMsgSetupAck);
    EXPECT_TRUE(SameNetAddress(sent[0].to, Addr(0)));
    // Byte 4, the first payload byte, of the acknowledgement repeats the requested step so the
    // host can match it to its setup.
    EXPECT_EQ(sent[0].message[4], r.step);
    EXPECT_EQ(ctrl->SyncStep(r.step), 1);
    EXPECT_EQ(peer(1).status.step, r.step);
  }
  // The battle setup is the last row that carries battle data, so its stage 4, seed 9 and side-1
  // character 5 are what remain.
  EXPECT_EQ(ctrl->battle.settings.stage, 4);
  EXPECT_EQ(ctrl->battle.seed3, 9u);
  EXPECT_EQ(ctrl->battle.select[1].character, 5);
  EXPECT_EQ(server->leaves, 0);
}

// What the host sends is checked against the loaded lists before anything of it is kept; a
// choice outside them makes the guest leave with its error code.
TEST_F(GuestSelect, AChoiceOutsideTheListsMakesTheGuestLeave) {
  NetSessionWord word;
  const NetMsgMemberTable table = GuestTable(word);
  const NetSelectRecord good = Record(3, 1, 0);
  struct Row {
    const char* what;
    std::vector<uint8_t> message;
  };
  const Row rows[] = {
      {"select setup, stage 10", Msg(kNetMsgSetupSelect, NetMsgSetupSelect{word, table, Stage(10), 5, {}})},
      {"stage setup, character 20", Msg(kNetMsgSetupStage, NetMsgRoomStateSelect{word, table, {good, Record(20, 0, 0)}})},
      {"battle setup, stage 200", Msg(kNetMsgSetupBattle, NetMsgRoomStateBattle{word, table, Stage(200), 9, {good, good}, {}})},
      {"battle setup, colour 8", Msg(kNetMsgSetupBattle, NetMsgRoomStateBattle{word, table, Stage(1), 9, {Record(1, 8, 0), good}, {}})},
      {"select state, style 3", Msg(kNetMsgSelectState, NetMsgSelectState{{good, Record(2, 2, 3)}, 1, {}})},
      {"colour state, character 255", Msg(kNetMsgColorState, NetMsgSelectState{{Record(255, 0, 0), good}, 1, {}})},
      {"style state, colour 9", Msg(kNetMsgStyleState, NetMsgSelectState{{good, Record(1, 9, 1)}, 1, {}})},
      {"stage settings, stage 10", Msg(kNetMsgStageSettings, NetMsgStageSettings{Stage(10), 3})},
      {"extended stage settings, stage 11", Msg(kNetMsgStageSettingsEx, NetMsgStageSettings{Stage(11), 3})},
      {"room state in select, character 21", Msg(kNetMsgRoomStateSelect, NetMsgRoomStateSelect{word, table, {Record(21, 0, 0), good}})},
      {"room state in battle, stage 12", Msg(kNetMsgRoomStateRunning, NetMsgRoomStateBattle{word, table, Stage(12), 9, {good, good}, {}})},
  };
  int leaves = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Room states count at the steps they belong to.
    peer(1).status.step = NetMsgTypeOf(r.message) == kNetMsgRoomStateRunning ? 7 : 1;
    server->errorCode = 0;
    const std::string before = BattleKey(ctrl->battle);
    // The step request is captured so the test can show that a refused setup asks for no step.
    const uint8_t request = peer(1).stepRequest;
    TakeSent();
    EXPECT_EQ(Deliver(r.message), NetMsgVerdict::kAccepted);
    EXPECT_EQ(server->leaves, ++leaves);
    EXPECT_EQ(server->errorCode, kNetErrorBadChoice);
    EXPECT_EQ(BattleKey(ctrl->battle), before);
    EXPECT_EQ(peer(1).stepRequest, request);
    // A refused setup sends no acknowledgement, so the host's slot keeps resending it.
    EXPECT_TRUE(TakeSent().empty());  // no acknowledgement
    // Leaving changes the session phase; setting it back to connected lets the next row be handled
    // as if the guest were still in the room.
    session().phase = kNetPhaseConnected;
  }
  // Within the lists everything is taken.
  EXPECT_EQ(Deliver(Msg(kNetMsgSelectState, NetMsgSelectState{{good, Record(19, 7, 2)}, 1, {}})),
            NetMsgVerdict::kAccepted);
  EXPECT_EQ(ctrl->battle.select[1].character, 19);
  EXPECT_EQ(server->leaves, leaves);
}

TEST_F(GuestSelect, AnswersStopTheDecisionsSlotAndAreTakenOnlyFromTheHost) {
  // A guest's decision arms the host slot, which keeps resending until an answer arrives from the
  // host.
  ctrl->SendColorDecide(1, 2);
  ASSERT_NE(queue->slots[kNetHostSlot].period, 0);
  const std::vector<uint8_t> answer = Msg(kNetMsgColorState, NetMsgSelectState{{Record(3, 1, 0), Record(4, 2, 0)}, 1, {}});
  const std::string before = BattleKey(ctrl->battle);
  // The same answer from member 2 is refused as wrong sender, and neither the battle block nor the
  // slot changes.
  EXPECT_EQ(ctrl->dispatcher.Dispatch(answer, Addr(2), session(), 0), NetMsgVerdict::kWrongSender);
  EXPECT_EQ(BattleKey(ctrl->battle), before);
  EXPECT_NE(queue->slots[kNetHostSlot].period, 0);
  EXPECT_EQ(Deliver(answer), NetMsgVerdict::kAccepted);
  EXPECT_EQ(queue->slots[kNetHostSlot].period, 0);
  // The answer replaces both select records, the other side's included, not just the side that
  // decided.
  EXPECT_EQ(ctrl->battle.select[1].colour, 2);
  EXPECT_EQ(ctrl->battle.select[0].character, 3);
}

// The senders' bytes: cursors posted once, decisions through slot 6, the stage as a u16 of its
// low byte.
TEST_F(GuestSelect, SendersWriteTheirArgumentsWhereTheHostReadsThem) {
  struct Row {
    const char* what;
    // The captureless lambdas in the rows convert to this plain function pointer.
    int (*send)(NetCtrl&);
    uint16_t type;
    std::vector<uint8_t> payload;
    bool slot;
  };
  const Row rows[] = {
      {"select cursor", [](NetCtrl& c) { return c.SendSelectCursor(1, 9); }, kNetMsgSelectCursor, {1, 9, 0, 0}, false},
      {"select decide", [](NetCtrl& c) { return c.SendSelectDecide(1, 9); }, kNetMsgSelectDecide, {1, 9, 0, 0, 0, 0}, true},
      {"colour cursor", [](NetCtrl& c) { return c.SendColorCursor(1, 4); }, kNetMsgColorCursor, {1, 4}, false},
      {"colour decide", [](NetCtrl& c) { return c.SendColorDecide(1, 4); }, kNetMsgColorDecide, {1, 4}, true},
      {"style cursor", [](NetCtrl& c) { return c.SendStyleCursor(1, 1, 2); }, kNetMsgStyleCursor, {1, 2, 1, 0}, false},
      {"style decide", [](NetCtrl& c) { return c.SendStyleDecide(1, 2); }, kNetMsgStyleDecide, {1, 2}, true},
      {"stage cursor", [](NetCtrl& c) { return c.SendStageCursor(0x1FF); }, kNetMsgStageCursor, {0xFF, 0}, false},
      {"stage decide", [](NetCtrl& c) { return c.SendStageDecide(3); }, kNetMsgStageDecide, {3, 0}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Disarming first means a slot found armed afterwards was armed by this row's call, not by an
    // earlier decision.
    DisarmResendSlot(kNetHostSlot);
    TakeSent();
    EXPECT_EQ(r.send(*ctrl), 1);
    std::vector<uint8_t> message;
    // Decisions are checked in the host slot aimed at Addr(0); cursors are checked as exactly one
    // immediate send to Addr(0).
    if (r.slot) {
      ASSERT_NE(queue->slots[kNetHostSlot].period, 0);
      EXPECT_TRUE(SameNetAddress(queue->slots[kNetHostSlot].address, Addr(0)));
      message = SlotMessage(*queue, kNetHostSlot);
    } else {
      const std::vector<Sent> sent = TakeSent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_TRUE(SameNetAddress(sent[0].to, Addr(0)));
      message = sent[0].message;
    }
    EXPECT_EQ(NetMsgTypeOf(message), r.type);
    EXPECT_EQ(std::vector<uint8_t>(message.begin() + 4, message.end()), r.payload);
  }
  // With no host in the session both kinds of sender return 0 and send nothing.
  session().host = nullptr;
  EXPECT_EQ(ctrl->SendSelectCursor(1, 9), 0);
  EXPECT_EQ(ctrl->SendStageDecide(3), 0);
}

}  // namespace select_sync_test
