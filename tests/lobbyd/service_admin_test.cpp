// The admin socket and the operations behind it: mode 0600, one answer per line through the
// configured handler, kick, the test-mode faults (dropped answers, blocked UDP, time, invites)
// refused outside test mode, and a backup that opens as a database.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "lobbyd/admin_commands.h"
#include "lobbyd/raw_client.h"
#include "lobbyd/service.h"
#include "lobbyd/sqlite_store.h"

namespace vt::lobbyd {
namespace {

using testing::RawClient;
using testing::SeedOf;
namespace wire = lobby::wire;
namespace relay = lobby::relay;

struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const char* name)
      : path(std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

std::string AdminLine(const std::string& socketPath, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPath.c_str(), sizeof(a.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return "no connection";
  }
  const std::string out = line + "\n";
  ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[256];
  while (answer.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Waits until the service's counter reaches `value` (a give-up limit far above the work).
bool WaitForCount(Service& svc, uint64_t ServiceCounters::*counter, uint64_t value) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (svc.counters().*counter < value) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// A toy handler: the real command language lives with the admin line parser.
TEST(ServiceAdmin, SocketAnswersLinesAndKicks) {
  TempDir dir("lobbyd_admin_");
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.db = (dir.path / "svc.db").string();
  o.adminPath = (dir.path / "admin.sock").string();
  o.adminHandler = RunAdminLine;
  Service svc(o);
  ASSERT_TRUE(svc.start());
  struct stat st {};
  ASSERT_EQ(::stat(o.adminPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  RawClient a(svc.tcpPort());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  const std::string list = AdminLine(o.adminPath, "user list");
  EXPECT_NE(list.find(std::to_string(a.ok.user) + " Alice"), std::string::npos) << list;
  EXPECT_NE(list.find(" online"), std::string::npos) << list;
  EXPECT_EQ(AdminLine(o.adminPath, "nonsense").rfind("error: ", 0), 0u);
  // Test-mode commands are refused by a service outside test mode.
  EXPECT_EQ(AdminLine(o.adminPath, "time offset 60").rfind("error: ", 0), 0u);
  EXPECT_EQ(AdminLine(o.adminPath, "file stat " + std::to_string(a.ok.user) + " NOFILE"),
            "error: no such file\n");
  EXPECT_EQ(AdminLine(o.adminPath, "kick " + std::to_string(a.ok.user)), "ok\n");
  auto kicked = a.waitFor(wire::MsgType::Kicked);
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->as<wire::Kicked>().reason, wire::KickReason::Admin);
  EXPECT_TRUE(a.closedWithin());
  EXPECT_EQ(AdminLine(o.adminPath, "kick " + std::to_string(a.ok.user)), "error: user not connected\n");

  // A backup is a database the store opens, with the user in it.
  const std::string copy = (dir.path / "copy.db").string();
  bool backedUp = false;
  ASSERT_TRUE(svc.admin([&](AdminOps& ops) { backedUp = ops.backup(copy); }));
  EXPECT_TRUE(backedUp);
  EXPECT_TRUE(SqliteStore::Open(copy));
  svc.stop();
  EXPECT_FALSE(std::filesystem::exists(o.adminPath)) << "the socket goes with the service";
}

// `user show` adds the achievements the user has unlocked, in name order; statistics and locked
// achievements are not listed, and another user's unlocks are not this one's.
TEST(ServiceAdmin, UserShowListsUnlockedAchievements) {
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  Service svc(o);
  ASSERT_TRUE(svc.start());
  RawClient a(svc.tcpPort()), b(svc.tcpPort());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(b.login(SeedOf(2), "Bob"));
  EXPECT_EQ(a.call(wire::StatsStore{
                       {{"ACHIEVE_ID_30", 1}, {"ACHIEVE_ID_01", 1}, {"ACHIEVE_ID_02", 0}, {"stat_30_00", 7}}})
                .result,
            lobby::Result::Ok);
  const auto show = [&](uint64_t user) {
    std::string answer;
    EXPECT_TRUE(
        svc.admin([&](AdminOps& ops) { answer = RunAdminLine(ops, "user show " + std::to_string(user)); }));
    return answer.substr(answer.find('\n') + 1);
  };
  EXPECT_EQ(show(a.ok.user), "achievements: ACHIEVE_ID_01 ACHIEVE_ID_30");
  EXPECT_EQ(show(b.ok.user), "achievements: none");
}

TEST(ServiceAdmin, TestModeFaults) {
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.testMode = true;
  Service svc(o);
  ASSERT_TRUE(svc.start());
  RawClient a(svc.tcpPort()), b(svc.tcpPort());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(b.login(SeedOf(2), "Bob"));

  // Dropped answers: the next create gets none, the one after is answered.
  ASSERT_TRUE(svc.admin([](AdminOps& ops) { EXPECT_TRUE(ops.failNext(wire::MsgType::LobbyCreate, 1)); }));
  a.send(wire::LobbyCreate{4}, 77);
  EXPECT_FALSE(a.next(300));
  EXPECT_EQ(a.call(wire::LobbyCreate{4}).result, lobby::Result::Ok);

  // Blocked UDP: registration never confirms, and packets reach Bob over TCP.
  ASSERT_TRUE(svc.admin([](AdminOps& ops) { EXPECT_TRUE(ops.blockUdp(true)); }));
  EXPECT_FALSE(b.registerUdp(3000));
  a.send(wire::SendPacket{b.ok.user, 0, {1}});
  EXPECT_TRUE(b.waitFor(wire::MsgType::Packet));

  // Time and invitations.
  ASSERT_TRUE(svc.admin([&](AdminOps& ops) {
    EXPECT_TRUE(ops.setServerTime(2000000000));
    EXPECT_TRUE(ops.invite(a.ok.user, b.ok.user, 5));
  }));
  auto time = b.waitFor(wire::MsgType::TimeChanged);
  ASSERT_TRUE(time);
  EXPECT_NEAR(time->as<wire::TimeChanged>().serverTime, 2000000000.0, 2.0);
  auto invited = b.waitFor(wire::MsgType::Invited);
  ASSERT_TRUE(invited);
  EXPECT_EQ(invited->as<wire::Invited>().fromName, "Alice");
}

// A test-mode service on an ephemeral port, its ids from a fixed seed.
ServiceOptions LinkTestOptions() {
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.testMode = true;
  o.idSeed = 7;
  return o;
}

TEST(ServiceAdmin, LinksDelayAndPartitionRelayedPackets) {
  Service svc(LinkTestOptions());
  ASSERT_TRUE(svc.start());
  RawClient a(svc.tcpPort()), b(svc.tcpPort());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(b.login(SeedOf(2), "Bob"));
  ASSERT_TRUE(a.registerUdp());
  ASSERT_TRUE(b.registerUdp());
  auto hop = [&](RawClient& from, RawClient& to, int timeoutMs) {
    const auto t0 = std::chrono::steady_clock::now();
    from.sendUdp(from.datagram(relay::Kind::Data, to.ok.user, {1}));
    const bool got = to.receiveUdp(timeoutMs).has_value();
    return got ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count()
               : -1.0;
  };
  // A delay long beside what a loaded machine adds to a hop, so that the direction without it is
  // told apart by being quicker than the delay, whatever the machine's speed.
  constexpr int kLatencyMs = 1500;
  ASSERT_TRUE(svc.admin(
      [&](AdminOps& ops) { EXPECT_TRUE(ops.setLink(a.ok.user, b.ok.user, {.latencyMs = kLatencyMs})); }));
  const double delayed = hop(a, b, 60000);
  EXPECT_GE(delayed, kLatencyMs - 5.0);
  EXPECT_EQ(svc.counters().linkDelayed, 1u) << "the rule held the packet back";
  const double other = hop(b, a, 60000);
  EXPECT_GE(other, 0.0);
  EXPECT_LT(other, kLatencyMs) << "the other direction is not affected";
  EXPECT_EQ(svc.counters().linkDelayed, 1u);
  ASSERT_TRUE(svc.admin([&](AdminOps& ops) { ops.setLink(a.ok.user, b.ok.user, {.partitioned = true}); }));
  a.sendUdp(a.datagram(relay::Kind::Data, b.ok.user, {1}));
  ASSERT_TRUE(WaitForCount(svc, &ServiceCounters::linkLost, 1)) << "partitioned";
  EXPECT_FALSE(b.receiveUdp(0));
  ASSERT_TRUE(svc.admin([&](AdminOps& ops) { EXPECT_TRUE(ops.clearLink(a.ok.user, b.ok.user)); }));
  EXPECT_GE(hop(a, b, 60000), 0.0);
  const ServiceCounters k = svc.counters();
  EXPECT_EQ(k.linkLost + k.linkDelayed + k.linkDuplicated, 2u) << "no rule after the clear";
}

// Each form of a link rule, set through the admin line as an operator types it, bends the packets
// of the pairs it names and no others; where several rules fit a pair, the most specific one
// decides: the pair's own, then the sender's, then the target's, then the rule for every pair.
// Every outcome is proven by the service's link counters as well as by what arrives.
TEST(ServiceAdmin, LinkRulesOfEveryFormFitTheirPairsMostSpecificFirst) {
  enum Outcome { Once, Lost, Twice, Late };
  struct Hop {
    char from, to;
    Outcome outcome;
  };
  struct Row {
    const char* what;
    std::vector<std::string> rules;  // A, B and C stand for the three users' ids
    std::vector<Hop> hops;
  };
  const Row rows[] = {
      {"A B",
       {"link set A B loss=1"},
       {{'A', 'B', Lost}, {'B', 'A', Once}, {'A', 'C', Once}, {'C', 'B', Once}}},
      {"* B",
       {"link set * B loss=1"},
       {{'A', 'B', Lost}, {'C', 'B', Lost}, {'B', 'A', Once}, {'A', 'C', Once}}},
      {"A *",
       {"link set A * loss=1"},
       {{'A', 'B', Lost}, {'A', 'C', Lost}, {'B', 'A', Once}, {'C', 'B', Once}}},
      {"* *", {"link set * * loss=1"}, {{'A', 'B', Lost}, {'B', 'A', Lost}, {'C', 'A', Lost}}},
      {"the sender's rule before the target's, the target's before every pair's",
       {"link set * * loss=1", "link set * B duplicate=1", "link set A * latency=30"},
       {{'A', 'B', Late}, {'C', 'B', Twice}, {'A', 'C', Late}, {'B', 'C', Lost}}},
      {"the pair's own rule first, and a cleared rule hands the pair back",
       {"link set A * loss=1", "link set A B duplicate=1", "link clear A *"},
       {{'A', 'B', Twice}, {'A', 'C', Once}}},
      {"a cleared pair falls back to the sender's rule",
       {"link set A * loss=1", "link set A B duplicate=1", "link clear A B"},
       {{'A', 'B', Lost}, {'A', 'C', Lost}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Service svc(LinkTestOptions());
    ASSERT_TRUE(svc.start());
    RawClient a(svc.tcpPort()), b(svc.tcpPort()), c(svc.tcpPort());
    ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
    ASSERT_TRUE(b.login(SeedOf(2), "Bob"));
    ASSERT_TRUE(c.login(SeedOf(3), "Cleo"));
    for (RawClient* u : {&a, &b, &c}) ASSERT_TRUE(u->registerUdp());
    auto user = [&](char name) -> RawClient& { return name == 'A' ? a : name == 'B' ? b : c; };
    for (std::string rule : row.rules) {
      for (char name : {'A', 'B', 'C'})
        for (size_t at = rule.find(std::string(" ") + name); at != std::string::npos;
             at = rule.find(std::string(" ") + name, at + 1))
          rule.replace(at + 1, 1, std::to_string(user(name).ok.user));
      std::string answer;
      ASSERT_TRUE(svc.admin([&](AdminOps& ops) { answer = RunAdminLine(ops, rule); }));
      ASSERT_EQ(answer, "ok") << rule;
    }
    uint8_t serial = 0;
    for (const Hop& hop : row.hops) {
      SCOPED_TRACE(std::string(1, hop.from) + " to " + hop.to);
      RawClient& to = user(hop.to);
      const ServiceCounters before = svc.counters();
      user(hop.from).sendUdp(user(hop.from).datagram(relay::Kind::Data, to.ok.user, {++serial}));
      if (hop.outcome == Lost) {
        // The service decides a packet's fate as it reads it: once counted lost, nothing follows.
        ASSERT_TRUE(WaitForCount(svc, &ServiceCounters::linkLost, before.linkLost + 1));
        EXPECT_FALSE(to.receiveUdp(0));
      } else {
        for (int copy = 0; copy < (hop.outcome == Twice ? 2 : 1); ++copy) {
          auto got = to.receiveUdp(60000);
          ASSERT_TRUE(got) << "copy " << copy;
          EXPECT_EQ(got->second, std::vector<uint8_t>{serial});
        }
      }
      const ServiceCounters after = svc.counters();
      EXPECT_EQ(after.linkLost - before.linkLost, hop.outcome == Lost ? 1u : 0u);
      EXPECT_EQ(after.linkDuplicated - before.linkDuplicated, hop.outcome == Twice ? 1u : 0u);
      EXPECT_EQ(after.linkDelayed - before.linkDelayed, hop.outcome == Late ? 1u : 0u);
    }
    svc.stop();
  }
}

TEST(ServiceAdmin, TestModeOperationsRefusedOtherwise) {
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  Service svc(o);
  ASSERT_TRUE(svc.start());
  ASSERT_TRUE(svc.admin([](AdminOps& ops) {
    EXPECT_FALSE(ops.testMode());
    EXPECT_FALSE(ops.setServerTime(1));
    EXPECT_FALSE(ops.offsetServerTime(1));
    EXPECT_FALSE(ops.failNext(wire::MsgType::LobbyCreate, 1));
    EXPECT_FALSE(ops.blockUdp(true));
    EXPECT_FALSE(ops.setCloud(1, false));
    EXPECT_FALSE(ops.setQuota(1, 0));
    EXPECT_FALSE(ops.invite(1, 2, 3));
    EXPECT_FALSE(ops.setLink(1, 2, {.partitioned = true}));
    EXPECT_FALSE(ops.clearLink(1, 2));
  }));
  RawClient a(svc.tcpPort());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  EXPECT_EQ(a.call(wire::LobbyCreate{4}).result, lobby::Result::Ok);
}

}  // namespace
}  // namespace vt::lobbyd
