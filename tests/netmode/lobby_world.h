// Players of a simulated world, each with an online-mode manager of its own, for the lobby
// screens' tests: a member's screen is stepped in its context once a frame (after its control
// update has raised the frame's signals), then its manager runs the message window's frame. The
// messages each member was shown are kept in order; a message that waits for the player is
// answered through `Answer`.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "netmode/net_mode_member.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/peers.h"
#include "online/rooms.h"
#include "platform/online/world.h"
#include "scene/scene_fixture.h"

namespace lobby_world {

using online_peers::Peers;
using online_rooms::ServerOf;

class LobbyWorld : public scene_test::SceneTest {
 protected:
  void TearDown() override {
    SetSteamNetworkManager(nullptr);
    peers.reset();
    world.reset();
    SceneTest::TearDown();
  }

  struct Member : net_mode_member::NetModeMember {
    std::function<void()> step;  // the member's screen this frame
  };

  void Build(std::initializer_list<const char*> names, uint64_t seed = 7) {
    world = std::make_unique<vt::online::test::SimBackend>(vt::online::sim::WorldOptions{.seed = seed});
    peers = std::make_unique<Peers>(*world);
    for (const char* name : names) {
      peers->add({.name = name, .country = "JP"});
      members.push_back(std::make_unique<Member>());
    }
    ASSERT_TRUE(online_rooms::FetchUserInfo(*peers));
    vt::online::SetCurrentContext(nullptr);
  }
  // Makes the member's context and manager current.
  SteamNetworkManager& Enter(int i) {
    peers->enter(i);
    return members[static_cast<size_t>(i)]->Install();
  }
  void Frame() {
    peers->frame([this](int i) {
      Member& m = *members[static_cast<size_t>(i)];
      m.Install();
      if (m.step) m.step();
      m.Update();
    });
  }
  bool RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int f = 0; f < maxFrames; ++f) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // The player closes the member's message: YES/OK, or NO.
  void Answer(int i, bool yes = true) { members[static_cast<size_t>(i)]->Answer(yes); }
  std::vector<int>& Shown(int i) { return members[static_cast<size_t>(i)]->shown; }
  GAMESTEAM_CNetworkServer& Server(int i) { return ServerOf(*peers, i); }

  std::unique_ptr<vt::online::test::SimBackend> world;
  std::unique_ptr<Peers> peers;
  std::vector<std::unique_ptr<Member>> members;
};

}  // namespace lobby_world
