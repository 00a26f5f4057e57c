// Hostile clients of the TLS service, each while a well-behaved client logs in and calls: a
// handshake that stops half-way, a client that never reads while answers pile up for it, and
// hundreds of connections that finish the handshake and then idle.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lobbyd/raw_client.h"
#include "lobbyd/service.h"

namespace vt::lobbyd {
namespace tls_clients_threadtest {

using testing::RawClient;
using testing::SeedOf;
using testing::Transport;
using testing::WaitUntil;
namespace wire = lobby::wire;
using Clock = std::chrono::steady_clock;

ServiceOptions LocalOptions() {
  ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.testMode = true;
  return o;
}

// A player who logs in now and whose call is answered; false otherwise.
bool LogsInAndCalls(uint16_t port, uint8_t seed) {
  RawClient c(port);
  return c.login(SeedOf(seed), "Steady") && c.call(wire::BoardFind{"TEST"}, 2000).found;
}

size_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

TEST(TlsClients, AHandshakeThatStopsHalfWayIsClosedAtTheLoginBound) {
  ServiceOptions o = LocalOptions();
  o.loginTimeoutMs = 300;
  Service svc(o);
  ASSERT_TRUE(svc.start());
  // A TLS record header announcing a 512-byte ClientHello, and a few bytes of it.
  RawClient stalled(svc.tcpPort(), nullptr, Transport::Plain);
  ASSERT_TRUE(stalled.connected());
  std::vector<uint8_t> partial = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};
  partial.resize(64, 0x5A);
  stalled.sendRaw(partial);
  EXPECT_TRUE(LogsInAndCalls(svc.tcpPort(), 1));
  EXPECT_TRUE(stalled.closedWithin(3000));
  EXPECT_EQ(svc.counters().handshakesLate, 1u);
  EXPECT_TRUE(LogsInAndCalls(svc.tcpPort(), 2));
}

TEST(TlsClients, AClientThatNeverReadsIsDroppedAtTheOutputBound) {
  Service svc(LocalOptions());
  ASSERT_TRUE(svc.start());
  const uint16_t port = svc.tcpPort();
  // Packets to a client without UDP go over its control connection: a stream it never reads.
  RawClient deaf(port);
  ASSERT_TRUE(deaf.login(SeedOf(1), "Deaf"));
  const int small = 4096;
  ::setsockopt(deaf.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  constexpr int kSenders = 8;
  std::vector<std::unique_ptr<RawClient>> senders;
  const char* sources[] = {"127.0.0.2", "127.0.0.3"};
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(std::make_unique<RawClient>(port, sources[i % 2]));
    ASSERT_TRUE(senders.back()->login(SeedOf(static_cast<uint8_t>(10 + i)), "Sender"));
  }
  // Each sender's pair budget (a burst of 600) of the largest packets: several MiB for one reader.
  std::vector<uint8_t> burst;
  wire::SendPacket packet{deaf.ok.user, 0, std::vector<uint8_t>(1200, 7)};
  for (uint32_t i = 1; i <= 600; ++i) wire::AppendMessage(burst, packet, i);
  for (auto& s : senders) s->sendRaw(burst);
  EXPECT_TRUE(WaitUntil([&] { return svc.counters().slowReadersDropped == 1; }, 8000));
  // Gone from the service (what the kernel still holds for it is not read here: at this
  // window it would take minutes), and nobody else was dropped.
  EXPECT_TRUE(WaitUntil([&] { return svc.counters().connectionsOpen == kSenders; }, 3000))
      << svc.counters().connectionsOpen;
  EXPECT_TRUE(LogsInAndCalls(port, 2));
  EXPECT_EQ(svc.counters().slowReadersDropped, 1u);
}

TEST(TlsClients, FiveHundredIdleTlsConnectionsLeaveLoginsAndCallsAlone) {
  constexpr int kIdle = 500;
  // Both ends of every connection live in this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlim_t need = 2 * kIdle + 200;
  if (files.rlim_cur < need) {
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < need)
      GTEST_SKIP() << "needs " << need << " descriptors; the hard limit is " << files.rlim_max;
    files.rlim_cur = need;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  Service svc(LocalOptions());
  ASSERT_TRUE(svc.start());
  const uint16_t port = svc.tcpPort();
  RawClient steady(port);
  ASSERT_TRUE(steady.login(SeedOf(1), "Steady"));
  const size_t before = ResidentKiB();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(idle.back()->connected()) << i;
    if (i % 100 == 99) {
      EXPECT_TRUE(steady.call(wire::BoardFind{"TEST"}, 2000).found) << i;
    }
  }
  const size_t after = ResidentKiB();
  std::printf("resident memory for %d idle TLS connections (both ends): %zu KiB, %.1f KiB each\n", kIdle,
              after - before, static_cast<double>(after - before) / kIdle);
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(LogsInAndCalls(port, 2));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
  EXPECT_TRUE(steady.call(wire::BoardFind{"TEST"}, 2000).found);
  EXPECT_GE(svc.counters().connectionsOpen, static_cast<uint64_t>(kIdle + 1));  // and the steady one
}

}  // namespace tls_clients_threadtest
}  // namespace vt::lobbyd
