// The player information screen: the figures read from the card (rates without a match, truncated
// rates, the per-character pages), the page turns and their sound at the ends, page 6's single
// row, the help popup (left and right swallowed, cancel and button 2 close it, decide does
// nothing), leaving by cancel, the window drawn twice under the popup, and no card at all.
#include <gtest/gtest.h>

#include <array>

#include "netmode/net_seq_rank_charm.h"
#include "netmode/player_stats.h"
#include "netmode/rank_screens_fixture.h"
#include "online/player_card.h"

namespace rank_screens_test {
namespace {

constexpr int kCursorSound = CSteamNetSeqRankCharmMenu::kCursorSound;

// A statistics block with the given totals; character 4 has 3 rank and 1 player match, 2 wins.
std::array<uint8_t, kPlayerStatsBytes> Block(uint32_t rankPlayed, uint32_t rankWon, uint32_t playerPlayed,
                                             uint32_t playerWon) {
  std::array<uint8_t, kPlayerStatsBytes> b{};
  const PlayerStatsBlock block(b);
  SetStatsU32(block, kStatsRankPlayed, rankPlayed);
  SetStatsU32(block, kStatsRankWon, rankWon);
  SetStatsU32(block, kStatsPlayerPlayed, playerPlayed);
  SetStatsU32(block, kStatsPlayerWon, playerWon);
  return b;
}

TEST(CharmFigures, RatesAreTruncatedAndZeroWithoutMatches) {
  const struct {
    uint32_t rankPlayed, rankWon, playerPlayed, playerWon;
    int32_t total, rank, player;
  } rows[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {4, 3, 0, 0, 75, 75, 0},
      {0, 0, 4, 3, 75, 0, 75},
      {3, 1, 0, 0, 33, 33, 0},
      {3, 2, 3, 1, 50, 66, 33},
      {7, 7, 9, 9, 100, 100, 100},
      {9'999'999, 9'999'999, 9'999'999, 9'999'998, 99, 100, 99},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rankWon << "/" << row.rankPlayed << " " << row.playerWon << "/"
                                    << row.playerPlayed);
    const auto b = Block(row.rankPlayed, row.rankWon, row.playerPlayed, row.playerWon);
    const CharmFigures f = ReadCharmFigures(b.data());
    EXPECT_TRUE(f.valid);
    EXPECT_EQ(f.totalRate, row.total);
    EXPECT_EQ(f.rankRate, row.rank);
    EXPECT_EQ(f.playerRate, row.player);
  }
}

TEST(CharmFigures, PerCharacterCountsAddBothKindsOfMatch) {
  auto b = Block(0, 0, 0, 0);
  const PlayerStatsBlock block(b);
  SetStatsU16(block, kStatsCharaRankPlayed + 2 * 4, 3);
  SetStatsU16(block, kStatsCharaPlayerPlayed + 2 * 4, 1);
  SetStatsU16(block, kStatsCharaRankWon + 2 * 4, 2);
  SetStatsU16(block, kStatsCharaPlayerWon + 2 * 4, 1);
  SetStatsU16(block, kStatsCharaRankPlayed + 2 * 30, 50'000);
  SetStatsU16(block, kStatsCharaPlayerPlayed + 2 * 30, 50'000);
  SetStatsU16(block, kStatsCharaPlayerWon + 2 * 30, 50'000);
  SetStatsU32(block, kStatsRankPoints, 2'000);
  SetStatsU32(block, kStatsBestStreak, 12);
  SetStatsU32(block, kStatsDisconnects, 3);
  const CharmFigures f = ReadCharmFigures(b.data());
  EXPECT_EQ(f.charas[4].matches, 4);
  EXPECT_EQ(f.charas[4].winRate, 75);
  EXPECT_EQ(f.charas[30].matches, 100'000);  // no 16-bit wrap
  EXPECT_EQ(f.charas[30].winRate, 50);
  EXPECT_EQ(f.charas[0].matches, 0);
  EXPECT_EQ(f.charas[0].winRate, 0);
  EXPECT_EQ(f.rankPoints, 2'000);
  EXPECT_EQ(f.bestStreak, 12);
  EXPECT_EQ(f.disconnects, 3);
  EXPECT_FALSE(ReadCharmFigures(nullptr).valid);
}

TEST(CharmFigures, NameStripCellsAndPageRows) {
  const struct {
    int chara, x, y;
  } cells[] = {{0, 0, 0}, {20, 0, 480}, {21, 170, 0}, {26, 170, 120}, {27, 170, 168}, {30, 170, 240}};
  for (const auto& c : cells) {
    int x = -1, y = -1;
    CSteamNetSeqRankCharmMenu::NameStripCell(c.chara, &x, &y);
    EXPECT_EQ(x, c.x) << c.chara;
    EXPECT_EQ(y, c.y) << c.chara;
  }
}

class RankCharm : public RankScreens {
 protected:
  void SetUp() override {
    RankScreens::SetUp();
    panel = SolidTexture(512, 512, 0xFFFFFFFF);
    charm.Reset();
    charm.menu.panel = panel;
    store().state = kCardValid;
    charm.Start(&info);
    for (int f = 0; f < 60 && charm.menu.state != CMenuManagerBase::kOpen; ++f) Frame();
    ASSERT_EQ(charm.menu.state, CMenuManagerBase::kOpen);
  }
  void TearDown() override {
    charm.End();
    charm.menu.panel = nullptr;
    FreeTexture(panel);
    RankScreens::TearDown();
  }
  static PlayerCardStore& store() { return *GetNetCtrl()->GetPlayerCardStore(); }
  void Frame(int direction = 0, int button = -1) {
    SetPad(direction, button);
    charm.OwnerStep();
    ClearPad();
  }
  // The card's draw of this frame.
  void DrawCard() {
    ResetDrawList(&g_MainDrawList);
    charm.Draw();
  }
  // Row backgrounds of the character pages (the left halves, below the header).
  int CharacterRows() const {
    int n = 0;
    for (const auto& q : Queued(512))
      if (q.x0 == 52 && q.x1 == 320 && q.y0 >= 175) ++n;
    return n;
  }
  // Number cells drawn (the page counter's three included).
  int NumberQuads() const { return static_cast<int>(Queued(514).size()); }
  void OpenPopup() {
    Frame(0, 2);
    ASSERT_EQ(charm.state, CSteamNetSeqRankCharm::kHelp);
    for (int f = 0; f < 40 && charm.popup->openState != CPauseMenu_Default::kOpen; ++f) Frame();
    ASSERT_EQ(charm.popup->openState, CPauseMenu_Default::kOpen);
  }

  TextureHandle* panel = nullptr;
  CSteamNetSeqRankCharm charm;
};

TEST_F(RankCharm, PagesTurnWithinZeroToSixAndSoundAlsoAtTheEnds) {
  const struct {
    int32_t from;
    int direction;
    int32_t to;
  } rows[] = {{0, 6, 1}, {3, 4, 2}, {6, 6, 6}, {0, 4, 0}, {5, 6, 6}, {2, 2, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.from << " dir " << row.direction);
    charm.menu.page = row.from;
    g_SeRequest[kCursorSound] = 0;
    Frame(row.direction);
    EXPECT_EQ(charm.menu.page, row.to);
    EXPECT_EQ(g_SeRequest[kCursorSound], row.direction == 4 || row.direction == 6 ? 1 : 0);
    Frame();  // the help line follows the page on the next frame
    EXPECT_EQ(info.key1, row.to == 0 ? "STEAM_NET_PLAYER_INFO_GUIDE0" : "STEAM_NET_PLAYER_INFO_GUIDE1");
  }
}

TEST_F(RankCharm, SixRowsAPageAndOneOnTheLast) {
  const struct {
    int32_t page;
    int rows;
  } rows[] = {{0, 0}, {1, 6}, {5, 6}, {6, 1}};
  for (const auto& row : rows) {
    charm.menu.page = row.page;
    DrawCard();
    EXPECT_EQ(CharacterRows(), row.rows) << row.page;
  }
}

// Without a usable card nothing of it is drawn: no division, no stale numbers, only the page bar's
// counter.
TEST_F(RankCharm, NoCardDrawsNoValues) {
  for (const uint32_t state : {kCardValid, kCardNone}) {
    store().state = state;
    for (const int32_t page : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "card state " << state << " page " << page);
      charm.menu.page = page;
      DrawCard();
      if (state == kCardValid)
        EXPECT_GT(NumberQuads(), 3);
      else
        EXPECT_EQ(NumberQuads(), 3);
    }
  }
}

TEST_F(RankCharm, ThePopupTakesTheInputAndClosesOnCancelOrButton2) {
  for (const int closeButton : {1, 2}) {
    SCOPED_TRACE(closeButton);
    charm.menu.page = 2;
    OpenPopup();
    Frame(6);
    Frame(4);
    Frame(4);
    EXPECT_EQ(charm.menu.page, 2);
    Frame(2);
    EXPECT_EQ(info.key1, "STEAM_NET_PLAYER_INFO1");
    Frame(0, 0);  // decide: no element ends the popup
    for (int f = 0; f < 20; ++f) Frame();
    EXPECT_EQ(charm.state, CSteamNetSeqRankCharm::kHelp);
    EXPECT_EQ(charm.popup->openState, CPauseMenu_Default::kOpen);
    // The window is drawn by the card and once more by the popup.
    ResetDrawList(&g_MainDrawList);
    info.Draw();
    const int once = InfoBandQuads();
    DrawCard();
    EXPECT_EQ(InfoBandQuads(), 2 * once);
    Frame(0, closeButton);
    for (int f = 0; f < 40 && charm.state == CSteamNetSeqRankCharm::kHelp; ++f) Frame();
    EXPECT_EQ(charm.state, CSteamNetSeqRankCharm::kBrowse);
    EXPECT_EQ(charm.popup, nullptr);
    // Browsing again: the card turns pages.
    Frame(6);
    EXPECT_EQ(charm.menu.page, 3);
  }
}

TEST_F(RankCharm, CancelOnTheCardLeaves) {
  Frame(0, 1);
  EXPECT_EQ(charm.state, CSteamNetSeqRankCharm::kClosing);
  EXPECT_EQ(charm.result, 1);
  for (int f = 0; f < 60 && charm.state != net_seq::kRankCharmDone; ++f) Frame();
  EXPECT_EQ(charm.state, net_seq::kRankCharmDone);
}

}  // namespace
}  // namespace rank_screens_test
