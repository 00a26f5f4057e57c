// The net-match windows drawn on the GL device with the sample fonts: the quit prompt of the local
// player in a match on the platform, the notice with its elapsed time and button over a dimmed
// screen, and the connection wait under its fade. Set VT_TEST_PICTURES to a folder to keep them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Dxtools/Text/system_font.h"
#include "Dxtools/gfx_test_env.h"
#include "directnet/direct_net_state.h"
#include "netmode/net_vs_message_windows.h"
#include "support/pictures.h"
#include "support/test_util.h"

namespace net_vs_message_windows_gltest {
namespace {

using namespace vt::gfx;

int SideZero() { return 1; }  // battle role 1: the local battler is side 0
int NoDirect() { return 0; }

class NetWindowsGl : public vt::test::GlWindowGfx {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartGl("netwindows", 640, 480));
    for (const char* name : {"_sysfont.ini", "grp"})
      std::filesystem::copy(std::filesystem::path(VT_SAMPLE_DIR) / name, name,
                            std::filesystem::copy_options::recursive);
    const char* words[] = {"CONFIRM",
                           "MATCH ENDED",
                           "Time played ",
                           "The match is over.",
                           "Returning to the network menu.",
                           "",
                           "",
                           "Closing the connection...",
                           "Please wait",
                           "Player 1 left the match.",
                           "Player 2 left the match.",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "Leave the match and return to the network menu?"};
    std::string text;
    for (const char* w : words) text += std::string("\"") + w + "\"\r\n";
    text += "\"\\\\\\\\END\\\\\\\\\"\r\n";
    for (const char* language : {"eng", "jpn"})
      vt::test::WriteFile(std::filesystem::path("Information") / language / "NetVSKillInfoWord.ini", text);
    vt::text::LoadSystemFonts();
    target_ = CreateRenderTargetTexture(640, 480, FMT_A8R8G8B8);
    ASSERT_NE(target_, nullptr);
    g_NetworkMatch = 1;
    w.battleRole = SideZero;
    w.directMatch = NoDirect;
  }
  void TearDown() override {
    g_NetworkMatch = 0;
    ResetDrawList(&g_MainDrawList);
    FreeTexture(target_);
    vt::text::FreeBitmapFonts();
    StopGl();
  }

  // Renders the windows over coloured bands and returns the pixels (B, G, R, A).
  std::vector<uint8_t> Shoot(const char* name) {
    return ShootOverBands(target_, name, [this] { w.Draw(); }, width_);
  }
  // Over a block of pixels: how many are white-ish (text), and the mean of the three channels.
  struct Block {
    int bright = 0;
    double mean = 0;
  };
  Block Measure(const std::vector<uint8_t>& px, int x0, int y0, int x1, int y1) const {
    Block b;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = px.data() + (size_t(y) * width_ + x) * 4;
        b.bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
        sum += (p[0] + p[1] + p[2]) / 3.0;
      }
    b.mean = sum / ((x1 - x0) * (y1 - y0));
    return b;
  }
  int Bright(const std::vector<uint8_t>& px, int x0, int y0, int x1, int y1) const {
    return Measure(px, x0, y0, x1, y1).bright;
  }
  double Mean(const std::vector<uint8_t>& px, int x0, int y0, int x1, int y1) const {
    return Measure(px, x0, y0, x1, y1).mean;
  }

  NetVSMessageWindowsImpl w;
  TextureHandle* target_ = nullptr;
  int width_ = 0;
};

TEST_F(NetWindowsGl, TheLocalPlayersQuitPromptOnSideZero) {
  const auto bare = Shoot("bare.png");
  w.OpenPrompt(0, 1);
  for (int i = 0; i < 20; ++i) w.Update();
  const auto px = Shoot("quit_prompt.png");
  EXPECT_GT(Bright(px, 0, 180, 640, 300), 300);  // the question and YES / NO
  EXPECT_EQ(Bright(bare, 0, 180, 640, 300), 0);
  EXPECT_LT(Mean(px, 0, 0, 640, 40), Mean(bare, 0, 0, 640, 40)) << "the screen behind is dimmed";
}

TEST_F(NetWindowsGl, TheNoticeWithItsElapsedTimeAndButton) {
  const auto bare = Shoot("bare.png");
  w.elapsedSeconds = 3725;
  w.ShowMatchNotice(0, 1);
  for (int i = 0; i < 140; ++i) w.Update();
  ASSERT_FALSE(w.notice.lines[5].IsHidden());
  const auto px = Shoot("match_notice.png");
  EXPECT_GT(Bright(px, 0, 160, 640, 320), 300);  // reason, outcome, time and button
  EXPECT_LT(Mean(px, 0, 0, 640, 40), Mean(bare, 0, 0, 640, 40)) << "the screen behind is dimmed";
}

TEST_F(NetWindowsGl, TheConnectionWaitUnderItsFade) {
  const auto bare = Shoot("bare.png");
  w.ShowConnectionWait();
  for (int i = 0; i < 30; ++i) w.Update();
  const auto px = Shoot("connection_wait.png");
  EXPECT_GT(Bright(px, 0, 180, 640, 300), 100);
  // The fade darkens the whole screen by 168 of 255.
  EXPECT_NEAR(Mean(px, 0, 0, 640, 40), Mean(bare, 0, 0, 640, 40) * (255 - 168) / 255.0, 6.0);
}

}  // namespace
}  // namespace net_vs_message_windows_gltest
