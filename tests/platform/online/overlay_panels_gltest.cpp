// The overlay panels drawn on the GL device with the game's FreeType text over a backdrop of
// coloured bands: the friends panel (a Japanese and a Latin name, presence, a request, the own
// user id), the invite panel with its cursor, an incoming invitation, and the player panel. Set
// VT_TEST_PICTURES to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dxtools/Text/font_manage.h"
#include "Dxtools/gfx_test_env.h"
#include "platform/online/overlay/overlay_draw.h"
#include "platform/online/overlay/overlay_panels.h"
#include "platform/online/sim/sim_world.h"
#include "support/pictures.h"

namespace vt::online::overlay {
namespace {

using namespace vt::gfx;
using sim::SimPlatform;
using sim::SimWorld;

// "山田" in CP932.
const std::string kYamada = "\x8e\x52\x93\x63";

class PanelsGl : public vt::test::GlWindowGfx {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartGl("overlay panels", 640, 480));
    target_ = CreateRenderTargetTexture(640, 480, FMT_A8R8G8B8);
    ASSERT_NE(target_, nullptr);
    world.makeFriends(ann, yamada);
    world.makeFriends(ann, bob);
    world.disconnect(bob);
    dave.friends().call(Friends::Call::Request, ann.id(), daveCall);
    annPanels =
        std::make_unique<OverlayPanels>(ann, std::vector<std::string>{"ACHIEVE_ID_01", "ACHIEVE_ID_02"});
    yamadaPanels = std::make_unique<OverlayPanels>(yamada);
    settle();
  }
  void TearDown() override {
    painter.release();
    FreeTexture(target_);
    StopGl();
  }
  void settle(int frames = 6, PanelInput annIn = {}) {
    for (int i = 0; i < frames; ++i) {
      annPanels->frame(i == 0 ? annIn : PanelInput{});
      yamadaPanels->frame({});
      for (SimPlatform* p : {&ann, &yamada, &bob, &dave}) p->runCallbacks();
      world.step();
    }
  }
  std::vector<uint8_t> shoot(const OverlayPanels& panels, const char* name) {
    return ShootOverBands(
        target_, name, [&] { painter.draw(panels.view()); }, stride_);
  }
  // A pixel (B, G, R, A) of the last picture.
  const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) const {
    return px.data() + (static_cast<size_t>(y) * stride_ + x) * 4;
  }
  // Pixels of a block brighter than `level` in all three colours (text).
  int Bright(const std::vector<uint8_t>& px, int x0, int y0, int w, int h, int level = 200) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const uint8_t* p = at(px, x, y);
        n += p[0] > level && p[1] > level && p[2] > level;
      }
    return n;
  }
  double Mean(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) const {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) sum += (at(px, x, y)[0] + at(px, x, y)[1] + at(px, x, y)[2]) / 3.0;
    return sum / (w * h);
  }
  // The panel box: dark, blue-tinged; the veil leaves the bands outside it at under two-thirds of
  // their brightness; every row of text lies inside the box.
  void expectFrame(const std::vector<uint8_t>& px) {
    EXPECT_LT(Mean(px, 0, 0, 100, 480), 0.5 * 0x60);
    EXPECT_GT(Mean(px, 0, 0, 100, 480), 5.0);
    EXPECT_EQ(Bright(px, 0, 0, kPanelX - 2, 480), 0);
    EXPECT_EQ(Bright(px, kPanelX + kPanelWidth + 2, 0, 640 - kPanelX - kPanelWidth - 2, 480), 0);
    EXPECT_GT(Bright(px, kPanelX + 16, kPanelY + 7, 200, 22), 40);  // the title
  }

  TextureHandle* target_ = nullptr;
  int stride_ = 640;  // the pictures' row length in pixels
  SimWorld world{{.seed = 9, .controlLatencyFrames = 1}};
  SimPlatform& ann = world.addUser({.name = "Ann", .country = "JP"});
  SimPlatform& yamada = world.addUser({.name = kYamada, .country = "JP"});
  SimPlatform& bob = world.addUser({.name = "Bob", .country = "JP"});
  SimPlatform& dave = world.addUser({.name = "Dave", .country = "JP"});
  CallResult<FriendCallDone> daveCall{[](const FriendCallDone&) {}};
  std::unique_ptr<OverlayPanels> annPanels, yamadaPanels;
  PanelPainter painter;
};

TEST_F(PanelsGl, EachPanelOverTheScene) {
  // Friends: the own id, Yamada online, Bob offline, Dave's request, the add row; cursor on the
  // first row.
  PanelInput toggle;
  toggle.toggle = true;
  settle(2, toggle);
  ASSERT_EQ(annPanels->panel(), Panel::Friends);
  std::vector<uint8_t> px = shoot(*annPanels, "friends");
  expectFrame(px);
  const int rowsTop = kPanelY + 46 + 24 + 6;
  EXPECT_GT(Bright(px, kPanelX + 16, kPanelY + 46, 300, 20, 150), 60);  // "Your user id: ..."
  EXPECT_GT(Bright(px, kPanelX + 16, rowsTop, 60, 18), 20);             // the Japanese name
  for (int row = 1; row < 5; ++row)
    EXPECT_GT(Bright(px, kPanelX + 16, rowsTop + 28 * row, 200, 18, 120), 20) << row;
  // The cursor bar behind the first row: blue above red and green.
  const uint8_t* bar = at(px, kPanelX + 12, rowsTop + 20);
  EXPECT_GT(bar[0], bar[2] + 60);

  // Invite: a lobby of Ann's; Yamada is the one friend online.
  LobbyId lobby = 0;
  CallResult<LobbyCreated> created([&](const LobbyCreated& e) { lobby = e.lobby; });
  ann.lobbies().create(4, created);
  settle();
  ann.overlay().showInviteOverlay(lobby);
  settle(2);
  ASSERT_EQ(annPanels->panel(), Panel::Invite);
  ASSERT_EQ(annPanels->view().rows.size(), 1u);
  PanelInput decide;
  decide.decide = true;
  settle(4, decide);
  EXPECT_EQ(annPanels->view().message, "Invitation sent to " + kYamada + ".");
  px = shoot(*annPanels, "invite");
  expectFrame(px);
  int yellow = 0;  // the message line
  for (int y = kPanelY + kPanelHeight - 32; y < kPanelY + kPanelHeight - 14; ++y)
    for (int x = kPanelX + 16; x < kPanelX + 316; ++x) {
      const uint8_t* p = at(px, x, y);
      yellow += p[2] > 200 && p[1] > 170 && p[0] < 160;
    }
  EXPECT_GT(yellow, 40);

  // Yamada's incoming invitation.
  settle();
  ASSERT_EQ(yamadaPanels->panel(), Panel::Incoming);
  px = shoot(*yamadaPanels, "incoming");
  expectFrame(px);
  EXPECT_GT(Bright(px, kPanelX + 16, kPanelY + 46, 300, 20, 150), 60);  // "Ann invites you..."

  // The player panel with one achievement unlocked.
  ASSERT_TRUE(ann.stats().requestCurrent());
  settle();
  ASSERT_TRUE(ann.stats().setAchievement("ACHIEVE_ID_02"));
  ann.overlay().showStatsOverlay(ann.id());
  settle(2);
  ASSERT_EQ(annPanels->panel(), Panel::Player);
  px = shoot(*annPanels, "player");
  expectFrame(px);
  const int achievementRow = kPanelY + 46 + 24 * 3 + 6;
  EXPECT_GT(Bright(px, kPanelX + 16, achievementRow, 200, 18), 20);
  // A read-only row has no cursor bar behind it.
  const uint8_t* behind = at(px, kPanelX + 12, achievementRow + 20);
  EXPECT_LT(behind[0], behind[2] + 60);
}

// The user id being typed in "Add a friend by user id" has the row's whole width: an 18-digit id
// (the longest a user has) and the 20 digits the row takes are drawn to their last glyph, inside
// the panel.
TEST_F(PanelsGl, ATypedUserIdIsDrawnWhole) {
  for (const std::string digits : {"144115188075855871", "18446744073709551615"}) {
    SCOPED_TRACE(digits);
    const std::string text = "User id: " + digits + "_";
    PanelView view;
    view.panel = Panel::Friends;
    view.title = "Friends";
    view.header = {"Your user id: 72057594037927937"};
    view.rows = {{"Yamada", PresenceText(Presence::Online), true}, {text, "", true}};
    view.cursor = 1;
    std::vector<uint8_t> px = ShootOverBands(
        target_, ("typed id " + std::to_string(digits.size())).c_str(), [&] { painter.draw(view); }, stride_);
    expectFrame(px);
    // The text's own width, as the painter renders it.
    int width = 0;
    TextureHandle* rendered = vt::text::RenderTextTexture(18, text.c_str(), &width, 0, 0);
    ASSERT_NE(rendered, nullptr);
    FreeTexture(rendered);
    const int left = kPanelX + 16, rowTop = kPanelY + 46 + 24 + 6 + 28;
    int rightmost = -1;
    for (int x = left; x < kPanelX + kPanelWidth; ++x)
      if (Bright(px, x, rowTop, 1, 18) > 0) rightmost = x;
    // The underscore ends the text: the last lit column is within its glyph's end.
    EXPECT_GE(rightmost, left + width - 4) << "text " << width << " px";
    EXPECT_LT(rightmost, kPanelX + kPanelWidth - 8);
  }
}

}  // namespace
}  // namespace vt::online::overlay
