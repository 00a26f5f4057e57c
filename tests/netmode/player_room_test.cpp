// The player room over a room built by hand in one member's context: who may ready, train, open
// the popup, KICK, PASS, MESSAGE, INVITE, leave and close; the kick acting on the row under the
// cursor when the question is answered; a member change closing what was open; the messages that
// end the room; the battle start; the training fade; a guest's leave waiting for its card upload.
// And the room screen's rows, cursor, kept preset messages and drawn counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "MenuWindow/info_window.h"
#include "Sound/soundproc.h"
#include "app/run_report.h"
#include "net_seq_room_fixture.h"
#include "netmode/net_seq_player_room.h"
#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/net_messages.h"
#include "online/net_send_queue.h"
#include "online/online_objects.h"
#include "player_room_shape.h"
#include "support/test_util.h"

namespace player_room_test {
namespace {

using Room = CSteamNetSeqPlayerRoom;
using Menu = CSteamNetSeqPlayerRoomMenu;
using player_room_shape::BuildShape;
using player_room_shape::RoomShape;

// The session server of the member: counts closes and leaves, kicks and invitations.
class RoomServer : public net_seq_room::CountingServer {
 public:
  int KickMember(int index) override {
    kicked.push_back(index);
    return 0;
  }
  int ShowInviteOverlay() override { return ++invites, 0; }
  std::vector<int> kicked;
  int invites = 0;
};

class PlayerRoom : public net_seq_room::RoomMember {
 protected:
  void SetUp() override {
    RoomMember::SetUp();
    auto owned = std::make_unique<RoomServer>();
    rooms = owned.get();
    server = owned.get();
    GetOnlineObjects()->networkServer = std::move(owned);
  }
  void Open(const RoomShape& shape = {}) {
    BuildShape(Ctrl(), shape);
    InitNetQueues(*GetNetSendQueue(), 1 << 16, 8, 512);
    manager->onlineActive = 1;
    manager->CloseNetMessage();
    room.Reset();
    room.Start(nullptr);
    Step();  // entering
    ASSERT_EQ(room.state, Room::kRoom);
    while (room.menu.state != CMenuManagerBase::kOpen) Step();
    Sent();
  }
  void Step() {
    world.enter(member);
    room.Update();
    manager->Update();
    Signal().signal[0] = Signal().signal[1] = 0;
  }
  // One frame with menu button `button` pressed.
  void PressStep(int button) {
    Press(button);
    Step();
    Release();
  }
  // The room messages posted since the last call (type and first body byte), the queue emptied.
  std::vector<std::pair<int, int>> Sent() {
    world.enter(member);
    NetByteBuffer& b = GetNetSendQueue()->send;
    std::vector<std::pair<int, int>> sent;
    std::span<const uint8_t> rest(b.data.get() + b.read, b.fill - b.read);
    NetQueueEntry e;
    while (!rest.empty() && ReadNetQueueEntry(rest, e)) {
      const int type = NetMsgTypeOf(e.message);
      if (type == kNetMsgBattleReady || type == kNetMsgPassSeat || type == kNetMsgRoomMessage)
        sent.emplace_back(type, type == kNetMsgBattleReady ? e.message[5] : e.message[4]);
      rest = rest.subspan(static_cast<size_t>(e.message.data() + e.message.size() - rest.data()));
    }
    b.Rewind();
    return sent;
  }
  // The popup opened with button 2 and run until it is open.
  void OpenPopup() {
    PressStep(2);
    ASSERT_EQ(room.result, kRoomPopupOpen);
    for (int f = 0; f < 40 && room.roomPopup->openState != CPauseMenu_Default::kOpen; ++f) Step();
    ASSERT_EQ(room.roomPopup->openState, CPauseMenu_Default::kOpen);
  }
  // Chooses the popup element `id` (the cursor put on it) and runs until the popup is gone or
  // `frames` have passed.
  void Choose(const char* id, int frames = 40) {
    room.roomPopup->CurrentSet()->SetCursorById(id);
    PressStep(0);
    for (int f = 0; f < frames && room.roomPopup != nullptr; ++f) Step();
  }
  void SetReady(int side, bool ready) {
    uint8_t& flags = Ctrl().session.word.sessionFlags;
    const uint8_t bit = side == 0 ? kNetSessionSide0Ready : kNetSessionSide1Ready;
    flags = ready ? (flags | bit) : (flags & ~bit);
  }
  // The player answers the message window.
  void Yes() { Answer(false); }
  void No() { Answer(true); }
  // Puts the row cursor on `row` and lets the screen mark it.
  void CursorOn(int row) {
    room.menu.cursor = row;
    Step();
  }

  Room room;
  RoomServer* rooms = nullptr;
};

const std::pair<int, int> kReady{kNetMsgBattleReady, 0};
const std::pair<int, int> kReadyCancel{kNetMsgBattleReady, 1};

// ---- The rules ----

TEST_F(PlayerRoom, RulesByHostOrGuestSeatAndMemberCount) {
  const struct {
    const char* label;
    RoomShape shape;
    int decideMessage;  // the question decide asks (0 none)
    bool decideReadies;
    bool kick, pass;  // offered usable in the popup (the cursor on row 1)
    int leaveMessage;
  } rows[] = {
      {"host alone, seated", {true, true, 1}, 52, false, false, false, 50},
      {"host with a guest, seated", {true, true, 2}, 0, true, true, false, 50},
      {"host of three, seated", {true, true, 3}, 0, true, true, true, 50},
      {"host of three, watching", {true, false, 3}, 0, false, true, false, 50},
      {"host of four, seated", {true, true, 4}, 0, true, true, true, 50},
      {"guest of two, seated", {false, true, 2}, 0, true, false, false, 49},
      {"guest of three, seated", {false, true, 3}, 0, true, false, true, 49},
      {"guest of three, watching", {false, false, 3}, 0, false, false, false, 49},
      {"guest of four, watching", {false, false, 4}, 0, false, false, false, 49},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    Open(r.shape);
    PressStep(0);
    EXPECT_EQ(manager->messageId, r.decideMessage);
    const std::vector<std::pair<int, int>> wantSent =
        r.decideReadies ? std::vector<std::pair<int, int>>{kReady} : std::vector<std::pair<int, int>>{};
    EXPECT_EQ(Sent(), wantSent);
    if (r.decideMessage != 0) {
      EXPECT_EQ(room.result, kRoomTrainQuestion);
      No();
      Step();
      EXPECT_EQ(room.result, kRoomIdle);
    }

    if (r.shape.members > 1) CursorOn(1);
    OpenPopup();
    const std::vector<std::string>& names = room.roomPopup->CurrentSet()->resultNames;
    auto offered = [&](const char* id) { return std::find(names.begin(), names.end(), id) != names.end(); };
    EXPECT_EQ(offered("KICK"), r.kick);
    EXPECT_EQ(offered("PASS"), r.pass);
    EXPECT_TRUE(offered("MESSAGE") && offered("INVITE") && offered("RETURN"));
    EXPECT_FLOAT_EQ(room.roomPopup->CurrentSet()->FindElement("KICK")->GetAlpha(), r.kick ? 1.0f : 0.4f);
    EXPECT_FLOAT_EQ(room.roomPopup->CurrentSet()->FindElement("PASS")->GetAlpha(), r.pass ? 1.0f : 0.4f);
    Choose("RETURN");
    EXPECT_EQ(room.result, kRoomIdle);

    PressStep(1);
    EXPECT_EQ(manager->messageId, r.leaveMessage);
    EXPECT_EQ(room.result, kRoomLeaveQuestion);
    const int closes = rooms->closes;
    No();
    Step();
    EXPECT_EQ(room.result, kRoomIdle);
    EXPECT_EQ(rooms->closes, closes) << "NO stays";
    room.End();
  }
}

TEST_F(PlayerRoom, DecideTogglesReadyAsTheSessionShowsItTwoPressesSendReadyTwice) {
  Open({true, true, 2});
  PressStep(0);
  PressStep(0);
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{kReady, kReady})) << "the host has not answered yet";
  SetReady(0, true);
  PressStep(0);
  const std::vector<std::pair<int, int>> cancel{kReadyCancel};
  EXPECT_EQ(Sent(), cancel);
}

TEST_F(PlayerRoom, KickOrPassNotAllowedDoesNothingAndThePopupStaysOpen) {
  Open({false, false, 3});
  for (const char* id : {"KICK", "PASS"}) {
    SCOPED_TRACE(id);
    OpenPopup();
    Choose(id, 20);
    ASSERT_NE(room.roomPopup, nullptr);
    EXPECT_EQ(room.roomPopup->openState, CPauseMenu_Default::kOpen);
    EXPECT_EQ(room.result, kRoomPopupOpen);
    Choose("RETURN");
  }
  EXPECT_TRUE(rooms->kicked.empty());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PlayerRoom, PassMessageAndInvite) {
  Open({false, true, 3});
  OpenPopup();
  Choose("PASS");
  EXPECT_EQ(room.result, kRoomIdle);
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{kNetMsgPassSeat, 0}}));

  // Two members watching only: nobody to pass to when PASS is chosen.
  Ctrl().session.word.watchMemberCount = 1;
  OpenPopup();
  Choose("PASS");
  EXPECT_TRUE(Sent().empty());
  Ctrl().session.word.watchMemberCount = 0;

  OpenPopup();
  Choose("MESSAGE");
  ASSERT_EQ(room.result, kRoomMessagePopup);
  ASSERT_NE(room.messagePopup, nullptr);
  for (int f = 0; f < 40 && room.messagePopup->openState != CPauseMenu_Default::kOpen; ++f) Step();
  // The texts are the keys here (no help file), all different; the cursor starts on the first.
  EXPECT_EQ(room.messagePopup->SelectedMessage(), 0);
  room.messagePopup->CurrentSet()->cursor = 7;
  PressStep(0);
  for (int f = 0; f < 40 && room.messagePopup != nullptr; ++f) Step();
  EXPECT_EQ(room.result, kRoomIdle);
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{kNetMsgRoomMessage, 7}}));

  OpenPopup();
  Choose("INVITE", 0);
  for (int f = 0; f < 40 && room.result == kRoomPopupOpen; ++f) Step();
  EXPECT_EQ(room.result, kRoomAfterInvite);
  EXPECT_EQ(rooms->invites, 1);
  Step();
  EXPECT_EQ(room.result, kRoomIdle);
}

TEST_F(PlayerRoom, IdenticalPresetTextsAreToldApartByIndex) {
  CInformationWindow info;
  info.pairs = {{"STEAM_NET_PLAYER_MESSAGE0", "Hi"}, {"STEAM_NET_PLAYER_MESSAGE4", "Hi"}};
  CPlayerMessageMenu popup(&info);
  CGameMenuSet& set = *popup.CurrentSet();
  EXPECT_EQ(set.elements[0]->label, "Hi");
  EXPECT_EQ(set.elements[4]->label, "Hi");
  set.cursor = 4;
  popup.MarkCursorElements();
  EXPECT_EQ(popup.SelectedMessage(), 4);
  for (CGameMenu_Element* e : set.elements) e->isCursor = 0;
  EXPECT_EQ(popup.SelectedMessage(), 13) << "no element under the cursor";
}

// ---- KICK ----

enum class Change { kNone, kRowMemberLeft, kSelectedMemberDropped, kCursorPastTheRows, kLocalUnderCursor };

TEST_F(PlayerRoom, KickActsOnTheRowUnderTheCursorWhenAnswered) {
  const struct {
    const char* label;
    Change change;  // what happened while the question was up (no member-state bit raised)
    std::vector<int> kicked;
  } rows[] = {
      {"the member chosen", Change::kNone, {2}},
      {"the row's member left: the next member moved under the cursor", Change::kRowMemberLeft, {3}},
      {"the marked member dropped in the answer's frame", Change::kSelectedMemberDropped, {}},
      {"the cursor is past the last row: slot 0", Change::kCursorPastTheRows, {}},
      {"the local member under the cursor", Change::kLocalUnderCursor, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    Open({true, true, 4});
    rooms->kicked.clear();
    CursorOn(2);
    ASSERT_EQ(room.menu.SelectedMember(), 2);
    OpenPopup();
    Choose("KICK");
    ASSERT_EQ(room.result, kRoomKickQuestion);
    ASSERT_EQ(manager->messageId, 51);
    NetSession& s = Ctrl().session;
    switch (r.change) {
      case Change::kNone:
        break;
      case Change::kRowMemberLeft:
        s.peers[2].state = 0;
        s.word.memberCount = 3;
        Step();
        room.menu.UpdateRowStates();  // as the screen numbers its rows
        break;
      case Change::kSelectedMemberDropped:
        s.peers[2].state = 0;
        break;
      case Change::kCursorPastTheRows:
        s.peers[2].state = s.peers[3].state = 0;
        s.word.memberCount = 2;
        Step();
        room.menu.UpdateRowStates();
        break;
      case Change::kLocalUnderCursor:
        s.local = &s.peers[2];
        s.peers[2].status.flags |= kNetPeerHost;
        break;
    }
    Yes();
    Step();
    EXPECT_EQ(room.result, kRoomIdle);
    EXPECT_EQ(rooms->kicked, r.kicked);
    room.End();
  }
}

TEST_F(PlayerRoom, AMemberChangeClosesWhatWasOpenAndPutsTheCursorOnRowZero) {
  const struct {
    const char* label;
    uint32_t word0;
  } bits[] = {{"member state", kNetSig0MemberStateDone}, {"kick done", kNetSig0KickDone}};
  enum Open { kPopup, kKickQuestion, kMessages };
  for (const auto& b : bits) {
    for (int what : {kPopup, kKickQuestion, kMessages}) {
      SCOPED_TRACE(testing::Message() << b.label << ", open " << what);
      this->Open({true, true, 4});
      CursorOn(2);
      OpenPopup();
      if (what == kKickQuestion) Choose("KICK");
      if (what == kMessages) Choose("MESSAGE");
      ASSERT_NE(room.result, kRoomIdle);
      Signal().signal[0] = b.word0;
      Step();
      EXPECT_EQ(room.result, kRoomIdle);
      EXPECT_EQ(room.roomPopup, nullptr);
      EXPECT_EQ(room.messagePopup, nullptr);
      EXPECT_EQ(room.menu.cursor, 0);
      for (int f = 0; f < 30; ++f) Step();
      EXPECT_TRUE(manager->MessageClosed());
      EXPECT_TRUE(rooms->kicked.empty()) << "a closed question kicks nobody";
      room.End();
    }
  }
}

// ---- The room's end ----

// A Kick raises its signal in the frame it arrives and notes the kicked or dropped word for the
// session; a Kick that came before the screen could see its signal is told from the word once the
// session is gone.
TEST_F(PlayerRoom, MessagesThatEndTheRoom) {
  const struct {
    const char* label;
    uint32_t word0, word1;
    bool kicked, dropped, noSession;
    int message;
  } rows[] = {
      {"kicked", kNetSig0HostSilentLeft, NETCTRL_SGNL_RECEIVE_KICKED, true, false, false, 30},
      {"dropped by the room", kNetSig0HostSilentLeft, kNetSig1ReceiveDropped, false, true, true, 26},
      {"host silent", kNetSig0HostSilentLeft, 0, false, false, true, 29},
      {"no session", 0, 0, false, false, true, 31},
      {"no session after a kick", 0, 0, true, false, true, 30},
      {"no session after a drop", 0, 0, false, true, true, 26},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    Open({false, true, 3});
    OpenPopup();  // open when the room ends
    Signal().signal[0] = r.word0;
    Signal().signal[1] = r.word1;
    Signal().kicked = r.kicked ? 1 : 0;
    Signal().dropped = r.dropped ? 1 : 0;
    if (r.noSession) Ctrl().session.phase = kNetPhaseNone;
    Step();
    EXPECT_EQ(room.state, Room::kEnding);
    EXPECT_EQ(manager->messageId, r.message);
    for (int f = 0; f < 5; ++f) Step();
    EXPECT_EQ(room.state, Room::kEnding) << "until the player closes it";
    Yes();
    for (int f = 0; f < 60 && room.state != Room::kDone; ++f) Step();
    EXPECT_EQ(room.state, Room::kDone);
    EXPECT_EQ(room.Outcome(), Room::kBackToTop);
    EXPECT_EQ(room.roomPopup, nullptr);
    room.End();
  }
}

// A Kick dispatched in the frame the screen enters (the member back from a battle, or a game that
// stood still meanwhile): its signal is gone by the screen's next frame, its word is not.
TEST_F(PlayerRoom, AKickOrADropBeforeTheScreensFirstFrameIsToldForWhatItWas) {
  for (bool kick : {true, false}) {
    SCOPED_TRACE(kick ? "kicked" : "dropped");
    BuildShape(Ctrl(), {false, true, 3});
    manager->onlineActive = 1;
    manager->CloseNetMessage();
    room.Reset();
    room.Start(nullptr);
    Signal().signal[1] = kick ? NETCTRL_SGNL_RECEIVE_KICKED : kNetSig1ReceiveDropped;
    Signal().kicked = kick ? 1 : 0;
    Signal().dropped = kick ? 0 : 1;
    Ctrl().session.phase = kNetPhaseNone;  // the leave the Kick ordered is done
    Step();                                // entering
    Step();
    EXPECT_EQ(room.state, Room::kEnding);
    EXPECT_EQ(manager->messageId, kick ? 30 : 26);
    room.End();
  }
}

// A kick can end the session while the battle sequence is past its checks (it shows the message
// of a given-up match and goes back to the room): the signal of that frame is gone by the time the
// room opens, and only the kick's mark tells what happened.
TEST_F(PlayerRoom, ASessionEndedOnTheWayBackIsToldAsAKickOnlyWhenAKickEndedIt) {
  const struct {
    const char* label;
    bool kickedOnTheWay;
    bool sessionGoneOnEntry;
    int message;
  } rows[] = {
      {"kicked on the way back", true, true, 30},
      {"gone on the way back without a kick", false, true, 31},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    BuildShape(Ctrl(), {false, true, 3});
    InitNetQueues(*GetNetSendQueue(), 1 << 16, 8, 512);
    manager->onlineActive = 1;
    manager->CloseNetMessage();
    Signal().kicked = r.kickedOnTheWay ? 1 : 0;
    if (r.sessionGoneOnEntry) Ctrl().ResetSessionBlock();
    room.Reset();
    room.Start(nullptr);
    Step();  // entering
    if (!r.sessionGoneOnEntry) {
      Step();
      EXPECT_EQ(room.state, Room::kRoom);
      Ctrl().ResetSessionBlock();
    }
    Step();
    EXPECT_EQ(room.state, Room::kEnding);
    EXPECT_EQ(manager->messageId, r.message);
    room.End();
  }
}

TEST_F(PlayerRoom, LeavingAndClosingUseTheSameOrderAfterTheirOwnQuestion) {
  for (bool host : {false, true}) {
    SCOPED_TRACE(host ? "host" : "guest");
    Open({host, true, 3});
    const int closes = rooms->closes;
    PressStep(1);
    EXPECT_EQ(manager->messageId, host ? 50 : 49);
    Yes();
    Step();
    EXPECT_EQ(rooms->closes, closes + 1);
    EXPECT_EQ(room.state, Room::kClosing);
    for (int f = 0; f < 60 && room.state != Room::kDone; ++f) Step();
    EXPECT_EQ(room.state, Room::kDone);
    EXPECT_EQ(room.Outcome(), Room::kBackToTop);
    room.End();
  }
}

TEST_F(PlayerRoom, AGuestsLeaveWaitsForItsCardUploadAtMost600Frames) {
  for (int clearedAt : {100, -1}) {
    SCOPED_TRACE(clearedAt < 0 ? "a storage that stays busy" : "the upload finishes");
    Open({false, true, 3});
    PressStep(1);
    Yes();
    Step();
    Signal().cardUploadPending = 1;
    int frames = 0;
    for (; frames < 700 && room.state != Room::kDone; ++frames) {
      if (frames == clearedAt) Signal().cardUploadPending = 0;
      Step();
    }
    EXPECT_EQ(room.state, Room::kDone);
    EXPECT_EQ(frames, clearedAt < 0 ? CardUploadWait::kLimit : clearedAt + 1);
    Signal().cardUploadPending = 0;
    room.End();
  }
}

TEST_F(PlayerRoom, TheBattleStartTakesEveryMemberButOneWhoJoinedDuringABattle) {
  for (bool lateWatcher : {false, true}) {
    SCOPED_TRACE(lateWatcher ? "joined during a battle" : "member");
    Open({false, false, 3});
    if (lateWatcher) Ctrl().session.local->status.flags |= kNetPeerLateWatcher;
    Ctrl().session.local->stepRequest = kNetStepSelect;  // the host asked for character select
    SetReady(0, true);
    SetReady(1, true);
    Step();
    if (lateWatcher) {
      EXPECT_EQ(room.state, Room::kRoom);
    } else {
      EXPECT_EQ(room.state, Room::kClosing);
      EXPECT_EQ(room.Outcome(), Room::kMatch);
      EXPECT_EQ(manager->names[0], "Host");
      EXPECT_EQ(manager->names[1], "Cid");
    }
    room.End();
  }
}

TEST_F(PlayerRoom, TheTrainingFadeIsBlackAfter30FramesAndReportsOnThe31st) {
  Open({true, true, 1});
  PressStep(0);
  ASSERT_EQ(manager->messageId, 52);
  Yes();
  Step();
  ASSERT_EQ(room.state, Room::kFading);
  EXPECT_NE(Ctrl().session.local->status.flags & kNetPeerReadyForNext, 0);
  int frames = 0;
  for (; room.state == Room::kFading && frames < 60; ++frames) {
    Step();
    if (frames == 29) {
      EXPECT_EQ(room.fade.Alpha(), 255);
    }
  }
  EXPECT_EQ(frames, 31);
  EXPECT_EQ(room.Outcome(), Room::kTraining);
}

TEST_F(PlayerRoom, EachChangeOfReadinessSeatsOrMembersSoundsOnce) {
  Open({true, true, 3});
  NetSession& s = Ctrl().session;
  const std::function<void()> changes[] = {
      [&] { SetReady(0, true); },
      [&] { SetReady(1, true); },
      [&] { s.battler[1] = &s.peers[2]; },
      [&] { s.peers[4].state = 2; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    changes[i]();
    int sounds = 0;
    for (int f = 0; f < 4; ++f) {
      g_SeRequest[Room::kChangeSound] = 0;
      Step();
      sounds += g_SeRequest[Room::kChangeSound];
    }
    EXPECT_EQ(sounds, 1) << "change " << i;
  }
}

// ---- The screen ----

LobbyMemberRow Member(const char* name, int side = 2) {
  LobbyMemberRow m;
  std::strcpy(m.name, name);
  m.present = 1;
  m.side = side;
  m.presetMessage = -1;
  return m;
}

TEST(PlayerRoomScreen, RowsCloseUpOverEmptySlotsAndTheCursorPicksTheirMembers) {
  Menu menu;
  LobbyDetails d;
  d.memberCount = 3;
  for (int slot : {0, 2, 5}) d.members[slot] = Member("M");
  menu.UseRoom(d);
  EXPECT_EQ(menu.RowY(0), 170);
  EXPECT_EQ(menu.RowY(2), 200);
  EXPECT_EQ(menu.RowY(5), 230);
  EXPECT_EQ(menu.RowY(1), -1);
  const int slots[3] = {0, 2, 5};
  for (int row : {0, 1, 2}) {
    menu.cursor = row;
    menu.UpdateRowStates();
    EXPECT_EQ(menu.SelectedMember(), slots[row]) << "row " << row;
  }
  // Wrapping within the member count.
  menu.Navigate(2);
  EXPECT_EQ(menu.cursor, 0);
  menu.Navigate(8);
  EXPECT_EQ(menu.cursor, 2);

  // A shrink below the cursor: nothing selected, so slot 0; a move brings the cursor back.
  d.members[5] = LobbyMemberRow{};
  d.memberCount = 2;
  menu.UseRoom(d);
  menu.UpdateRowStates();
  EXPECT_EQ(menu.SelectedMember(), 0);
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(menu.rows[slot].selected, 0);
  menu.Navigate(8);
  EXPECT_EQ(menu.cursor, 1);
  menu.UpdateRowStates();
  EXPECT_EQ(menu.SelectedMember(), 2);
}

TEST(PlayerRoomScreen, APresetMessageStaysUntilTheNextOneOrTheSlotEmpties) {
  Menu menu;
  LobbyDetails d;
  d.memberCount = 2;
  d.members[0] = Member("A");
  d.members[1] = Member("B");
  const struct {
    const char* label;
    int sent;  // the index in this room state (-1 none)
    bool present;
    int kept;
  } rows[] = {
      {"none sent yet", -1, true, -1},    {"one sent", 3, true, 3},
      {"the next state", -1, true, 3},    {"another", 12, true, 12},
      {"past the presets", 13, true, 13}, {"a forged index", 100, true, 100},
      {"the member left", -1, false, -1}, {"a new member in the slot", -1, true, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    d.members[1] = r.present ? Member("B") : LobbyMemberRow{};
    d.members[1].presetMessage = r.sent;
    menu.UseRoom(d);
    EXPECT_EQ(menu.cachedMessage[1], r.kept);
    EXPECT_EQ(menu.cachedMessage[0], -1);
  }
}

TEST(PlayerRoomScreen, MemberNamesAreCutOnACharacterBoundary) {
  const struct {
    const char* name;
    const char* shown;
  } rows[] = {
      {"Hoshiko8", "Hoshiko8"},                     // 8 bytes: whole
      {"Hoshiko89", "Hoshiko8..."},                 // 9 bytes
      {"Hoshik\x82\xA0", "Hoshik\x82\xA0"},         // 8 bytes ending in a double-byte character
      {"Hoshiko\x82\xA0", "Hoshiko..."},            // a double-byte character over byte 8 is left out
      {"\\@COLOR@<255,0,0,255>X", "\\@COLOR@..."},  // an escape is text like any other
  };
  for (const auto& r : rows) EXPECT_EQ(MemberRowName(r.name), r.shown) << r.name;
}

TEST(PlayerRoomScreen, CountsAreDrawnAsThreeDigitsHeldTo999) {
  const struct {
    int32_t count;
    std::array<int32_t, 3> digits;
  } rows[] = {{0, {0, 0, 0}},    {7, {0, 0, 7}},     {42, {0, 4, 2}}, {999, {9, 9, 9}},
              {1000, {9, 9, 9}}, {65535, {9, 9, 9}}, {-1, {0, 0, 0}}};
  for (const auto& r : rows) EXPECT_EQ(Menu::CountDigits(r.count), r.digits) << r.count;
}

TEST(PlayerRoomScreen, EveryChangeOfARowOrOfTheBarIsReported) {
  const std::string path = testing::TempDir() + "player_room_report.jsonl";
  ASSERT_TRUE(vt::e2e::OpenRunReport(path));
  Menu menu;
  LobbyDetails d;
  std::strcpy(d.roomName, "VT ROOM 1");
  d.memberCount = 2;
  d.maxMembers = 3;
  d.members[0] = Member("Host", 0);
  d.members[1] = Member("Bea", 1);
  menu.UseRoom(d);  // the bar and two rows
  menu.UseRoom(d);  // nothing changed
  d.members[1].readyBits = 8;
  menu.UseRoom(d);
  d.members[1].presetMessage = 4;
  menu.UseRoom(d);
  d.members[1].presetMessage = -1;  // kept: no change
  menu.UseRoom(d);
  d.members[0].wins = 1;
  d.memberCount = 1;
  d.members[1] = LobbyMemberRow{};
  menu.UseRoom(d);
  vt::e2e::CloseRunReport();
  std::vector<std::string> lines;
  std::istringstream in(vt::test::ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (line.find("\"net_room\"") != std::string::npos) lines.push_back(line.substr(line.find("\"event\"")));
  const std::vector<std::string> want = {
      R"("event":"net_room","slot":0,"present":1,"name":"Host","seat":0,"ready":0,"away":0,"message":-1,"wins":0,"non_wins":0})",
      R"("event":"net_room","slot":1,"present":1,"name":"Bea","seat":1,"ready":0,"away":0,"message":-1,"wins":0,"non_wins":0})",
      R"("event":"net_room","room":"VT ROOM 1","members":2,"capacity":3,"private":0,"private_max":0,"rounds":0,"time":0,"rotation":0,"skill":0,"latency":0})",
      R"("event":"net_room","slot":1,"present":1,"name":"Bea","seat":1,"ready":1,"away":0,"message":-1,"wins":0,"non_wins":0})",
      R"("event":"net_room","slot":1,"present":1,"name":"Bea","seat":1,"ready":1,"away":0,"message":4,"wins":0,"non_wins":0})",
      R"("event":"net_room","slot":0,"present":1,"name":"Host","seat":0,"ready":0,"away":0,"message":-1,"wins":1,"non_wins":0})",
      R"("event":"net_room","slot":1,"present":0})",
      R"("event":"net_room","room":"VT ROOM 1","members":1,"capacity":3,"private":0,"private_max":0,"rounds":0,"time":0,"rotation":0,"skill":0,"latency":0})",
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace player_room_test
