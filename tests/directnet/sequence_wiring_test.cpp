// The game's wiring of direct netplay: outside a network match and in a platform match the
// connection update returns 1 and touches no socket; the spine's hooks read the default set;
// the shutdown finds nothing open.
#include <gtest/gtest.h>

#include <cstdint>

#include "direct_fixtures.h"
#include "directnet/direct_close.h"
#include "directnet/direct_net_set.h"
#include "directnet/direct_net_state.h"
#include "directnet/net_connect.h"
#include "scene/chara_select.h"
#include "scene/scene_frame.h"
#include "scene/winner_demo.h"

namespace sequence_wiring_test {
namespace {

using direct_fixtures::OpenDescriptors;

struct Words {
  int32_t mode, match, session;
  Words(int32_t m, int32_t n, int32_t s) : mode(g_DirectNetMode), match(g_NetworkMatch), session(g_DirectNetSession) {
    g_DirectNetMode = m;
    g_NetworkMatch = n;
    g_DirectNetSession = s;
  }
  ~Words() {
    g_DirectNetMode = mode;
    g_NetworkMatch = match;
    g_DirectNetSession = session;
  }
};

TEST(DirectNetWiring, PlatformMatchFramesLeaveTheDescriptorsUnchanged) {
  ResetDirectNetHooks();
  const int32_t rows[][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}};  // direct mode, network match, session
  for (const auto& r : rows) {
    SCOPED_TRACE(r[1] * 10 + r[2]);
    Words words(r[0], r[1], r[2]);
    const int before = OpenDescriptors();
    for (int frame = 0; frame < 600; ++frame) {
      ASSERT_EQ(UpdateNetVSConnection(), 1);
      ASSERT_EQ(GetDirectNetHooks().updateConnection(), 1);
      GetDirectNetHooks().closeConnection();
      ASSERT_EQ(GetDirectNetHooks().connectionState(), 0);
      GetDirectNetHooks().startConnection();
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
  EXPECT_EQ(net::DefaultDirectNetSet().Manage().State(), netmatch::kVSIdle);
  EXPECT_EQ(net::DefaultDirectNetSet().Peer().ConnectionWord(), net::kConnectionNone);
}

TEST(DirectNetWiring, ShutdownFindsNothingOpenAndOpensNothing) {
  const int before = OpenDescriptors();
  ShutdownDirectNet();
  ShutdownDirectNet();
  EXPECT_EQ(OpenDescriptors(), before);
  // The game's close handlers without a connection: the request fails and opens nothing.
  EXPECT_FALSE(net::DefaultDirectSessionClose().RequestClose());
  EXPECT_FALSE(net::DefaultDirectSessionCloseEx().RequestClose());
  EXPECT_EQ(net::DefaultDirectSessionClose().state, 0);
  EXPECT_EQ(OpenDescriptors(), before);
  // The failure flag the scenes clear through the hook.
  net::g_DirectNetConnectionFailed = 1;
  GetDirectNetHooks().clearFailureLatch();
  EXPECT_EQ(net::g_DirectNetConnectionFailed, 0);
}

// Character select and the winner demo close through the default set's handlers, also after a
// handler of their own was taken away.
TEST(DirectNetWiring, TheGameScenesCloseThroughTheDefaultSet) {
  const CKillGameSessionClose* demo = &net::DefaultDirectSessionCloseEx();
  EXPECT_EQ(&GetCharaSelectScene().SessionClose(), &net::DefaultDirectSessionClose());
  EXPECT_EQ(&GetWinnerDemo().SessionClose(), demo);
  CKillGameSessionClose other;
  GetCharaSelectScene().SetSessionClose(&other);
  GetWinnerDemo().SetSessionClose(&other);
  GetCharaSelectScene().SetSessionClose(nullptr);
  GetWinnerDemo().SetSessionClose(nullptr);
  EXPECT_EQ(&GetCharaSelectScene().SessionClose(), &net::DefaultDirectSessionClose());
  EXPECT_EQ(&GetWinnerDemo().SessionClose(), demo);
}

}  // namespace
}  // namespace sequence_wiring_test
