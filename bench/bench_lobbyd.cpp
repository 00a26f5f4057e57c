// The lobby service on loopback, started by the benchmark: one relay hop for 64-byte and
// 1200-byte payloads against a direct UDP hop, and control calls (a lobby data write, a board
// lookup). Each reports p50 and p99 in microseconds beside the mean. Then the service's capacity:
// relayed packets a second through its one loop, logins a second with the loop on one core and
// clients on the others, the game's rank search over 10,000 lobbies as a client sees it, the
// memory an idle connection holds in the service's own process, what a relayed datagram costs the
// service on its own core with nothing else to do, and the scale run: the curve of one service on
// one core from 100 to 10,000 idle players and with 1,000 matches relaying.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby/boards.h"
#include "lobby/control_codec.h"
#include "lobby/relay_datagram.h"
#include "lobby/tls.h"
#include "lobbyd/service.h"
#include "lobbyd/sqlite_store.h"
#include "lobbyd/user_directory.h"

namespace {

namespace wire = vt::lobby::wire;
namespace relay = vt::lobby::relay;

// The key of the benchmark's client number `seedNo`.
vt::lobby::Seed SeedOfClient(uint32_t seedNo) {
  vt::lobby::Seed seed{};
  for (int i = 0; i < 4; ++i) seed[static_cast<size_t>(i)] = static_cast<uint8_t>(seedNo >> (8 * i));
  seed[31] = 0xB7;
  return seed;
}

// A logged-on client with a UDP socket, blocking and minimal; TLS unless the service is plain.
struct BenchClient {
  int tcp = -1, udp = -1;
  vt::lobby::tls::Session ssl;
  vt::lobby::relay::UdpKey key{};
  wire::LoginOk ok;
  uint32_t counter = 0;
  std::vector<uint8_t> in;

  // `withUdp` false: a control connection only, logged on.
  explicit BenchClient(uint16_t port, uint32_t seedNo, bool withUdp = true, bool tls = true) {
    tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(tcp, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // As the game's client: the handshake's last flight and the hello go out at once.
    const int one = 1;
    ::setsockopt(tcp, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (tls) {
      static const vt::lobby::tls::Context context = vt::lobby::tls::ClientContext();
      ssl = vt::lobby::tls::Wrap(context.get(), tcp, false);
      for (;;) {
        const vt::lobby::tls::Io r = vt::lobby::tls::Handshake(ssl.get());
        if (r == vt::lobby::tls::Io::Done) break;
        if (r != vt::lobby::tls::Io::WantRead && r != vt::lobby::tls::Io::WantWrite) return;
        pollfd p{tcp, static_cast<short>(r == vt::lobby::tls::Io::WantRead ? POLLIN : POLLOUT), 0};
        ::poll(&p, 1, 100);
      }
    }
    // On a loaded machine an answer may take long; one that never comes leaves ok.user 0.
    constexpr int kAnswerMs = 10000;
    send(wire::Hello{});
    const std::optional<Frame> ack = next(kAnswerMs);
    if (!ack || ack->type != static_cast<uint16_t>(wire::MsgType::HelloAck)) return;
    const auto hello = *wire::DecodePayload<wire::HelloAck>(ack->payload);
    const vt::lobby::Seed seed = SeedOfClient(seedNo);
    wire::Login login;
    login.publicKey = vt::lobby::PublicKeyOf(seed);
    login.personaName = "bench";
    // One region for every client, so the rank query's "close" distance finds the others.
    login.region = "kanto";
    wire::SignLogin(login, seed, hello.nonce);
    send(login);
    const std::optional<Frame> answer = next(kAnswerMs);
    if (!answer || answer->type != static_cast<uint16_t>(wire::MsgType::LoginOk)) return;
    ok = *wire::DecodePayload<wire::LoginOk>(answer->payload);
    if (ssl) {
      vt::lobby::tls::ExportUdpKey(ssl.get(), ok.sessionId, key);
    } else {
      key = vt::lobby::tls::PlainUdpKey(hello.nonce, ok.sessionId);
    }
    if (!withUdp) return;
    udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    for (int attempt = 0;; ++attempt) {
      sendDatagram(relay::Kind::Register, 0, {});
      auto f = next(200);
      if (f && f->type == static_cast<uint16_t>(wire::MsgType::UdpRegistered)) break;
      if (attempt == 50) {
        ok.user = 0;
        return;
      }
    }
  }
  ~BenchClient() {
    ssl.reset();
    ::close(tcp);
    if (udp >= 0) ::close(udp);
  }
  template <class M>
  void send(const M& m, uint32_t id = 0) {
    std::vector<uint8_t> out;
    wire::AppendMessage(out, m, id);
    if (!ssl) {
      ::send(tcp, out.data(), out.size(), MSG_NOSIGNAL);
      return;
    }
    size_t sent = 0;
    while (sent < out.size()) {
      size_t n = 0;
      const vt::lobby::tls::Io r = vt::lobby::tls::Write(ssl.get(), out.data() + sent, out.size() - sent, n);
      if (r == vt::lobby::tls::Io::Done) {
        sent += n;
      } else if (r == vt::lobby::tls::Io::WantWrite || r == vt::lobby::tls::Io::WantRead) {
        pollfd p{tcp, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        return;
      }
    }
  }
  struct Frame {
    uint16_t type;
    std::vector<uint8_t> payload;
  };
  std::optional<Frame> next(int timeoutMs = 2000) {
    for (;;) {
      wire::FrameHeader h;
      if (wire::PeekFrame(in, h) == wire::FrameStatus::Complete) {
        Frame f{h.type, std::vector<uint8_t>(in.begin() + wire::kHeaderBytes,
                                             in.begin() + wire::kLengthBytes + h.length)};
        in.erase(in.begin(), in.begin() + wire::kLengthBytes + h.length);
        return f;
      }
      if (!ssl || SSL_pending(ssl.get()) == 0) {
        pollfd p{tcp, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
      }
      uint8_t buf[65536];
      ssize_t n = 0;
      if (ssl) {
        size_t done = 0;
        const vt::lobby::tls::Io r = vt::lobby::tls::Read(ssl.get(), buf, sizeof(buf), done);
        if (r == vt::lobby::tls::Io::WantRead) continue;
        n = r == vt::lobby::tls::Io::Done ? static_cast<ssize_t>(done) : -1;
      } else {
        n = ::recv(tcp, buf, sizeof(buf), 0);
      }
      if (n <= 0) return std::nullopt;
      in.insert(in.end(), buf, buf + n);
    }
  }
  void sendDatagram(relay::Kind kind, uint64_t target, const std::vector<uint8_t>& payload) {
    uint8_t out[relay::kMaxDatagramBytes];
    const size_t n = relay::Encode({kind, 0, ok.sessionId, ++counter, target, payload}, key, out);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ok.udpPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(udp, out, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  bool receive() {
    pollfd p{udp, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    uint8_t buf[2048];
    return ::recv(udp, buf, sizeof(buf), 0) > 0;
  }
};

// The service with TLS, or its plain test mode for comparison.
vt::lobbyd::ServiceOptions BenchOptions(bool tls) {
  vt::lobbyd::ServiceOptions o;
  o.listen = "127.0.0.1:0";
  o.testMode = !tls;
  o.plainTcp = !tls;
  return o;
}

struct Fixture {
  vt::lobbyd::Service service;
  std::optional<BenchClient> a, b;
  explicit Fixture(bool tls = true) : service(BenchOptions(tls)) {
    service.start();
    a.emplace(service.tcpPort(), 1, true, tls);
    b.emplace(service.tcpPort(), 2, true, tls);
  }
};

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

template <class Fn>
void Timed(benchmark::State& state, Fn&& fn) {
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!fn()) state.SkipWithError("lost");
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  Percentiles(state, us);
}

// One hop through the relay. A pair may send 300 packets a second with a burst of 600, so a run
// stays inside the burst: 500 hops.
void BM_RelayHop(benchmark::State& state) {
  Fixture f;
  const std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 7);
  Timed(state, [&] {
    f.a->sendDatagram(relay::Kind::Data, f.b->ok.user, payload);
    return f.b->receive();
  });
}
BENCHMARK(BM_RelayHop)->Arg(64)->Arg(1200)->Iterations(500)->UseRealTime();

void BM_DirectUdpHop(benchmark::State& state) {
  Fixture f;
  sockaddr_in to{};
  socklen_t len = sizeof(to);
  ::getsockname(f.b->udp, reinterpret_cast<sockaddr*>(&to), &len);
  const std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)) + relay::kOverheadBytes, 7);
  Timed(state, [&] {
    ::sendto(f.a->udp, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), len);
    return f.b->receive();
  });
}
BENCHMARK(BM_DirectUdpHop)->Arg(64)->Arg(1200)->Iterations(500)->UseRealTime();

void BM_SetDataRoundTrip(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  f.a->send(wire::LobbyCreate{4}, 1);
  const auto created = *wire::DecodePayload<wire::LobbyCreate::Reply>(f.a->next()->payload);
  uint32_t i = 0;
  Timed(state, [&] {
    f.a->send(wire::LobbySetData{created.lobby, "K", std::to_string(++i)}, i + 10);
    // The reply, then the owner's own data update.
    return f.a->next().has_value() && f.a->next().has_value();
  });
}
// Lobby writes are limited to 30 a second (burst 60): a run stays inside the burst.
BENCHMARK(BM_SetDataRoundTrip)->ArgName("tls")->Arg(0)->Arg(1)->Iterations(55)->UseRealTime();

void BM_BoardFindRoundTrip(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  uint32_t i = 0;
  Timed(state, [&] {
    f.a->send(wire::BoardFind{"RANK_MATCH_POINT"}, ++i);
    return f.a->next().has_value();
  });
}
// 2,000 calls: one burst of a connection's request budget, so no call waits for its refill. With
// and without TLS: a control round trip's p99 over 2,000 calls, where setData's 55 give little more
// than their slowest call.
BENCHMARK(BM_BoardFindRoundTrip)->ArgName("tls")->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime();

// A 1640-byte file (a card's size) read back whole.
void BM_FileReadRoundTrip(benchmark::State& state) {
  Fixture f;
  wire::FileWrite w;
  w.name = "DCARD.UMS";
  w.total = 1640;
  w.chunk.assign(1640, 7);
  f.a->send(w, 1);
  f.a->next();
  uint32_t i = 1;
  size_t bytes = 0;
  Timed(state, [&] {
    f.a->send(wire::FileRead{"DCARD.UMS", 0, 1640}, ++i);
    auto frame = f.a->next();
    if (!frame) return false;
    bytes = wire::DecodePayload<wire::FileRead::Reply>(frame->payload)->total;
    return true;
  });
  state.counters["bytes"] = static_cast<double>(bytes);
}
// File calls are limited to 20 a second (burst 40): a run stays inside the burst.
BENCHMARK(BM_FileReadRoundTrip)->Iterations(30)->UseRealTime();

void BM_ScoreUploadRoundTrip(benchmark::State& state) {
  Fixture f;
  const vt::lobby::BoardHandle board = vt::lobby::FindBoard("RANK_MATCH_POINT");
  uint32_t i = 0;
  Timed(state, [&] {
    ++i;
    f.a->send(wire::BoardUpload{board, vt::lobby::UploadMethod::ForceUpdate, static_cast<int32_t>(i), {}}, i);
    return f.a->next().has_value();
  });
}
// Uploads are limited to 4 a second (burst 8): a run stays inside the burst.
BENCHMARK(BM_ScoreUploadRoundTrip)->Iterations(6)->UseRealTime();

// A database file in a fresh temporary directory, removed with it.
struct TemporaryDatabase {
  std::filesystem::path dir;
  TemporaryDatabase() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bench_lobbyd_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
  }
  ~TemporaryDatabase() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string path() const { return (dir / "lobby.db").string(); }
};

// `db` empty: an in-memory database.
std::unique_ptr<vt::lobbyd::Service> LoopbackService(bool tls = true, const std::string& db = {}) {
  vt::lobbyd::ServiceOptions o = BenchOptions(tls);
  if (!db.empty()) o.db = db;
  // The benches register thousands of keys from one address, far past an operator's budget.
  o.config.limits.registrationsPerAddressPerHour = 1000000;
  o.config.limits.registrationsPerNetworkPerHour = 1000000;
  o.config.limits.registrationsPerHour = 1000000;
  auto service = std::make_unique<vt::lobbyd::Service>(o);
  service->start();
  return service;
}

// Relayed packets a second through the service's one loop. Every sender's budget (600 packets a
// second, bursts of 1200) and every pair's (300, bursts of 600) hold, so the load is many
// senders, each spending its burst on two targets; a thread drains every receiver meanwhile. Each
// run waits out the refill first.
void BM_RelayThroughput(benchmark::State& state) {
  constexpr int kClients = 48;
  constexpr int kPerTarget = 600;
  const bool tls = state.range(1) != 0;
  const std::unique_ptr<vt::lobbyd::Service> running = LoopbackService(tls);
  vt::lobbyd::Service& service = *running;
  std::vector<std::unique_ptr<BenchClient>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<BenchClient>(service.tcpPort(), 100 + i, true, tls));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> received{0};
  std::thread drain([&] {
    std::vector<pollfd> fds;
    for (auto& c : clients) fds.push_back({c->udp, POLLIN, 0});
    uint8_t buf[2048];
    while (!stop.load()) {
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (pollfd& p : fds)
        if (p.revents & POLLIN)
          while (::recv(p.fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) received.fetch_add(1);
    }
  });
  const std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 7);
  uint64_t total = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // every budget full again
    const uint64_t before = received.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kPerTarget; ++k)
      for (int i = 0; i < kClients; ++i) {
        clients[static_cast<size_t>(i)]->sendDatagram(
            relay::Kind::Data, clients[static_cast<size_t>((i + 1) % kClients)]->ok.user, payload);
        clients[static_cast<size_t>(i)]->sendDatagram(
            relay::Kind::Data, clients[static_cast<size_t>((i + 2) % kClients)]->ok.user, payload);
      }
    const uint64_t sent = uint64_t{2} * kPerTarget * kClients;
    // Until every packet is in, or nothing came for 200 ms.
    uint64_t last = received.load();
    auto lastChange = std::chrono::steady_clock::now();
    auto end = lastChange;
    while (received.load() - before < sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const uint64_t now = received.load();
      if (now != last) {
        last = now;
        lastChange = end = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::milliseconds(200)) {
        break;
      }
    }
    if (received.load() - before >= sent) end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - t0).count());
    total += received.load() - before;
  }
  stop = true;
  drain.join();
  // Per second of the manual time: wall time from a run's first send to its last packet in. The
  // service drops what a full socket buffer cannot take, so delivered and sent differ under load.
  const double sent = static_cast<double>(state.iterations()) * 2 * kPerTarget * kClients;
  state.counters["delivered_per_wall_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.counters["sent_per_wall_s"] = benchmark::Counter(sent, benchmark::Counter::kIsRate);
  state.counters["delivered_share"] = static_cast<double>(total) / sent;
}
// With and without TLS on the control connections: the relay's UDP path is the same either way.
BENCHMARK(BM_RelayThroughput)
    ->ArgNames({"bytes", "tls"})
    ->ArgsProduct({{64, 1200}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The processor the service's loop runs on, and the ones left for the clients: the last of the
// processors this process may use goes to the service; the clients get the rest (all of them when
// there is only one).
struct Cores {
  int service = -1;
  cpu_set_t clients{};
};

// The calling thread's processors for as long as it lives: taken when it is made and given back
// when it goes, however the scope ends (a skipped point included). A point that pins the
// benchmark's own thread to the client cores holds one, so the next point splits the same
// processors again instead of what this one left.
class ThreadPlacement {
 public:
  ThreadPlacement() { held_ = ::pthread_getaffinity_np(::pthread_self(), sizeof(saved_), &saved_) == 0; }
  ~ThreadPlacement() {
    if (held_) ::pthread_setaffinity_np(::pthread_self(), sizeof(saved_), &saved_);
  }
  ThreadPlacement(const ThreadPlacement&) = delete;
  ThreadPlacement& operator=(const ThreadPlacement&) = delete;

 private:
  cpu_set_t saved_{};
  bool held_ = false;
};

Cores SplitCores() {
  Cores cores;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  CPU_ZERO(&cores.clients);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cores.service = cpu;
  cores.clients = allowed;
  if (CPU_COUNT(&allowed) > 1) CPU_CLR(cores.service, &cores.clients);
  return cores;
}

// Logins a second on one service core: the service's loop thread is pinned to one processor while
// client threads on the others connect, run the TLS handshake (or none on the plain test
// service), hello, a signed login (Ed25519 on both sides), take the LoginOk and hang up, as many
// at once as there are client threads. Keys the service has not seen (registration) or, the
// second time, known keys; on an in-memory database or, as a service runs, a file (WAL). Each run
// is kBatch logins; the rate is per second of wall time from the first connect to the last
// LoginOk. `service_cpu_us_per_login` is the loop thread's own processor time per login (accept,
// handshake, login and the hang-up), which the machine's other load does not inflate as it does
// the wall time; `service_core_wait` says how much of the wall time the loop was ready but its
// core ran something else.
void BM_Logins(benchmark::State& state) {
  constexpr int kBatch = 2000;
  const bool known = state.range(0) != 0;
  const bool tls = state.range(1) != 0;
  const bool file = state.range(2) != 0;
  const TemporaryDatabase db;
  const std::unique_ptr<vt::lobbyd::Service> running = LoopbackService(tls, file ? db.path() : std::string());
  vt::lobbyd::Service& service = *running;
  const Cores cores = SplitCores();
  pid_t serviceThread = 0;
  bool pinned = false;
  service.admin([&](vt::lobbyd::AdminOps&) {
    serviceThread = static_cast<pid_t>(::syscall(SYS_gettid));
    if (cores.service < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cores.service, &one);
    pinned = ::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one) == 0;
  });
  if (!pinned) state.SkipWithError("cannot pin the service's thread");
  // Two blocking clients per client core keep the service busy while each waits for its answers.
  const int threads = std::max(2, 2 * CPU_COUNT(&cores.clients));
  constexpr uint32_t kKnownKeys = 2048;
  // A thread's keys are its own, so no login replaces another's.
  const uint32_t keysPerThread = kKnownKeys / static_cast<uint32_t>(threads);
  // Runs `fn(thread)` on every client thread, on the client cores; the number of logins that failed.
  auto inThreads = [&](auto&& fn) {
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t)
      clients.emplace_back([&, t] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof(cores.clients), &cores.clients);
        fn(static_cast<uint32_t>(t), failed);
      });
    for (std::thread& c : clients) c.join();
    return failed.load();
  };
  auto login = [&](uint32_t key, std::atomic<int>& failed) {
    BenchClient c(service.tcpPort(), key, false, tls);
    if (c.ok.user == 0) failed.fetch_add(1);
  };
  if (known && inThreads([&](uint32_t t, std::atomic<int>& failed) {
                 for (uint32_t i = 0; i < keysPerThread; ++i) login(1000 + t * keysPerThread + i, failed);
               }) != 0)
    state.SkipWithError("no registration");
  std::atomic<uint32_t> fresh{1000000};
  // kBatch logins shared out as the threads come for them.
  auto batch = [&] {
    std::atomic<int> claimed{0};
    return inThreads([&](uint32_t t, std::atomic<int>& failed) {
      for (uint32_t i = 0; claimed.fetch_add(1) < kBatch; ++i)
        login(known ? 1000 + t * keysPerThread + i % keysPerThread : fresh.fetch_add(1), failed);
    });
  };
  // The loop thread's processor time, and the time it was ready to run but waited for its core
  // (the machine's other load), in microseconds.
  struct Schedule {
    double runUs = 0, waitUs = 0;
  };
  const std::string schedstat = "/proc/self/task/" + std::to_string(serviceThread) + "/schedstat";
  auto schedule = [&] {
    Schedule s;
    unsigned long long run = 0, wait = 0;
    if (FILE* f = std::fopen(schedstat.c_str(), "r")) {
      if (std::fscanf(f, "%llu %llu", &run, &wait) == 2)
        s = {static_cast<double>(run) / 1e3, static_cast<double>(wait) / 1e3};
      std::fclose(f);
    }
    return s;
  };
  double serviceUs = 0, waitedUs = 0, wallUs = 0;
  int64_t logins = 0;
  for (auto _ : state) {
    const Schedule s0 = schedule();
    const auto t0 = std::chrono::steady_clock::now();
    const int failed = batch();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(wall);
    const Schedule s1 = schedule();
    serviceUs += s1.runUs - s0.runUs;
    waitedUs += s1.waitUs - s0.waitUs;
    wallUs += wall * 1e6;
    logins += kBatch - failed;
    if (failed != 0) state.SkipWithError("a login failed");
  }
  state.counters["logins_per_wall_s"] =
      benchmark::Counter(static_cast<double>(logins), benchmark::Counter::kIsRate);
  state.counters["service_cpu_us_per_login"] = logins > 0 ? serviceUs / static_cast<double>(logins) : 0;
  // Shares of the wall time the loop thread ran, and waited for its core while ready to run; the
  // rest it waited for the clients.
  state.counters["service_busy"] = wallUs > 0 ? serviceUs / wallUs : 0;
  state.counters["service_core_wait"] = wallUs > 0 ? waitedUs / wallUs : 0;
  state.counters["client_threads"] = threads;
}
BENCHMARK(BM_Logins)
    ->ArgNames({"known", "tls", "file"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// vantorel-lobbyd in a process of its own, as an operator runs it, so that what it holds and
// spends is its own: loopback only, pinned to one core, its descriptor limit raised for it alone
// (the benchmark's own limit is untouched), ended with the benchmark and, whatever happens, after
// a give-up time.
struct ServiceProcess {
  pid_t pid = -1;
  uint16_t port = 0;
  TemporaryDatabase dir;  // its configuration and admin socket

  // `descriptors`: the open-file limit it gets; `core` < 0: not pinned. The clients `known`
  // (numbers of SeedOfClient) are registered players: an address may register only a few keys an
  // hour, so the benchmark's thousands are written to the database before the service starts.
  ServiceProcess(bool tls, rlim_t descriptors, int core, const std::vector<uint32_t>& known) {
    const std::string db = (dir.dir / "lobby.db").string();
    {
      const auto store = vt::lobbyd::SqliteStore::Open(db);
      const auto users = vt::lobbyd::UserDirectory::Open(db);
      if (!store || !users) return;
      const vt::lobbyd::UserDirectory::Transaction oneCommit(*users);
      for (uint32_t no : known) {
        vt::lobbyd::UserRecord r;
        r.id = vt::lobby::MakeId(vt::lobby::IdKind::User, uint64_t{no} + 1);
        r.persona = "bench";
        r.region = "kanto";
        users->add(vt::lobby::PublicKeyOf(SeedOfClient(no)), r, 0);
      }
    }
    // VT_LOBBYD names another build of the service, to compare two (A/B).
    const char* program = std::getenv("VT_LOBBYD");
    std::vector<std::string> args = {program != nullptr && *program != '\0' ? program : VT_LOBBYD_PATH,
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--db",
                                     db,
                                     "--admin",
                                     admin(),
                                     "--ready-fd",
                                     "3"};
    if (!tls) args.insert(args.end(), {"--test-mode", "--plain-tcp"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int ready[2];
    if (::pipe(ready) != 0) return;
    rlimit hard{};
    ::getrlimit(RLIMIT_NOFILE, &hard);
    const rlimit wanted{std::min(descriptors, hard.rlim_max), hard.rlim_max};
    pid = ::fork();
    if (pid == 0) {
      // Only system calls between fork and exec.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::alarm(kGiveUpSeconds);  // kept across exec: SIGALRM ends it
      ::prlimit(0, RLIMIT_NOFILE, &wanted, nullptr);
      if (core >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        ::sched_setaffinity(0, sizeof(one), &one);
      }
      ::dup2(ready[1], 3);
      if (ready[0] != 3) ::close(ready[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string line;
    char ch = 0;
    while (line.size() < 200 && ::read(ready[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    ::close(ready[0]);
    unsigned tcp = 0, udp = 0;
    if (std::sscanf(line.c_str(), "READY tcp=%u udp=%u", &tcp, &udp) == 2) port = static_cast<uint16_t>(tcp);
  }
  ~ServiceProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  static constexpr unsigned kGiveUpSeconds = 900;
  std::string admin() const { return (dir.dir / "admin.sock").string(); }

  long residentBytes() const {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
  }
  // Its threads' processor time, and their time ready to run but waiting for a core (the
  // machine's other load), in µs.
  std::pair<double, double> schedule() const {
    unsigned long long run = 0, wait = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      unsigned long long r = 0, w = 0;
      if (FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
        if (std::fscanf(f, "%llu %llu", &r, &w) == 2) {
          run += r;
          wait += w;
        }
        std::fclose(f);
      }
    }
    return {static_cast<double>(run) / 1e3, static_cast<double>(wait) / 1e3};
  }
  // Its processor time spent in its own code and in the kernel's on its behalf (system calls,
  // loopback delivery), in seconds, and how often its threads went to sleep (a wait for work that
  // found none: one wake-up each).
  struct Cpu {
    double userS = 0, systemS = 0;
    uint64_t sleeps = 0;
  };
  Cpu cpu() const {
    Cpu c;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which ends at the last ')': utime and stime are the
    // 12th and 13th of them.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      for (int i = 1; i <= 13 && fields >> field; ++i) {
        const double seconds =
            std::strtod(field.c_str(), nullptr) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        if (i == 12) c.userS = seconds;
        if (i == 13) c.systemS = seconds;
      }
    }
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
      std::ifstream status(task.path() / "status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
          c.sleeps += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return c;
  }
  // The admin command `stats`: its counters by name.
  std::map<std::string, uint64_t> stats() const {
    std::map<std::string, uint64_t> out;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = admin();
    std::memcpy(a.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(a.sun_path) - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
      ::send(fd, "stats\n", 6, MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
      std::string text;
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof(buf), 0)) > 0;) text.append(buf, static_cast<size_t>(n));
      std::istringstream lines(text);
      std::string name;
      uint64_t value = 0;
      while (lines >> name >> value) out[name] = value;
    }
    ::close(fd);
    return out;
  }
  // Datagrams the kernel dropped at the service's UDP socket (its receive buffer full).
  uint64_t kernelUdpDrops() const {
    char local[32];
    std::snprintf(local, sizeof(local), "0100007F:%04X", port);
    std::ifstream udp("/proc/net/udp");
    std::string line;
    while (std::getline(udp, line)) {
      std::istringstream fields(line);
      std::string sl, address, field;
      fields >> sl >> address;
      if (address != local) continue;
      uint64_t drops = 0;
      while (fields >> field) drops = std::strtoull(field.c_str(), nullptr, 10);
      return drops;
    }
    return 0;
  }
};

// The memory an idle, logged-on connection holds in the service, counted in the service's own
// process (its resident size; the benchmark's side of each connection is elsewhere), and how
// many the open-file limit allows: one descriptor each on the service's side. The per-address cap
// (16) does not apply to loopback.
void BM_IdleConnections(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool tls = state.range(1) != 0;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t descriptors = static_cast<rlim_t>(n) + 1024;
  for (auto _ : state) {
    std::vector<uint32_t> known;
    for (uint32_t i = 0; i < 16; ++i) known.push_back(50000 + i);
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) known.push_back(60000 + i);
    ServiceProcess service(tls, descriptors, -1, known);
    if (service.port == 0) {
      state.SkipWithError("the service did not start");
      break;
    }
    std::vector<std::unique_ptr<BenchClient>> warm;
    for (int i = 0; i < 16; ++i)
      warm.push_back(std::make_unique<BenchClient>(service.port, 50000 + i, false, tls));
    const long before = service.residentBytes();
    std::vector<std::unique_ptr<BenchClient>> clients;
    for (int i = 0; i < n; ++i)
      clients.push_back(std::make_unique<BenchClient>(service.port, 60000 + i, false, tls));
    const long after = service.residentBytes();
    state.counters["service_bytes_per_connection"] = static_cast<double>(after - before) / n;
  }
  state.counters["service_open_file_limit"] = static_cast<double>(std::min(descriptors, files.rlim_max));
}
// With --benchmark_repetitions, the range beside the median.
double MinOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double MaxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_IdleConnections)
    ->ArgNames({"n", "tls"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Iterations(1)
    ->ComputeStatistics("min", MinOf)
    ->ComputeStatistics("max", MaxOf)
    ->Unit(benchmark::kMillisecond);

// Clients kept alive as the game keeps its connection: a ping every 5 s (the service closes one
// silent for 20 s), answers read and dropped. Clients are handed over as they log in, so the first
// stay alive while the last are still logging in.
class Keeper {
 public:
  Keeper() : thread_([this] { run(); }) {}
  ~Keeper() {
    stop_ = true;
    thread_.join();
  }
  void add(std::unique_ptr<BenchClient> c) {
    std::lock_guard<std::mutex> guard(mutex_);
    incoming_.push_back(std::move(c));
  }
  size_t dead() const { return dead_.load(); }

 private:
  static constexpr int64_t kPingEveryUs = 5000000;
  void run() {
    const int ep = ep_ = ::epoll_create1(0);
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::vector<int64_t> due;
    size_t cursor = 0;
    epoll_event events[256];
    while (!stop_) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& c : incoming_) {
          ::fcntl(c->tcp, F_SETFL, ::fcntl(c->tcp, F_GETFL) | O_NONBLOCK);
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.u64 = clients.size();
          ::epoll_ctl(ep, EPOLL_CTL_ADD, c->tcp, &ev);
          // Pings spread over the period, as players' are.
          due.push_back(NowUs() + static_cast<int64_t>(clients.size() * 7919 % 5000) * 1000);
          clients.push_back(std::move(c));
        }
        incoming_.clear();
      }
      const int n = ::epoll_wait(ep, events, 256, 20);
      for (int i = 0; i < n; ++i) drain(*clients[events[i].data.u64]);
      // Each wake-up pings those whose time came, looking at a slice of the clients only.
      const int64_t now = NowUs();
      for (size_t k = 0; k < std::min<size_t>(clients.size(), 2048); ++k, ++cursor) {
        if (cursor >= clients.size()) cursor = 0;
        if (due[cursor] > now) continue;
        due[cursor] = now + kPingEveryUs;
        clients[cursor]->send(wire::Ping{});
      }
    }
    ::close(ep);
  }
  void drain(BenchClient& c) {
    uint8_t buf[16384];
    for (;;) {
      size_t got = 0;
      if (c.ssl) {
        const vt::lobby::tls::Io r = vt::lobby::tls::Read(c.ssl.get(), buf, sizeof(buf), got);
        if (r == vt::lobby::tls::Io::WantRead || r == vt::lobby::tls::Io::WantWrite) return;
        if (r != vt::lobby::tls::Io::Done) break;
      } else {
        const ssize_t n = ::recv(c.tcp, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) break;
        got = static_cast<size_t>(n);
      }
      if (got == 0) return;
    }
    // Closed by the service: counted, and not read again.
    ::epoll_ctl(ep_, EPOLL_CTL_DEL, c.tcp, nullptr);
    dead_.fetch_add(1);
    ::shutdown(c.tcp, SHUT_RDWR);
  }
  static int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int ep_ = -1;
  std::mutex mutex_;
  std::vector<std::unique_ptr<BenchClient>> incoming_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> dead_{0};
  std::thread thread_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double LoadAverage() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

// A point's placement: the service on the last of the processors the benchmark was given, its
// clients and (once pinClients is called) this thread on the others, until the point ends, when
// this thread's processors are given back, so that every point of a run splits the same ones.
// The point reports them: service_core, and client_cores (how many its clients share).
struct PointPlacement {
  const ThreadPlacement restore;
  const Cores cores = SplitCores();
  const int clientCores = std::max(1, CPU_COUNT(&cores.clients));

  explicit PointPlacement(benchmark::State& state) {
    state.counters["service_core"] = cores.service;
    state.counters["client_cores"] = clientCores;
    // A client whose connection the service closed is counted, not a reason to die.
    ::signal(SIGPIPE, SIG_IGN);
  }
  void pinClients() const {
    ::pthread_setaffinity_np(::pthread_self(), sizeof(cores.clients), &cores.clients);
  }
};

// `matches` pairs of players (the keys 400000 on) logged on with UDP, each pair in a lobby of
// two, `threads` pairs logging on at once; a pair that did not come up is left empty and counted
// in `failed`.
std::vector<std::unique_ptr<BenchClient>> SeatPairs(uint16_t port, int matches, int threads,
                                                    std::atomic<int>& failed) {
  std::vector<std::unique_ptr<BenchClient>> seats(2 * static_cast<size_t>(matches));
  std::vector<std::thread> pairing;
  std::atomic<int> pairNo{0};
  for (int t = 0; t < threads; ++t)
    pairing.emplace_back([&] {
      for (int m; (m = pairNo.fetch_add(1)) < matches;) {
        auto a = std::make_unique<BenchClient>(port, 400000 + 2 * static_cast<uint32_t>(m), true);
        auto b = std::make_unique<BenchClient>(port, 400001 + 2 * static_cast<uint32_t>(m), true);
        if (a->ok.user == 0 || b->ok.user == 0) {
          failed.fetch_add(1);
          continue;
        }
        a->send(wire::LobbyCreate{2}, 1);
        std::optional<BenchClient::Frame> f;
        while ((f = a->next()) && f->type != static_cast<uint16_t>(wire::MsgType::LobbyCreate)) {
        }
        if (!f) {
          failed.fetch_add(1);
          continue;
        }
        b->send(wire::LobbyJoin{wire::DecodePayload<wire::LobbyCreate::Reply>(f->payload)->lobby}, 1);
        while ((f = b->next()) && f->type != static_cast<uint16_t>(wire::MsgType::LobbyJoin)) {
        }
        seats[2 * static_cast<size_t>(m)] = std::move(a);
        seats[2 * static_cast<size_t>(m) + 1] = std::move(b);
      }
    });
  for (std::thread& t : pairing) t.join();
  return seats;
}

// The seated players relaying as in a match: each sends its opponent 61 datagrams a second (the
// game's rate) of 100 bytes (a frame of input with its repeats), senders paced on a schedule,
// receivers counting what arrives; up to two of each, on the client cores.
class GameRateRelay {
 public:
  static constexpr int kRate = 61;
  static constexpr size_t kPayload = 100;

  GameRateRelay(const std::vector<std::unique_ptr<BenchClient>>& seats, const cpu_set_t& clientCores) {
    for (size_t i = 0; i < seats.size(); ++i)
      if (seats[i] && seats[i ^ 1]) relaying_.push_back({seats[i].get(), seats[i ^ 1]->ok.user});
    const int threads = relaying_.empty() ? 0 : std::min(2, std::max(1, CPU_COUNT(&clientCores)));
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([this, t, threads, clientCores] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof(clientCores), &clientCores);
        send(static_cast<size_t>(t), static_cast<size_t>(threads));
      });
      threads_.emplace_back([this, t, threads, clientCores] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof(clientCores), &clientCores);
        receive(static_cast<size_t>(t), static_cast<size_t>(threads));
      });
    }
  }
  ~GameRateRelay() { stop(); }
  void stop() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  size_t players() const { return relaying_.size(); }
  uint64_t sent() const { return sent_.load(); }
  uint64_t received() const { return received_.load(); }

 private:
  struct Player {
    BenchClient* client;
    uint64_t opponent;
  };
  void send(size_t first, size_t step) {
    const std::vector<uint8_t> payload(kPayload, 7);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t tick = 0; !stop_; ++tick) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(tick * 1000000 / kRate));
      uint64_t n = 0;
      for (size_t i = first; i < relaying_.size(); i += step, ++n)
        relaying_[i].client->sendDatagram(relay::Kind::Data, relaying_[i].opponent, payload);
      sent_.fetch_add(n);
    }
  }
  // The receivers sweep their sockets every few milliseconds instead of sleeping in epoll: on
  // loopback the sender pays for waking a sleeping receiver, so the service's every sendto would
  // pay for a wake-up that on a network the players' machines pay (two fifths of its CPU in a
  // profile).
  void receive(size_t first, size_t step) {
    std::vector<int> sockets;
    for (size_t i = first; i < relaying_.size(); i += step) sockets.push_back(relaying_[i].client->udp);
    uint8_t buf[2048];
    while (!stop_) {
      uint64_t got = 0;
      for (int fd : sockets)
        while (::recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) ++got;
      received_.fetch_add(got);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  std::vector<Player> relaying_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0}, received_{0};
  std::vector<std::thread> threads_;
};

// The service and the relay at one moment; two of them bound a measuring window.
struct RelayMark {
  std::chrono::steady_clock::time_point at;
  std::map<std::string, uint64_t> stats;
  uint64_t kernelDrops = 0, sent = 0, received = 0;
  std::pair<double, double> schedule;
  ServiceProcess::Cpu cpu;

  static RelayMark Take(const ServiceProcess& service, const GameRateRelay& relay) {
    RelayMark m;
    m.stats = service.stats();
    m.kernelDrops = service.kernelUdpDrops();
    m.sent = relay.sent();
    m.received = relay.received();
    m.schedule = service.schedule();
    m.cpu = service.cpu();
    m.at = std::chrono::steady_clock::now();
    return m;
  }
};

// The window's figures: the service's share of it running and waiting for its core, and, when
// players relayed, what was delivered, where the rest went and what a datagram cost the service.
// Returns the window's length in seconds.
double WindowCounters(benchmark::State& state, RelayMark& a, RelayMark& b) {
  const double window = std::chrono::duration<double>(b.at - a.at).count();
  const double runS = (b.schedule.first - a.schedule.first) / 1e6;
  state.counters["service_busy"] = runS / window;
  state.counters["service_core_wait"] = (b.schedule.second - a.schedule.second) / 1e6 / window;
  const double sent = static_cast<double>(b.sent - a.sent);
  if (sent <= 0) return window;
  auto delta = [&](const char* name) { return static_cast<double>(b.stats[name] - a.stats[name]); };
  double serviceDrops = 0;
  for (const auto& [name, value] : b.stats)
    if (name.rfind("udp_dropped_", 0) == 0) serviceDrops += static_cast<double>(value - a.stats[name]);
  const double forwarded = delta("udp_forwarded") + delta("tcp_forwarded");
  state.counters["relay_sent_per_s"] = sent / window;
  state.counters["relay_delivered"] = forwarded / sent;
  // What one core forwards a second, idle players' pings and all, wherever the machine's load
  // kept the service from its core.
  state.counters["relay_per_service_cpu_s"] = forwarded / runS;
  state.counters["relay_kernel_dropped"] = static_cast<double>(b.kernelDrops - a.kernelDrops) / sent;
  state.counters["relay_service_dropped"] = serviceDrops / sent;
  state.counters["relay_budget_refused"] = delta("rate_limited") / sent;
  state.counters["relay_lost_after_service"] =
      (forwarded - static_cast<double>(b.received - a.received)) / sent;
  // Where a datagram's cost goes: the service's own code, or the kernel's work for it (its
  // system calls, and on loopback the delivery into the receiver's socket); and how many it took
  // in a wake-up, the system calls of which its batches share.
  const double userS = b.cpu.userS - a.cpu.userS, systemS = b.cpu.systemS - a.cpu.systemS;
  if (forwarded > 0) {
    state.counters["relay_service_us"] = runS * 1e6 / forwarded;
    state.counters["relay_kernel_share"] = userS + systemS > 0 ? systemS / (userS + systemS) : 0;
    state.counters["relay_per_wakeup"] =
        forwarded / std::max(1.0, static_cast<double>(b.cpu.sleeps - a.cpu.sleeps));
  }
  return window;
}

// The relay alone: one service on one core (as in the scale run below) with `matches` pairs of
// players relaying at the game's rate and nobody else, over a 10 s window once the relay has run
// 2 s. What the service forwards per second of its own CPU, what a datagram costs it
// (relay_service_us) and how much of that is the kernel's (relay_kernel_share), how many
// datagrams a wake-up of its loop handles (relay_per_wakeup), and the rest of the window's
// figures as in the scale run.
void BM_RelayPath(benchmark::State& state) {
  const int matches = static_cast<int>(state.range(0));
  constexpr int64_t kWindowMs = 10000;
  const PointPlacement placement(state);
  const Cores& cores = placement.cores;
  for (auto _ : state) {
    const double load0 = LoadAverage();
    std::vector<uint32_t> known;
    for (uint32_t i = 0; i < 2 * static_cast<uint32_t>(matches); ++i) known.push_back(400000 + i);
    ServiceProcess service(true, static_cast<rlim_t>(2 * matches + 1024), cores.service, known);
    if (service.port == 0) {
      state.SkipWithError("the service did not start");
      break;
    }
    placement.pinClients();
    std::atomic<int> failed{0};
    std::vector<std::unique_ptr<BenchClient>> seats =
        SeatPairs(service.port, matches, 8 * placement.clientCores, failed);
    // The players keep their control connections alive as the game does.
    Keeper keeper;
    GameRateRelay relay(seats, cores.clients);
    for (auto& p : seats)
      if (p) keeper.add(std::move(p));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    RelayMark start = RelayMark::Take(service, relay);
    std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
    RelayMark end = RelayMark::Take(service, relay);
    relay.stop();
    state.SetIterationTime(WindowCounters(state, start, end));
    state.counters["players"] = static_cast<double>(relay.players());
    state.counters["load1"] = (load0 + LoadAverage()) / 2;
    state.counters["failed"] = failed.load();
  }
}
BENCHMARK(BM_RelayPath)
    ->ArgName("matches")
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->ComputeStatistics("min", MinOf)
    ->ComputeStatistics("max", MaxOf)
    ->Unit(benchmark::kMillisecond);

// The scale run: one service on one core (the last this process may use; the clients get the
// others) with `idle` logged-on TLS clients that only keep alive, and `matches` pairs of players in
// a lobby of two, each sending its opponent 61 datagrams a second (the game's rate) of 100 bytes
// (a frame of input with its repeats) through the relay. Per point:
// - logins_per_s: TLS logins a second while the idle clients log on (8 per client core at once),
//   and the service's own CPU per login;
// - service_kib_per_idle: the service process's resident growth per idle connection;
// - rtt_p50_ms, rtt_p99_ms: control round trips (a board lookup) of 4 probe clients, one every
//   5 ms, over a 10 s window once everyone is on and the relay has run 2 s;
// - relay_delivered: datagrams the service forwarded over those the players sent in the window
//   (the budgets refuse none at this rate; refused ones are counted apart), and where the rest
//   went: dropped by the kernel at the service's socket, dropped by the service's checks, refused
//   by a budget, or lost between the service and the players (forwarded, not received); and what
//   it forwards per second of its own CPU (relay_per_service_cpu_s), which the machine's other
//   load does not change;
// - service_busy, service_core_wait: the service's share of the window running, and ready but
//   waiting for its core (the machine's other load); load1: the machine's load average;
// - service_core, client_cores: the processor the service had and how many its clients shared,
//   the same at every point of a run;
// - failed: clients that did not log on, probe calls not answered, and connections the service
//   closed; a run with failures tells of a machine too loaded for its clients.
void BM_Scale(benchmark::State& state) {
  const int idle = static_cast<int>(state.range(0));
  const int matches = static_cast<int>(state.range(1));
  const int players = 2 * matches;
  constexpr int kProbes = 4;
  constexpr int64_t kWindowMs = 10000;
  const PointPlacement placement(state);
  const Cores& cores = placement.cores;
  const int clientCores = placement.clientCores;
  for (auto _ : state) {
    const double load0 = LoadAverage();
    std::vector<uint32_t> known;
    for (uint32_t i = 0; i < 16; ++i) known.push_back(50000 + i);
    for (uint32_t i = 0; i < kProbes; ++i) known.push_back(90000 + i);
    for (uint32_t i = 0; i < static_cast<uint32_t>(idle); ++i) known.push_back(100000 + i);
    for (uint32_t i = 0; i < static_cast<uint32_t>(players); ++i) known.push_back(400000 + i);
    ServiceProcess service(true, static_cast<rlim_t>(idle + players + kProbes + 16 + 1024), cores.service,
                           known);
    if (service.port == 0) {
      state.SkipWithError("the service did not start");
      break;
    }
    placement.pinClients();
    std::vector<std::unique_ptr<Keeper>> keepers;
    for (int k = 0; k < std::min(4, clientCores); ++k) keepers.push_back(std::make_unique<Keeper>());
    std::atomic<size_t> handed{0};
    auto keep = [&](std::unique_ptr<BenchClient> c) {
      keepers[handed.fetch_add(1) % keepers.size()]->add(std::move(c));
    };
    std::vector<std::unique_ptr<BenchClient>> warm;
    for (int i = 0; i < 16; ++i)
      warm.push_back(std::make_unique<BenchClient>(service.port, 50000 + i, false));
    const long before = service.residentBytes();
    // The idle clients, 8 per client core logging in at once.
    const int loginThreads = 8 * clientCores;
    std::atomic<int> next{0}, failed{0};
    const auto s0 = service.schedule();
    const auto t0 = std::chrono::steady_clock::now();
    {
      std::vector<std::thread> threads;
      for (int t = 0; t < loginThreads; ++t)
        threads.emplace_back([&] {
          for (int i; (i = next.fetch_add(1)) < idle;) {
            auto c = std::make_unique<BenchClient>(service.port, 100000 + static_cast<uint32_t>(i), false);
            if (c->ok.user == 0) {
              failed.fetch_add(1);
              continue;
            }
            keep(std::move(c));
          }
        });
      for (std::thread& t : threads) t.join();
    }
    const double loginWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto s1 = service.schedule();
    const long after = service.residentBytes();
    // The players: logged on with UDP, each pair in a lobby of two, relaying at the game's rate.
    std::vector<std::unique_ptr<BenchClient>> seats = SeatPairs(service.port, matches, loginThreads, failed);
    GameRateRelay relay(seats, cores.clients);
    for (auto& p : seats)
      if (p) keep(std::move(p));
    if (relay.players() > 0) std::this_thread::sleep_for(std::chrono::seconds(2));
    // The window: probes' round trips, and what the relay did.
    std::vector<std::unique_ptr<BenchClient>> probes;
    for (int i = 0; i < kProbes; ++i)
      probes.push_back(std::make_unique<BenchClient>(service.port, 90000 + i, false));
    RelayMark w0 = RelayMark::Take(service, relay);
    std::vector<double> rttMs;
    uint32_t id = 0;
    int lost = 0;
    while (std::chrono::steady_clock::now() - w0.at < std::chrono::milliseconds(kWindowMs)) {
      BenchClient& p = *probes[id % kProbes];
      const auto c0 = std::chrono::steady_clock::now();
      p.send(wire::BoardFind{"RANK_MATCH_POINT"}, ++id);
      std::optional<BenchClient::Frame> f;
      while ((f = p.next()) && f->type != static_cast<uint16_t>(wire::MsgType::BoardFind)) {
      }
      if (!f) ++lost;
      rttMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RelayMark w1 = RelayMark::Take(service, relay);
    relay.stop();
    size_t dead = 0;
    for (auto& k : keepers) dead += k->dead();
    state.SetIterationTime(WindowCounters(state, w0, w1));
    state.counters["idle"] = idle;
    state.counters["players"] = static_cast<double>(relay.players());
    state.counters["logins_per_s"] = static_cast<double>(idle) / loginWall;
    state.counters["service_cpu_ms_per_login"] = idle > 0 ? (s1.first - s0.first) / 1e3 / idle : 0;
    state.counters["service_kib_per_idle"] = static_cast<double>(after - before) / 1024.0 / idle;
    state.counters["rtt_p50_ms"] = Percentile(rttMs, 0.5);
    state.counters["rtt_p99_ms"] = Percentile(rttMs, 0.99);
    state.counters["rtt_samples"] = static_cast<double>(rttMs.size());
    state.counters["load1"] = (load0 + LoadAverage()) / 2;
    state.counters["failed"] = failed.load() + lost + static_cast<double>(dead);
    keepers.clear();
  }
}
BENCHMARK(BM_Scale)
    ->ArgNames({"idle", "matches"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->ComputeStatistics("min", MinOf)
    ->ComputeStatistics("max", MaxOf)
    ->Unit(benchmark::kMillisecond);

// The game's rank query (12 filters, close) over 10,000 lobbies, as a client sees it: the round
// trip of one search, with the service's own search time in it (bench_online's BM_RankSearch has
// the search alone). 2500 owners with four lobbies each, the keys the query reads set on each.
void BM_RankSearchRoundTrip(benchmark::State& state) {
  using vt::lobby::FilterKind;
  using vt::lobby::LobbyFilter;
  constexpr int kOwners = 2500;
  const std::unique_ptr<vt::lobbyd::Service> running = LoopbackService();
  vt::lobbyd::Service& service = *running;
  std::vector<std::unique_ptr<BenchClient>> owners;
  uint32_t id = 1;
  for (int i = 0; i < kOwners; ++i) {
    owners.push_back(std::make_unique<BenchClient>(service.tcpPort(), 200000 + i, false));
    BenchClient& c = *owners.back();
    for (int l = 0; l < 4; ++l) {
      const int n = i * 4 + l;
      c.send(wire::LobbyCreate{2}, ++id);
      const auto created = *wire::DecodePayload<wire::LobbyCreate::Reply>(c.next()->payload);
      auto set = [&](const char* k, const std::string& v) {
        c.send(wire::LobbySetData{created.lobby, k, v}, ++id);
      };
      set("GAME_VERSION", "3");
      set("PLAYER_PSR", std::to_string(1000 + (n * 37) % 1000));
      set("SEARCH_PSR_MAX", "1800");
      set("SEARCH_PSR_MIN", "1200");
      set("PLAYER_AREA", "1");
      set("SEARCH_INCOMPLETER", "0");
      set("SEARCH_INCOMP_FILTER", "0");
      set("BTL_STARTED", "0");
      set("MATCH_TYPE", "0");
      set("HOST_NAME", "host" + std::to_string(i));
      // Ten replies and ten data updates.
      for (int r = 0; r < 20; ++r) c.next();
    }
  }
  BenchClient searcher(service.tcpPort(), 7, false);
  wire::LobbySearch s;
  s.query.distance = vt::lobby::Distance::Close;
  auto num = [](const char* k, int32_t cmp, int64_t v) {
    return LobbyFilter{k, FilterKind::Numeric, cmp, {}, v};
  };
  s.query.filters = {num("GAME_VERSION", vt::lobby::kEqual, 3),
                     LobbyFilter{"PLAYER_PSR", FilterKind::Near, vt::lobby::kEqual, {}, 1500},
                     num("SEARCH_PSR_MAX", vt::lobby::kGreaterEqual, 1500),
                     num("SEARCH_PSR_MIN", vt::lobby::kLessEqual, 1500),
                     num("PLAYER_PSR", vt::lobby::kGreaterEqual, 1300),
                     num("PLAYER_PSR", vt::lobby::kLessEqual, 1700),
                     num("PLAYER_AREA", vt::lobby::kEqual, 1),
                     num("SEARCH_INCOMPLETER", vt::lobby::kEqual, 0),
                     num("SEARCH_INCOMP_FILTER", vt::lobby::kEqual, 0),
                     num("BTL_STARTED", vt::lobby::kEqual, 0),
                     LobbyFilter{"HOST_NAME", FilterKind::String, vt::lobby::kNotEqual, "me", 0},
                     num("MATCH_TYPE", vt::lobby::kEqual, 0)};
  size_t found = 0;
  Timed(state, [&] {
    searcher.send(s, ++id);
    auto f = searcher.next();
    if (!f) return false;
    found = wire::DecodePayload<wire::LobbySearch::Reply>(f->payload)->lobbies.size();
    return true;
  });
  state.counters["results"] = static_cast<double>(found);
}
// Searches are limited to 2 a second with a burst of 5: a run stays inside the burst.
BENCHMARK(BM_RankSearchRoundTrip)->Iterations(5)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
