// The ranking board and the room list on the offscreen GL device over the sample data: the
// board's first page with its cursor bar, its command popup, the friends list, and a list of six
// rooms with the selected room's whole name along the bottom. Set VT_TEST_PICTURES to a folder to
// keep the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Dxtools/Text/system_font.h"
#include "Dxtools/gfx_test_env.h"
#include "FilePacFunc/FilePac.h"
#include "app/online_wiring.h"
#include "app/text_list.h"
#include "lobby/boards.h"
#include "netmode/menu_snapshots.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "network_menu_gl_fixture.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "online/storage_world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "support/test_util.h"

namespace lobby_lists_gltest {
namespace {

constexpr uint32_t kJan7 = 1767744000;

class LobbyListsGl : public vt::test::NetworkMenuGlFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartNetworkMenuGl("lobby lists")); }
  void TearDown() override {
    scene_.reset();
    SetRankingService(nullptr);
    GetRankingPageState() = RankingPageState{};
    w_.reset();
    StopNetworkMenuGl();
  }
  // The scene entered in the current context and moved straight to `state`.
  void EnterAt(int32_t state) {
    scene_ = std::make_unique<CSceneSteamNetworkMenu>();
    scene_->OnEnter();
    scene_->LoadTextures();
    scene_->init.End();
    manager_->CloseNetMessage();
    scene_->ChangeSeq(state);
  }
  double Redness(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) const {
    return ChannelExcess(px, x0, y0, w, h, 2);
  }

  // A board of `names.size()` named players, best first, and `others` unnamed ones after them.
  void BuildBoard(const std::vector<const char*>& names, int others) {
    w_ = std::make_unique<storage_world::StorageWorld>();
    std::vector<int> users;
    for (const char* n : names) users.push_back(w_->add(n));
    w_->world().setServerTime(kJan7);
    const vt::lobby::BoardHandle h = w_->world().findBoard("RANK_MATCH_POINT");
    auto& store = w_->world().store();
    int rank = 1;
    for (int u : users) {
      store.putEntry(
          h, {w_->user(u).id(), 90000 - 1500 * rank, {0, 0, 0, 0, 29 + 7 * rank}, 0, store.nextSeq()});
      ++rank;
    }
    for (int i = 0; i < others; ++i, ++rank)
      store.putEntry(h, {vt::lobby::MakeId(vt::lobby::IdKind::User, 900 + static_cast<uint64_t>(i)),
                         90000 - 1500 * rank,
                         {0, 0, 0, 0, 50},
                         0,
                         store.nextSeq()});
    for (size_t i = 1; i < users.size(); i += 2)
      w_->world().makeFriends(w_->user(users[0]), w_->user(users[i]));
    InstallOnlineWiring();
    SetOnlineModeManager(nullptr);
    GetRankingPageState() = RankingPageState{};
    w_->enter(users[0]);
    me_ = users[0];
  }
  void BoardFrame() {
    w_->settle(me_);
    GetOnlineSeams().stepLeaderboards();
    scene_->Update();
    manager_->Update();
    w_->frame();
    w_->enter(me_);
  }
  bool BoardUntil(const std::function<bool()>& done, int maxFrames = 200) {
    for (int f = 0; f < maxFrames && !done(); ++f) BoardFrame();
    return done();
  }

  std::unique_ptr<storage_world::StorageWorld> w_;
  int me_ = 0;
};

TEST_F(LobbyListsGl, RankingBoardFirstPageAndTheFriendsList) {
  BuildBoard({"Alice", "Bob", "Carol", "Dmitri", "Emiko", "Fatima", "Gustavo", "Hannah"}, 5);
  EnterAt(kNetMenuRanking);
  ASSERT_TRUE(BoardUntil([&] {
    RankingDisplayRow row;
    return GetRankingPageState().status == kRankingPageRows && GetRankingRow(5, row) != 0 &&
           manager_->MessageClosed() && scene_->ranking.menu.total == 13;
  }));
  for (int f = 0; f < 40; ++f) BoardFrame();
  const std::vector<uint8_t> page0 = Shoot("ranking_board_page0");
  // Six rows with names in the name column, and the cursor bar's red on the first row only.
  for (int i = 0; i < 6; ++i) EXPECT_GT(Brightness(page0, 200, 151 + 36 * i, 120, 20), 25.0) << "row " << i;
  EXPECT_GT(Redness(page0, 10, 150, 100, 24), Redness(page0, 10, 186, 100, 24) + 20.0);

  // The command popup over the board.
  scene_->ranking.popup = new CRankingSubMenu(&scene_->info);
  scene_->ranking.state = CSteamNetSeqRanking::kCommand;
  for (int f = 0; f < 30; ++f) BoardFrame();
  const std::vector<uint8_t> popup = Shoot("ranking_board_popup");
  EXPECT_EQ(scene_->ranking.popup->openState, CPauseMenu_Default::kOpen);
  // The popup's cursor bar on its first command, across the rows behind it.
  EXPECT_GT(Redness(popup, 10, 214, 100, 8), Redness(page0, 10, 214, 100, 8) + 20.0);
  scene_->ranking.popup->StartClosing();
  ASSERT_TRUE(BoardUntil([&] { return scene_->ranking.state == CSteamNetSeqRanking::kBoard; }, 60));

  scene_->ranking.menu.command = 1;
  ASSERT_TRUE(BoardUntil([&] {
    RankingDisplayRow row;
    return scene_->ranking.menu.friends == 1 && GetRankingPageState().status == kRankingPageRows &&
           GetRankingEntryCount() == 5 && GetRankingRow(4, row) != 0 && manager_->MessageClosed();
  }));
  for (int f = 0; f < 5; ++f) BoardFrame();
  const std::vector<uint8_t> friends = Shoot("ranking_board_friends");
  // Alice and her four friends: five rows, the sixth place empty.
  EXPECT_GT(Brightness(friends, 200, 151 + 36 * 4, 120, 20), 25.0);
  EXPECT_LT(Brightness(friends, 200, 151 + 36 * 5, 120, 20),
            Brightness(friends, 200, 151 + 36 * 4, 120, 20) - 10.0);
}

// ---- The room list ----

class ListedRoom : public GAME_SearchResultNode {
 public:
  uint32_t IsValid() const override { return 1; }
  const char* GetName() const override { return name; }
  uint16_t GetFlags() const override { return flags; }
  uint8_t GetMemberMax() const override { return max; }
  uint8_t GetMemberCount() const override { return members; }
  uint8_t GetPrivateMax() const override { return privateMax; }
  uint8_t GetPrivateNow() const override { return 0; }
  uint8_t GetRounds() const override { return rounds; }
  uint8_t GetRoundTime() const override { return time; }
  int16_t GetRttFilter() const override { return rtt; }
  int32_t GetPing() const override { return ping; }
  char name[20] = {};
  uint16_t flags = 0x2 | 0x2000;
  uint8_t max = 4, members = 1, privateMax = 0, rounds = 2, time = 2;
  int16_t rtt = 0;
  int32_t ping = -1;
};

class ListServer : public GAME_CNetworkServer {
 public:
  ListServer() { FillSearchResultList(); }
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<ListedRoom>();
  }
  int OrderSearchSession(GAME_SearchRequest&) override { return 0; }
  int StartPingsAll() override { return 0; }
  int UpdatePings() override { return 0; }
  ListedRoom& room(int i) { return *static_cast<ListedRoom*>(GetSearchResult(i)); }
};

TEST_F(LobbyListsGl, RoomListOfSixWithTheWholeNameAtTheBottom) {
  w_ = std::make_unique<storage_world::StorageWorld>();
  me_ = w_->add("Seeker");
  auto owned = std::make_unique<ListServer>();
  ListServer& server = *owned;
  GetOnlineObjects()->networkServer = std::move(owned);
  const char* names[6] = {"VT ROOM 1", "Friday Fights", "NOOBS", "PROS ONLY 4 BARS", "Lab", "Late night set"};
  for (int i = 0; i < 6; ++i) {
    ListedRoom& r = server.room(i);
    std::strncpy(r.name, names[i], sizeof r.name - 1);
    r.members = static_cast<uint8_t>(1 + i % 3);
    r.max = static_cast<uint8_t>(2 + i % 5);
    r.privateMax = static_cast<uint8_t>(i % 2);
    r.rounds = static_cast<uint8_t>(1 + i % 3);
    r.time = static_cast<uint8_t>(1 + i % 4);
    r.flags = static_cast<uint16_t>(0x2 |
                                    (i % 3 == 0   ? 0x2000
                                     : i % 3 == 1 ? 0x1000
                                                  : 0x3000) |
                                    (i % 3 == 1   ? 0x100
                                     : i % 3 == 2 ? 0x200
                                                  : 0));
    r.rtt = static_cast<int16_t>(i % 5);
    r.ping = 20 + 25 * i;
  }
  EnterAt(kNetMenuPlayerSearch);
  // A frame of logic and of drawing (the full name fades in as it is drawn).
  auto frame = [&] {
    w_->enter(me_);
    scene_->Update();
    manager_->Update();
    scene_->DrawScene();
    ResetDrawList(&g_MainDrawList);
  };
  frame();  // the search ordered
  server.validResults = 6;
  GetNetCtrlSignal()->signal[0] = kNetSig0SearchDone;
  frame();
  GetNetCtrlSignal()->signal[0] = 0;
  ASSERT_EQ(scene_->playerSearch.state, CSteamNetSeqPlayerSearch::kBrowse);
  for (int f = 0; f < 30; ++f) frame();
  scene_->playerSearch.menu.Navigate(2);
  scene_->playerSearch.menu.Navigate(2);
  scene_->playerSearch.menu.Navigate(2);
  for (int f = 0; f < 30; ++f) frame();
  const std::vector<uint8_t> list = Shoot("room_list_six");
  CSteamNetSeqPlayerSearchMenu& menu = scene_->playerSearch.menu;
  EXPECT_EQ(menu.count, 6);
  EXPECT_EQ(menu.fullNameText, "PROS ONLY 4 BARS") << "the whole name of the selected room";
  // The selected row's red background on the fourth row only; a lit full-name line at the bottom.
  EXPECT_GT(Redness(list, 330, 134 + 40 * 3, 100, 26), Redness(list, 330, 134 + 40 * 2, 100, 26) + 20.0);
  EXPECT_GT(Brightness(list, 200, 400, 160, 22), Brightness(list, 420, 400, 160, 22) + 8.0);
  // The full name is rendered once per selection, not every frame.
  const int renders = menu.fullNameRenders;
  for (int f = 0; f < 10; ++f) Shoot("room_list_repeat");
  EXPECT_EQ(menu.fullNameRenders, renders);
}

// Names come from other players: the text layer's escapes stay off, so a forged colour escape is
// drawn as its characters in white and a "\\n" moves nothing.
TEST_F(LobbyListsGl, OtherPlayersNamesAreDrawnAsPlainText) {
  manager_->CreateFonts();
  const struct {
    const char* name;
    int minWidth;  // the whole text on one line is at least this wide
  } rows[] = {{"\\@COLOR@<255,0,0,255>RED", 150}, {"TOP\\nBOTTOM", 90}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TextureHandle* t = RenderCentredNameTexture(manager_->fonts[0], r.name);
    ASSERT_NE(t, nullptr);
    auto* bits = static_cast<const uint8_t*>(LockTexture(t->dx, nullptr));
    ASSERT_NE(bits, nullptr);
    const int pitch = t->dx->lockPitch;
    int lit = 0, reddish = 0, lowest = 0;
    int left = 512, right = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 512; ++x) {
        const uint8_t* p = bits + static_cast<size_t>(y) * pitch + x * 4;
        if (p[3] < 128) continue;
        ++lit;
        if (p[2] > p[1] + 60) ++reddish;
        lowest = std::max(lowest, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    UnlockTexture(t->dx);
    FreeTexture(t);
    EXPECT_GT(lit, 100);
    EXPECT_EQ(reddish, 0) << "the escape recoloured the name";
    // One line of the whole text: it spreads wide, and nothing was moved to a line below.
    EXPECT_GT(right - left, r.minWidth);
    EXPECT_LT(lowest, 28);
  }
}

}  // namespace
}  // namespace lobby_lists_gltest
