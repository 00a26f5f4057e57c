// NetPlatform against an in-thread lobby service: the back-off table, the fallback over the
// control connection when UDP is blocked, a kick (logged off, outstanding calls failed at once,
// logged in again after the back-off), file calls on a worker when the service goes away, and a
// restart that keeps the user and its files.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "platform/online/service_backend.h"

namespace vt::online::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

TEST(NetPlatformBackOff, OneTwoFourThenTen) {
  const std::vector<std::pair<int, int>> rows = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 10}, {9, 10}};
  for (const auto& [failed, seconds] : rows) {
    SCOPED_TRACE(failed);
    EXPECT_EQ(net::ReconnectDelay(failed).count(), seconds);
  }
}

bool ReadFrom(World& world, Platform& p, UserId from, size_t size) {
  std::array<uint8_t, 1200> buffer{};
  bool found = false;  // runUntil asks once more after the loop: the packet is read only once
  return world.runUntil(
      [&] {
        while (!found && p.peers().nextPacketSize(0) != 0) {
          const PacketRead r = p.peers().read(0, buffer);
          found = r.ok && r.from == from && r.size == size;
        }
        return found;
      },
      120);
}

TEST(NetPlatformService, BlockedUdpFallsBackToTheControlConnectionWithinThreeSeconds) {
  ServiceBackend world;
  world.blockUdp(true);
  Platform& a = world.addUser({.name = "Walled", .country = "JP"});
  world.blockUdp(false);
  Platform& b = world.addUser({.name = "Open", .country = "JP"});
  auto& na = world.user(0);
  auto& nb = world.user(1);
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return na.usingFallback(); }, 4000ms));
  EXPECT_FALSE(na.udpConfirmed());
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return nb.udpConfirmed(); }, 4000ms));
  EXPECT_FALSE(nb.usingFallback());
  ASSERT_TRUE(a.peers().acceptSession(b.identity().selfId()));
  ASSERT_TRUE(b.peers().acceptSession(a.identity().selfId()));
  // Both ways, with the sender stamped by the service.
  ASSERT_TRUE(a.peers().send(b.identity().selfId(), Bytes(1200, 7), 0));
  EXPECT_TRUE(ReadFrom(world, b, a.identity().selfId(), 1200));
  ASSERT_TRUE(b.peers().send(a.identity().selfId(), Bytes(3, 9), 0));
  EXPECT_TRUE(ReadFrom(world, a, b.identity().selfId(), 3));
  // The service counts a forward once it has handed it over: the reader may be first.
  EXPECT_TRUE(ServiceBackend::waitFor([&] { return world.service().counters().tcpForwarded >= 1u; }));
}

TEST(NetPlatformService, AKickFailsOutstandingCallsAtOnceAndTheClientLogsInAgainAfterTheBackOff) {
  ServiceBackend world;
  Platform& a = world.addUser({.name = "Alice", .country = "JP"});
  auto& na = world.user(0);
  const UserId id = a.identity().selfId();
  // Calls sent together with the kick: whichever the service did not answer fails at once.
  std::vector<Result> results;
  std::vector<std::unique_ptr<CallResult<LobbyMatchList>>> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(std::make_unique<CallResult<LobbyMatchList>>(
        [&](const LobbyMatchList& e) { results.push_back(e.result); }));
    ASSERT_NE(a.lobbies().search({}, *calls.back()), 0u);
  }
  world.service().kick(id);
  const auto kickedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return !a.identity().loggedOn(); }));
  EXPECT_FALSE(a.utils().networkAlive());
  ASSERT_TRUE(world.runFor([&] { return results.size() == 3; },
                           std::chrono::microseconds(10 * 16667) + world.schedulingMargin()));
  for (Result r : results) EXPECT_TRUE(r == Result::Ok || r == Result::NoConnection);
  CallResult<LobbyCreated> refused([](const LobbyCreated&) {});
  EXPECT_EQ(a.lobbies().create(4, refused), 0u);  // logged off: not made
  EXPECT_FALSE(a.cloud().write("X", Bytes(1, 1)));
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return a.identity().loggedOn(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - kickedAt, 900ms);  // the first back-off step
  EXPECT_EQ(na.logins(), 2);
  EXPECT_EQ(a.identity().selfId(), id);
}

TEST(NetPlatformService, FileCallsOnAWorkerEndAtOnceWhenTheServiceGoes) {
  ServiceBackend world;
  Platform& a = world.addUser({.name = "Alice", .country = "JP"});
  ASSERT_TRUE(a.cloud().write("DCARD.UMS", Bytes(1640, 1)));
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  // The longest of the calls that failed: those the service's going ended. A call that goes
  // through may take as long as a loaded machine makes it; one that fails does so at once.
  std::atomic<int64_t> longestFailedMs{0};
  std::thread worker([&] {
    std::array<uint8_t, 2048> buffer{};
    const auto timed = [&](auto call) {
      const auto start = std::chrono::steady_clock::now();
      const bool ok = call();
      const int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count();
      if (!ok) longestFailedMs.store(std::max(longestFailedMs.load(), ms));
    };
    while (!stop.load()) {
      timed([&] { return a.cloud().write("bb.rep", Bytes(200000, static_cast<uint8_t>(calls.load()))); });
      timed([&] { return a.cloud().read("DCARD.UMS", buffer) == 1640; });
      ++calls;
    }
  });
  // A failed check below still ends the worker before the test leaves.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& worker;
    ~Joiner() {
      stop = true;
      if (worker.joinable()) worker.join();
    }
  } joiner{stop, worker};
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return calls.load() >= 3; }));
  ASSERT_TRUE(world.restartService(0));
  const int before = calls.load();
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return calls.load() > before + 3; }));
  stop = true;
  worker.join();
  // A call that waited for the service would have run to the calls' bound (on the steady clock,
  // as here, and no sooner): every one that failed ended far before it, at once.
  EXPECT_LT(longestFailedMs.load(), std::chrono::milliseconds(net::timing::kFileCall).count());
  // Every file is whole afterwards, old or new.
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return a.identity().loggedOn(); }));
  std::vector<uint8_t> back(200000);
  ASSERT_EQ(a.cloud().read("bb.rep", back), 200000);
  EXPECT_TRUE(std::all_of(back.begin(), back.end(), [&](uint8_t v) { return v == back[0]; }));
  EXPECT_EQ(a.cloud().size("DCARD.UMS"), 1640);
}

TEST(NetPlatformService, ARestartKeepsUsersAndFilesAndDropsLobbies) {
  ServiceBackend world;
  Platform& a = world.addUser({.name = "Alice", .country = "JP"});
  Platform& b = world.addUser({.name = "Bob", .country = "JP"});
  const UserId idA = a.identity().selfId();
  LobbyId lobby = 0;
  CallResult<LobbyCreated> created([&](const LobbyCreated& e) { lobby = e.lobby; });
  ASSERT_NE(a.lobbies().create(4, created), 0u);
  ASSERT_TRUE(world.runUntil([&] { return !created.pending(); }, 120));
  ASSERT_TRUE(a.cloud().write("DCARD.UMS", Bytes(10, 1)));
  // Every user is logged off by it; the client may be back by the time it returns.
  EXPECT_TRUE(world.restartService(30));
  EXPECT_EQ(a.lobbies().owner(lobby), 0u);  // the mirror went with the connection
  // Logged on again once the back-off lets them; a give-up limit far above its steps (at most
  // 10 s), on the clock the back-off runs on.
  ASSERT_TRUE(world.runFor([&] { return a.identity().loggedOn() && b.identity().loggedOn(); }, 90s));
  EXPECT_EQ(a.identity().selfId(), idA);
  JoinResponse response = JoinResponse::Success;
  CallResult<LobbyEntered> joined([&](const LobbyEntered& e) { response = e.response; });
  ASSERT_NE(b.lobbies().join(lobby, joined), 0u);
  ASSERT_TRUE(world.runUntil([&] { return !joined.pending(); }, 120));
  EXPECT_EQ(response, JoinResponse::DoesNotExist);
  EXPECT_EQ(a.cloud().size("DCARD.UMS"), 10);
}

TEST(NetPlatformService, ACallBeyondTheServicesRequestLimitIsRefusedUntilOneEnds) {
  lobbyd::LobbydConfig config = lobbyd::DefaultLobbydConfig();
  config.limits.outstandingRequests = 2;
  ServiceBackend world(config);
  Platform& a = world.addUser({.name = "Alice", .country = "JP"});
  world.dropAnswers(a, 2);  // the first two calls stay in flight until their bound
  const uint64_t requestsBefore = world.service().counters().requests;
  int ended = 0;
  CallResult<LobbyMatchList> first([&](const LobbyMatchList&) { ++ended; });
  CallResult<LobbyMatchList> second([&](const LobbyMatchList&) { ++ended; });
  CallResult<LobbyMatchList> third([&](const LobbyMatchList&) { ++ended; });
  ASSERT_NE(a.lobbies().search({}, first), 0u);
  ASSERT_NE(a.lobbies().search({}, second), 0u);
  EXPECT_EQ(a.lobbies().search({}, third), 0u);  // refused at once, nothing sent
  // Ended (a kick fails them at once rather than at their 15 s bound), calls go out again. The
  // kick waits until the service has read both, so neither withholding outlives it.
  ASSERT_TRUE(
      ServiceBackend::waitFor([&] { return world.service().counters().requests >= requestsBefore + 2; }));
  world.service().kick(a.identity().selfId());
  ASSERT_TRUE(world.runUntil([&] { return ended == 2; }, 120));
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return a.identity().loggedOn(); }, 4000ms));
  CallResult<LobbyMatchList> later([&](const LobbyMatchList&) { ++ended; });
  ASSERT_NE(a.lobbies().search({}, later), 0u);
  EXPECT_TRUE(world.runUntil([&] { return ended == 3; }, 120));
}

TEST(NetPlatformService, WithoutAServiceTheClientStaysLoggedOffAndShutsDownPromptly) {
  // A port nobody listens on, nor takes while the client tries it.
  const vt::test::ReservedPort nobody;
  ASSERT_NE(nobody.number(), 0);
  net::NetOptions o;
  o.port = nobody.number();
  o.name = "Alone";
  net::NetPlatform p(o);
  // The refused first attempt ends: a start-up waiting for the log-on stops waiting.
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return !p.identity().logOnPending(); }));
  EXPECT_FALSE(p.identity().loggedOn());
  // Why, for the player: read while the I/O thread goes on trying.
  EXPECT_EQ(p.identity().logOnProblem(), "The service did not answer at " + nobody.address() + ".");
  EXPECT_FALSE(p.utils().networkAlive());
  EXPECT_EQ(p.cloud().size("X"), -1) << "a call that cannot be made is no empty file";
  // The client waits a back-off for its next attempt: the shutdown's wake cuts that wait short,
  // however late the machine lets either thread run, and the client tells whether it did.
  p.shutdown();
  EXPECT_FALSE(p.shutdownWaitedOnATimer()) << "shutdown waited for the back-off";
}

}  // namespace
}  // namespace vt::online::test
