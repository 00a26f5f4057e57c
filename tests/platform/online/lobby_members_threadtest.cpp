// A lobby member's membership test against the service's members events: the I/O thread replaces
// the mirror's member list whole each time someone leaves, while another thread asks who is a
// member, as the host's logic thread asks every frame for every room member.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lobbyd/service.h"
#include "platform/online/net/net_platform.h"

namespace vt::online {
namespace lobby_members_threadtest {

using Clock = std::chrono::steady_clock;

class Users {
 public:
  explicit Users(int count) {
    lobbyd::ServiceOptions o;
    o.listen = "127.0.0.1:0";
    o.testMode = true;
    service_ = std::make_unique<lobbyd::Service>(o);
    std::string error;
    EXPECT_TRUE(service_->start(&error)) << error;
    for (int i = 0; i < count; ++i) {
      net::NetOptions n;
      n.port = service_->tcpPort();
      n.name = "User" + std::to_string(i);
      n.seed.fill(static_cast<uint8_t>(i + 1));
      n.scriptedMicrophone = true;
      users_.push_back(std::make_unique<net::NetPlatform>(std::move(n)));
    }
  }
  ~Users() {
    for (auto& u : users_) u->shutdown();
  }
  Platform& operator[](size_t i) { return *users_[i]; }
  UserId id(size_t i) { return users_[i]->identity().selfId(); }

  // Drains every user's queue until `done` holds; false when it still does not after a give-up
  // far above what one answer of the service takes on a loaded machine.
  bool until(const std::function<bool()>& done) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
    while (true) {
      for (auto& u : users_) u->runCallbacks();
      if (done()) return true;
      if (Clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::unique_ptr<lobbyd::Service> service_;
  std::vector<std::unique_ptr<net::NetPlatform>> users_;
};

// The host owns the lobby; six watchers join before the battler, then leave one by one while
// another thread asks, without a pause, whether the battler is a member. Every leave moves the
// battler up an index in a new list: a test that read the list one index at a time, across two
// versions of it, would answer "not a member" for one who never left.
TEST(LobbyMembers, AMemberWhoStaysIsAMemberOnEveryAskWhileOthersLeave) {
  constexpr size_t kWatchers = 6;
  constexpr int kRounds = 4;
  const size_t battler = kWatchers + 1;
  Users users(static_cast<int>(battler + 1));
  Platform& host = users[0];
  ASSERT_TRUE(users.until([&] {
    for (size_t i = 0; i <= battler; ++i)
      if (!users[i].identity().loggedOn()) return false;
    return true;
  }));
  int asksInAll = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    LobbyId lobby = 0;
    CallResult<LobbyCreated> created([&](const LobbyCreated& e) {
      if (e.result == Result::Ok) lobby = e.lobby;
    });
    ASSERT_NE(host.lobbies().create(16, created), 0u);
    ASSERT_TRUE(users.until([&] { return !created.pending(); }));
    ASSERT_NE(lobby, 0u);
    for (size_t i = 1; i <= battler; ++i) {
      JoinResponse response = JoinResponse::Error;
      CallResult<LobbyEntered> entered([&](const LobbyEntered& e) { response = e.response; });
      ASSERT_NE(users[i].lobbies().join(lobby, entered), 0u);
      ASSERT_TRUE(users.until([&] { return !entered.pending(); }));
      ASSERT_EQ(response, JoinResponse::Success);
    }
    ASSERT_TRUE(
        users.until([&] { return host.lobbies().memberCount(lobby) == static_cast<int32_t>(battler + 1); }));
    const UserId battlerId = users.id(battler);
    ASSERT_TRUE(host.lobbies().isMember(lobby, battlerId));

    std::atomic<bool> stop{false};
    std::atomic<int> asks{0}, notMember{0};
    std::thread asker([&] {
      while (!stop.load(std::memory_order_acquire)) {
        if (!host.lobbies().isMember(lobby, battlerId)) notMember.fetch_add(1);
        asks.fetch_add(1);
      }
    });
    ASSERT_TRUE(users.until([&] { return asks.load() > 0; }));
    for (size_t w = 1; w <= kWatchers; ++w) {
      users[w].lobbies().leave(lobby);
      const auto left = static_cast<int32_t>(battler + 1 - w);
      EXPECT_TRUE(users.until([&] { return host.lobbies().memberCount(lobby) == left; })) << "watcher " << w;
    }
    stop.store(true, std::memory_order_release);
    asker.join();
    EXPECT_EQ(notMember.load(), 0) << "of " << asks.load() << " asks";
    EXPECT_FALSE(host.lobbies().isMember(lobby, users.id(1)));
    asksInAll += asks.load();
    users[battler].lobbies().leave(lobby);
    host.lobbies().leave(lobby);
  }
  EXPECT_GT(asksInAll, 0);
}

}  // namespace lobby_members_threadtest
}  // namespace vt::online
