// Hostile clients against the service's one loop (over TLS, as players connect), each with
// well-behaved clients logging in and calling meanwhile: a flood of pipelined pings from clients
// that never read, connections past the connection cap, a service that runs out of descriptors,
// a TLS handshake that stops half-way, a client that never reads while answers pile up for it,
// and hundreds of idle TLS connections.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lobby/boards.h"
#include "lobbyd/raw_client.h"
#include "lobbyd/service.h"
#include "lobbyd/service_impl.h"
#include "support/give_up.h"

namespace vt::lobbyd {
namespace hostile_clients_threadtest {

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

double MillisecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A new player's whole log-in (connect, hello, signed login) and how long the service was at work
// meanwhile, on its running clock, in milliseconds; -1 if it failed.
double TimedLogin(uint16_t port, const testing::RunningClock& clock, uint8_t seed, const char* source = nullptr,
                  Transport transport = Transport::Tls) {
  const int64_t t0 = clock.lastUs();
  RawClient c(port, source, transport);
  if (!c.login(SeedOf(seed), "Probe")) return -1;
  return static_cast<double>(clock.lastUs() - t0) / 1000;
}

// The process's CPU time (every thread) in seconds.
double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The flood against the TLS service and against the plain test service: the bounds of a turn
// hold with and without TLS in the path.
// The service's bounds run on the time its loop thread worked (a starved log-in still falls due
// at its bound: the flood keeps the loop at work). The steady player sends no keep-alive pings.
void PingFlood(Transport transport) {
  ServiceOptions o = LocalOptions();
  o.plainTcp = transport == Transport::Plain;
  testing::RunningClock clock;
  o.clockUs = clock.source();
  o.idleTimeoutMs = 3600 * 1000;
  Service svc(o);
  ASSERT_TRUE(svc.start());
  const uint16_t port = svc.tcpPort();
  RawClient steady(port, nullptr, transport);
  ASSERT_TRUE(steady.login(SeedOf(1), "Steady"));
  const lobby::BoardHandle board = steady.call(wire::BoardFind{"TEST"}).board;
  ASSERT_NE(board, 0u);

  // 50 logged-in clients from a few addresses, which then pipeline pings and never read.
  constexpr int kFlooders = 50;
  std::vector<std::unique_ptr<RawClient>> flooders;
  const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
  for (int i = 0; i < kFlooders; ++i) {
    flooders.push_back(std::make_unique<RawClient>(port, sources[i % 5], transport));
    ASSERT_TRUE(flooders.back()->login(SeedOf(static_cast<uint8_t>(100 + i)), "Flood")) << i;
    ::fcntl(flooders.back()->fd(), F_SETFL, O_NONBLOCK);
  }
  std::vector<uint8_t> pings;
  for (uint32_t i = 1; i <= 512; ++i) wire::AppendMessage(pings, wire::Ping{}, i);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sentBytes{0};
  const Clock::time_point floodStart = Clock::now();
  std::thread flood([&] {
    while (!stop.load()) {
      bool any = false;
      for (auto& f : flooders) {
        const ssize_t n = f->trySend(pings.data(), pings.size());
        if (n > 0) {
          sentBytes += static_cast<uint64_t>(n);
          any = true;
        }
      }
      if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The probes start once the flood is under way (a megabyte of pings sent).
  ASSERT_TRUE(WaitUntil([&] { return sentBytes.load() >= (1u << 20); }));

  // New players log in within the service's login bound while the flood goes on, and a logged-in
  // player's calls keep answering, each well within that bound too (both measured on the clock the
  // service's bound runs on).
  double slowest = 0;
  for (int probe = 0; probe < 6; ++probe) {
    const double ms = TimedLogin(port, clock, static_cast<uint8_t>(200 + probe), nullptr, transport);
    EXPECT_GE(ms, 0) << "probe " << probe << " did not log in";
    EXPECT_LT(ms, o.loginTimeoutMs) << "probe " << probe;
    slowest = std::max(slowest, ms);
    const int64_t t0 = clock.lastUs();
    EXPECT_TRUE(steady.call(wire::BoardFind{"TEST"}).found) << "call during probe " << probe;
    EXPECT_LT(static_cast<double>(clock.lastUs() - t0) / 1000, o.loginTimeoutMs) << "call during probe " << probe;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  flood.join();
  // Read before the flood's time is taken, so the time covers every request counted.
  const ServiceCounters k = svc.counters();
  const double seconds = MillisecondsSince(floodStart) / 1000;
  std::printf(
      "ping flood (%s): %d flooders sent %.1f MB in %.2f s; the service took %llu requests; slowest log-in "
      "%.1f ms; budget pauses %llu, unread-answer pauses %llu\n",
      transport == Transport::Plain ? "plain" : "TLS", kFlooders, static_cast<double>(sentBytes.load()) / 1e6,
      seconds, static_cast<unsigned long long>(k.requests), slowest,
      static_cast<unsigned long long>(k.requestBudgetPauses),
      static_cast<unsigned long long>(k.unreadAnswerPauses));
  // Each flooder got no more than its budget: the burst and the rate over the flood's time.
  const double budget = kFlooders * (Connection::kRequestBurst + Connection::kRequestsPerSecond * seconds);
  EXPECT_LT(static_cast<double>(k.requests), budget + 1000);
}

TEST(HostileClients, APingFloodFromClientsThatNeverReadDoesNotStarveLogins) {
  for (const Transport transport : {Transport::Tls, Transport::Plain}) {
    SCOPED_TRACE(transport == Transport::Plain ? "plain" : "TLS");
    PingFlood(transport);
  }
}

TEST(HostileClients, AtTheConnectionCapTheOldestNotLoggedInGoesFirst) {
  ServiceOptions o = LocalOptions();
  o.maxConnections = 4;
  Service svc(o);
  ASSERT_TRUE(svc.start());
  const uint16_t port = svc.tcpPort();
  RawClient player(port);
  ASSERT_TRUE(player.login(SeedOf(1), "Player"));
  // Three connections that never log in fill the cap; the oldest has said hello.
  RawClient oldest(port);
  ASSERT_TRUE(oldest.hello());
  RawClient middle(port), newest(port);
  ASSERT_TRUE(WaitUntil([&] { return svc.counters().connectionsOpen == 4; }));

  struct Row {
    const char* what;
    RawClient* closed;  // the connection the newcomer displaces, or none
  };
  const Row rows[] = {{"the oldest not logged in goes", &oldest}, {"then the next oldest", &middle}};
  uint8_t seed = 10;
  std::vector<std::unique_ptr<RawClient>> newcomers;
  for (const Row& row : rows) {
    newcomers.push_back(std::make_unique<RawClient>(port));
    EXPECT_TRUE(row.closed->closedWithin(60000)) << row.what;
    ASSERT_TRUE(newcomers.back()->login(SeedOf(seed++), "New")) << row.what;
  }
  EXPECT_TRUE(newest.hello()) << "the newest idle connection stays";
  EXPECT_EQ(svc.counters().connectionsEvicted, 2u);

  // The newest idle one goes for a third newcomer; with everyone logged in, a fourth is refused.
  RawClient third(port);
  ASSERT_TRUE(third.login(SeedOf(seed++), "New"));
  RawClient refused(port);
  EXPECT_TRUE(refused.closedWithin(60000));
  EXPECT_EQ(svc.counters().connectionsRefused, 1u);
  EXPECT_TRUE(player.call(wire::BoardFind{"TEST"}).found) << "the logged-in stay served";
  for (auto& n : newcomers) EXPECT_TRUE(n->call(wire::BoardFind{"TEST"}).found);
}

TEST(HostileClients, OutOfDescriptorsTheListenerRestsAndAcceptsAgainLater) {
  ServiceOptions o = LocalOptions();
  testing::RunningClock clock;
  o.clockUs = clock.source();
  Service svc(o);
  ASSERT_TRUE(svc.start());
  const uint16_t port = svc.tcpPort();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The process's limit comes back whatever happens below.
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  // The sockets exist before the limit drops; connecting them needs no new descriptor here, but
  // accepting them does in the service.
  constexpr int kWaiting = 20;
  std::vector<int> sockets;
  for (int i = 0; i < kWaiting; ++i) sockets.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit low = saved;
  low.rlim_cur = OpenDescriptors() + 2;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : sockets) EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);

  // A second of EMFILE: the loop does not spin on the listener.
  const double cpu0 = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double cpu = ProcessCpuSeconds() - cpu0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  std::printf("out of descriptors: %.3f s of CPU in 1 s, %llu listener pauses\n", cpu,
              static_cast<unsigned long long>(svc.counters().listenerPauses));
  EXPECT_LT(cpu, 0.25);
  EXPECT_GT(svc.counters().listenerPauses, 0u);

  // Descriptors back: the waiting connections are taken and a log-in completes.
  const double ms = TimedLogin(port, clock, 7);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, o.loginTimeoutMs);
  for (int fd : sockets) ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// Hostile clients of TLS: a handshake that stops half-way, a client that never reads while answers
// pile up for it, and hundreds of connections that finish the handshake and then idle.

// A player who logs in now and whose call is answered; false otherwise.
bool LogsInAndCalls(uint16_t port, uint8_t seed) {
  RawClient c(port);
  return c.login(SeedOf(seed), "Steady") && c.call(wire::BoardFind{"TEST"}).found;
}

size_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// The login bound held from both sides on the service's clock, which the test moves: the stalled
// handshake is still there 1 µs before its bound and closed at it. A witness, a connection that
// says nothing from 1 µs earlier, falls due 1 µs before: its close shows that the service looked
// at its connections with the clock at that instant.
TEST(TlsClients, AHandshakeThatStopsHalfWayIsClosedAtTheLoginBound) {
  ServiceOptions o = LocalOptions();
  o.loginTimeoutMs = 5000;
  testing::HandClock clock;
  o.clockUs = clock.source();
  Service svc(o);
  ASSERT_TRUE(svc.start());
  const int64_t bound = o.loginTimeoutMs * 1000;
  RawClient witness(svc.tcpPort(), nullptr, Transport::Plain);
  ASSERT_TRUE(witness.connected());
  ASSERT_TRUE(WaitUntil([&] { return svc.counters().connectionsOpen == 1; }));
  clock.advanceUs(1);
  const int64_t start = clock.nowUs();
  // A TLS record header announcing a 512-byte ClientHello, and a few bytes of it.
  RawClient stalled(svc.tcpPort(), nullptr, Transport::Plain);
  ASSERT_TRUE(stalled.connected());
  std::vector<uint8_t> partial = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};
  partial.resize(64, 0x5A);
  stalled.sendRaw(partial);
  ASSERT_TRUE(WaitUntil([&] { return svc.counters().connectionsOpen == 2; }));
  EXPECT_TRUE(LogsInAndCalls(svc.tcpPort(), 1));
  auto late = [&] {
    // After the loop thread's turn (the admin call waits for it), so a tick is never seen half-way.
    EXPECT_TRUE(svc.admin([](AdminOps&) {}));
    return svc.counters().handshakesLate;
  };
  clock.setUs(start + bound - 1);
  ASSERT_TRUE(witness.closedWithin(60000)) << "the witness, at its bound";
  EXPECT_EQ(late(), 1u) << "the stalled handshake closed before its bound";
  clock.setUs(start + bound);
  EXPECT_TRUE(stalled.closedWithin(60000)) << "the stalled handshake still there at its bound";
  EXPECT_EQ(late(), 2u);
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
  EXPECT_TRUE(WaitUntil([&] { return svc.counters().slowReadersDropped == 1; }));
  // Gone from the service (what the kernel still holds for it is not read here: at this
  // window it would take minutes), and nobody else was dropped.
  EXPECT_TRUE(WaitUntil([&] { return svc.counters().connectionsOpen == kSenders; }))
      << svc.counters().connectionsOpen;
  EXPECT_TRUE(LogsInAndCalls(port, 2));
  EXPECT_EQ(svc.counters().slowReadersDropped, 1u);
}

TEST(TlsClients, FiveHundredIdleTlsConnectionsLeaveLoginsAndCallsAlone) {
  constexpr int kIdle = 500;
  // Both ends of every connection live in this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{files};
  const rlim_t need = 2 * kIdle + 200;
  if (files.rlim_cur < need) {
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < need)
      GTEST_SKIP() << "needs " << need << " descriptors; the hard limit is " << files.rlim_max;
    files.rlim_cur = need;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  // The service's clock stands still: on a machine loaded to many times its cores, making 500 TLS
  // connections can take longer than the login bound of the first ones or the silence bound of the
  // steady client, and neither is what this test is about (the bounds have tests of their own).
  ServiceOptions o = LocalOptions();
  testing::HandClock clock;
  o.clockUs = clock.source();
  Service svc(o);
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
      EXPECT_TRUE(steady.call(wire::BoardFind{"TEST"}).found) << i;
    }
  }
  // The service takes each connection in its own time (a loaded machine, the sanitizers): what
  // it holds is measured once it holds them all.
  // It gives up once the count stood still for a minute.
  vt::test::WaitWhileProgressing(
      [&] { return svc.counters().connectionsOpen >= static_cast<uint64_t>(kIdle + 1); },
      [&] { return svc.counters().connectionsOpen; }, std::chrono::seconds(60));
  const size_t after = ResidentKiB();
  std::printf("resident memory for %d idle TLS connections (both ends): %zu KiB, %.1f KiB each\n", kIdle,
              after - before, static_cast<double>(after - before) / kIdle);
  // A log-in and its calls beside them, with the service's clock still: they are answered without
  // any bound of the service having to fall due first. The wall time is a figure.
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(LogsInAndCalls(port, 2));
  std::printf("a log-in and two calls beside them: %.0f ms\n", MillisecondsSince(t0));
  EXPECT_TRUE(steady.call(wire::BoardFind{"TEST"}).found);
  EXPECT_GE(svc.counters().connectionsOpen, static_cast<uint64_t>(kIdle + 1));  // and the steady one
}

}  // namespace hostile_clients_threadtest
}  // namespace vt::lobbyd
