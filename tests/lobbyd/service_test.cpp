// The service over real sockets on 127.0.0.1 with ephemeral ports: the login table, the framing
// table against the live service while another client is served, the datagram table, fallback
// packets, PeerUnreachable, the relay's budgets, keep-alive, lobbies with their events, and files
// written in chunks.
#include "lobbyd/service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "lobby/auth.h"
#include "lobbyd/admin_commands.h"
#include "lobbyd/raw_client.h"

namespace vt::lobbyd {
namespace {

using testing::Frame;
using testing::RawClient;
using testing::SeedOf;
namespace wire = lobby::wire;
namespace relay = lobby::relay;

using testing::LocalOptions;
using testing::Running;

bool IsError(const std::optional<Frame>& f, wire::ErrorCode code) {
  return f && f->is(wire::MsgType::Error) && f->as<wire::Error>().code == code;
}

// The login bound runs on a clock the test moves: a loaded machine that is slow to hand the
// service an honest login does not time it out.
TEST(Service, LoginTable) {
  ServiceOptions o = LocalOptions();
  o.loginTimeoutMs = 400;
  testing::HandClock clock;
  o.clockUs = clock.source();
  Running svc(o);
  struct Row {
    const char* name;
    std::function<void(RawClient&)> act;  // after the hello
    bool loggedOn;
  };
  const Row rows[] = {
      {"signed login", [](RawClient& c) { c.send(c.makeLogin(SeedOf(1), "Alice")); }, true},
      {"no signature",
       [](RawClient& c) {
         wire::Login l = c.makeLogin(SeedOf(2), "Bob");
         l.signature = {};
         c.send(l);
       },
       false},
      {"signed with another key",
       [](RawClient& c) {
         wire::Login l = c.makeLogin(SeedOf(3), "Carol");
         l.publicKey = lobby::PublicKeyOf(SeedOf(4));
         c.send(l);
       },
       false},
      {"signed over an old nonce",
       [&](RawClient& c) {
         RawClient earlier(svc.port());
         ASSERT_TRUE(earlier.hello());
         c.send(earlier.makeLogin(SeedOf(5), "Dave"));
       },
       false},
      {"later than the login time-out",
       [&](RawClient& c) {
         clock.advanceUs(o.loginTimeoutMs * 1000 + 1000);
         c.send(c.makeLogin(SeedOf(6), "Eve"));
       },
       false},
      {"a name with a control character", [](RawClient& c) { c.send(c.makeLogin(SeedOf(7), "a\tb")); },
       false},
      {"a 32-byte name", [](RawClient& c) { c.send(c.makeLogin(SeedOf(8), std::string(32, 'n'))); }, false},
      {"a request before the login", [](RawClient& c) { c.send(wire::LobbyCreate{4}, 1); }, false},
  };
  for (const Row& row : rows) {
    RawClient c(svc.port());
    ASSERT_TRUE(c.hello()) << row.name;
    row.act(c);
    std::optional<Frame> f = c.answer();
    EXPECT_EQ(f && f->is(wire::MsgType::LoginOk), row.loggedOn) << row.name;
    if (!row.loggedOn) {
      EXPECT_TRUE(c.closedWithin()) << row.name << ": the connection is closed";
    }
  }

  // Another major version (the one before the UDP key left LoginOk) is refused with the reason.
  RawClient old(svc.port());
  EXPECT_FALSE(old.hello(1));
  ASSERT_TRUE(old.last && old.last->is(wire::MsgType::Refused));
  EXPECT_EQ(old.last->as<wire::Refused>().reason, wire::RefuseReason::VersionMismatch);
  EXPECT_TRUE(old.closedWithin());

  // Silence after the hello: still there 1 µs before the login time-out, closed at it. A witness
  // that said hello 1 µs earlier falls due first: its close shows the service looked at its
  // connections with the clock at that instant.
  // (The bound counts from the connection's accept, done when the TLS handshake is.)
  RawClient witness(svc.port());
  ASSERT_TRUE(witness.hello());
  clock.advanceUs(1);
  const int64_t start = clock.nowUs();
  RawClient silent(svc.port());
  ASSERT_TRUE(silent.hello());
  clock.setUs(start + o.loginTimeoutMs * 1000 - 1);
  ASSERT_TRUE(witness.closedWithin());
  // After the loop thread's turn nothing the service closed in it is unsent.
  ASSERT_TRUE(svc.service.admin([](AdminOps&) {}));
  pollfd p{silent.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "closed before its bound";
  clock.setUs(start + o.loginTimeoutMs * 1000);
  EXPECT_TRUE(silent.closedWithin());
}

// A port the system chooses for TCP may be held for UDP by another program: the service chooses
// again rather than failing to start. With a quarter of the ports it would choose held for UDP,
// forty starts all miss them only by a chance of 1 in 100,000.
TEST(Service, APortTheSystemChoseIsChosenAgainWhenItsUdpIsTaken) {
  int first = 32768, last = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d %d", &first, &last) != 2) first = 32768, last = 60999;
    std::fclose(f);
  }
  // The system chooses odd ports for a bind (even ones for a connect): hold every fourth odd one.
  std::vector<int> held;
  for (int port = first | 1; port <= last; port += 8) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;  // out of descriptors: hold what we have
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
      held.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  ASSERT_GT(held.size(), static_cast<size_t>(last - first) / 16);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    Service service(LocalOptions());
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    EXPECT_EQ(service.udpPort(), service.tcpPort());
  }
  for (int fd : held) ::close(fd);
}

TEST(Service, SecondLoginReplacesTheFirst) {
  Running svc;
  RawClient first(svc.port());
  const auto a = first.login(SeedOf(1), "Alice");
  ASSERT_TRUE(a);
  const auto created = first.call(wire::LobbyCreate{4});
  ASSERT_EQ(created.result, lobby::Result::Ok);
  RawClient second(svc.port());
  const auto b = second.login(SeedOf(1), "Alice2");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->user, a->user) << "the key is the user";
  EXPECT_NE(b->sessionId, a->sessionId);
  std::optional<Frame> kicked = first.waitFor(wire::MsgType::Kicked);
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->as<wire::Kicked>().reason, wire::KickReason::Replaced);
  EXPECT_TRUE(first.closedWithin());
  // The first connection's lobby went with it (its owner left, so it closed).
  EXPECT_EQ(second.call(wire::LobbyJoin{created.lobby}).response, lobby::JoinResponse::DoesNotExist);
}

// A login without a name gets a default name of 8 bytes that no other user holds, whether given
// as a default or chosen, and the user keeps it: the same at every login without a name, also
// after one under a name of the player's own, which is taken exactly as it came. The ids and names
// come from a fixed seed, so a second service draws as the first did: the name the first gave is
// there another player's chosen one, and the second gives another.
TEST(Service, ALoginWithoutANameGetsADefaultNameNobodyElseHolds) {
  auto seeded = [] {
    ServiceOptions o = LocalOptions();
    o.idSeed = 7;
    return o;
  };
  std::string drawn;
  {
    Running svc(seeded());
    RawClient other(svc.port()), nameless(svc.port());
    ASSERT_TRUE(other.login(SeedOf(2), "Zed"));
    const auto ok = nameless.login(SeedOf(1), "");
    ASSERT_TRUE(ok);
    drawn = ok->acceptedName;
  }
  EXPECT_EQ(drawn.size(), 8u) << drawn;
  EXPECT_EQ(drawn.substr(0, 3), "New") << drawn;

  Running svc(seeded());
  RawClient holder(svc.port());
  const auto held = holder.login(SeedOf(2), drawn);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->acceptedName, drawn);
  std::vector<std::unique_ptr<RawClient>> clients;
  auto login = [&](uint8_t seed, const std::string& name) {
    clients.push_back(std::make_unique<RawClient>(svc.port()));
    const auto ok = clients.back()->login(SeedOf(seed), name);
    EXPECT_TRUE(ok) << name;
    return ok ? ok->acceptedName : std::string("(refused)");
  };
  const std::string first = login(1, ""), second = login(3, "");
  EXPECT_NE(first, drawn);
  EXPECT_NE(second, drawn);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.size(), 8u) << name;
    EXPECT_EQ(name.substr(0, 3), "New") << name;
  }
  EXPECT_EQ(login(1, ""), first);
  EXPECT_EQ(login(1, " Ann\x83\x41 "), " Ann\x83\x41 ");
  EXPECT_EQ(login(1, ""), first);
}

TEST(Service, RegistrationClosedAdmitsOnlyKnownKeys) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lobbyd_reg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ServiceOptions o = LocalOptions();
  o.db = (dir / "svc.db").string();
  lobby::UserId id = 0;
  {
    Running open(o);
    RawClient c(open.port());
    auto ok = c.login(SeedOf(1), "Alice");
    ASSERT_TRUE(ok);
    id = ok->user;
  }
  o.registration = ServiceOptions::Registration::Closed;
  Running closed(o);
  RawClient known(closed.port());
  auto again = known.login(SeedOf(1), "Alice");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->user, id) << "the same id across a restart";
  RawClient unknown(closed.port());
  EXPECT_FALSE(unknown.login(SeedOf(2), "Bob"));
  EXPECT_TRUE(IsError(unknown.last, wire::ErrorCode::RegistrationClosed));
  std::filesystem::remove_all(dir);
}

// New accounts come from a budget per address and one for the whole service; a known key logs in
// whatever is left of either, and every refusal is counted where the operator reads it.
TEST(Service, RegistrationsAreLimitedPerAddressAndInAll) {
  ServiceOptions o = LocalOptions();
  o.config.limits.registrationsPerAddressPerHour = 3;
  o.config.limits.registrationsPerHour = 5;
  o.adminHandler = RunAdminLine;
  Running svc(o);
  struct Row {
    const char* source;
    uint8_t seed;
    bool loggedOn;
    const char* why;
  };
  const Row rows[] = {
      {"127.0.0.2", 1, true, "first from an address"},
      {"127.0.0.2", 2, true, "second"},
      {"127.0.0.2", 3, true, "third: the address's budget"},
      {"127.0.0.2", 4, false, "fourth from the address"},
      {"127.0.0.2", 1, true, "a known key needs no budget"},
      {"127.0.0.3", 5, true, "another address"},
      {"127.0.0.3", 6, true, "the service's fifth"},
      {"127.0.0.3", 7, false, "past the service's budget"},
      {"127.0.0.4", 8, false, "a fresh address past the service's budget"},
      {"127.0.0.3", 5, true, "known again"},
  };
  for (const Row& row : rows) {
    RawClient c(svc.port(), row.source);
    EXPECT_EQ(c.login(SeedOf(row.seed), "Player").has_value(), row.loggedOn) << row.why;
    if (!row.loggedOn) {
      EXPECT_TRUE(IsError(c.last, wire::ErrorCode::RateLimited)) << row.why;
      EXPECT_TRUE(c.closedWithin()) << row.why;
    }
  }
  const ServiceCounters k = svc.service.counters();
  EXPECT_EQ(k.registrationsRefusedAddress, 1u);
  EXPECT_EQ(k.registrationsRefusedAll, 2u);
  std::string stats;
  ASSERT_TRUE(svc.service.admin([&](AdminOps& ops) { stats = RunAdminLine(ops, "stats"); }));
  EXPECT_NE(stats.find("registrations_refused_address 1\n"), std::string::npos) << stats;
  EXPECT_NE(stats.find("registrations_refused_all 2\n"), std::string::npos) << stats;
}

// A login may claim 5000 friends; the service keeps the first hundred (the friends limit).
TEST(Service, ALoginsFriendClaimsStopAtTheFriendsLimit) {
  Running svc;
  RawClient a(svc.port());
  ASSERT_TRUE(a.login(SeedOf(1), "A"));
  const lobby::UserId aId = a.ok.user;
  // Logs in claiming `friends`; the LoginOk, or nullopt.
  auto loginClaiming = [](RawClient& client, uint8_t seed, const std::vector<lobby::UserId>& friends) {
    std::optional<wire::LoginOk> ok;
    if (!client.hello()) return ok;
    wire::Login l = client.makeLogin(SeedOf(seed), "Player");
    l.friends = friends;
    wire::SignLogin(l, SeedOf(seed), client.ack.nonce);
    client.send(l);
    if (auto f = client.waitFor(wire::MsgType::LoginOk)) ok = f->as<wire::LoginOk>();
    return ok;
  };
  // Two players who claim A; A claims one of them 51st and the other 101st of 5000.
  RawClient inside(svc.port()), beyond(svc.port());
  const auto in = loginClaiming(inside, 2, {aId});
  const auto out = loginClaiming(beyond, 3, {aId});
  ASSERT_TRUE(in && out);
  std::vector<lobby::UserId> claims;
  for (uint64_t i = 0; i < 5000; ++i) claims.push_back(lobby::MakeId(lobby::IdKind::User, 1000 + i));
  claims[50] = in->user;
  claims[100] = out->user;
  RawClient again(svc.port());
  ASSERT_TRUE(loginClaiming(again, 1, claims));
  const auto lobby = again.call(wire::LobbyCreate{4});
  ASSERT_EQ(lobby.result, lobby::Result::Ok);
  EXPECT_TRUE(again.call(wire::Invite{in->user, lobby.lobby}).ok) << "the 51st claim is kept";
  EXPECT_FALSE(again.call(wire::Invite{out->user, lobby.lobby}).ok) << "the 101st claim is not";
  EXPECT_EQ(svc.service.counters().friendListsCut, 1u);
}

std::vector<uint8_t> RawFrame(uint32_t length, uint16_t type, std::vector<uint8_t> payload = {}) {
  std::vector<uint8_t> out;
  wire::Writer w(out);
  w(length, type, uint16_t{0}, uint32_t{9});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(Service, FramingTableWhileAnotherIsServed) {
  Running svc;
  RawClient other(svc.port());
  ASSERT_TRUE(other.login(SeedOf(9), "Other"));
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<wire::ErrorCode> answer;  // nullopt: no answer
    bool closed;
    // Without an answer: the rest of the frame, sent after it. The first thing the service says
    // then is its answer to the whole frame, so it answered nothing before.
    std::vector<uint8_t> rest = {};
  };
  const Row rows[] = {
      {"length 0", RawFrame(0, 0), wire::ErrorCode::Malformed, true},
      {"length 3", RawFrame(3, 0), wire::ErrorCode::Malformed, true},
      {"length 65537", RawFrame(65537, static_cast<uint16_t>(wire::MsgType::FileWrite)),
       wire::ErrorCode::Malformed, true},
      {"below the minimum", RawFrame(8 + 3, static_cast<uint16_t>(wire::MsgType::LobbyJoin), {1, 2, 3}),
       wire::ErrorCode::Malformed, true},
      {"a string past the end", RawFrame(8 + 3, static_cast<uint16_t>(wire::MsgType::BoardFind), {5, 0, 'A'}),
       wire::ErrorCode::Malformed, true},
      {"unknown request", RawFrame(8, 999), wire::ErrorCode::Unsupported, false},
      {"truncated mid-frame", RawFrame(8 + 8, static_cast<uint16_t>(wire::MsgType::LobbyJoin), {1, 2}),
       std::nullopt, false, {3, 4, 5, 6, 7, 8}},
  };
  for (const Row& row : rows) {
    RawClient c(svc.port());
    ASSERT_TRUE(c.login(SeedOf(1), "Alice")) << row.name;
    c.sendRaw(row.bytes);
    if (row.answer) {
      std::optional<Frame> f = c.answer();
      EXPECT_TRUE(IsError(f, *row.answer)) << row.name;
      if (f) {
        EXPECT_EQ(f->header.requestId, row.bytes.size() >= 12 && row.closed ? f->header.requestId : 9u)
            << row.name;
      }
    } else {
      c.sendRaw(row.rest);
      std::optional<Frame> f = c.answer();
      ASSERT_TRUE(f) << row.name;
      EXPECT_TRUE(f->is(wire::MsgType::LobbyJoin) && (f->header.flags & wire::kFlagResponse) != 0 &&
                  f->header.requestId == 9u)
          << row.name << ": answered before its frame was whole";
    }
    if (row.closed) {
      EXPECT_TRUE(c.closedWithin()) << row.name;
    } else {
      // Still served: a request on the same connection is answered.
      EXPECT_TRUE(c.call(wire::BoardFind{"TEST"}).found) << row.name;
    }
    // The other client is served meanwhile.
    EXPECT_TRUE(other.call(wire::BoardFind{"TEST"}).found) << row.name;
  }
  // An unknown event is ignored; the connection goes on.
  RawClient c(svc.port());
  ASSERT_TRUE(c.login(SeedOf(1), "Alice"));
  std::vector<uint8_t> event;
  wire::Writer w(event);
  w(uint32_t{8 + 2}, uint16_t{999}, uint16_t{wire::kFlagEvent}, uint32_t{0}, uint16_t{7});
  c.sendRaw(event);
  EXPECT_TRUE(c.call(wire::BoardFind{"TEST"}).found);
  EXPECT_GE(svc.service.counters().malformedFrames, 5u);
}

// Two logged-on users with UDP registered.
struct Pair {
  explicit Pair(Running& svc) : a(svc.port()), b(svc.port()) {
    EXPECT_TRUE(a.login(SeedOf(1), "Alice"));
    EXPECT_TRUE(b.login(SeedOf(2), "Bob"));
    EXPECT_TRUE(a.registerUdp());
    EXPECT_TRUE(b.registerUdp());
  }
  RawClient a, b;
};

uint64_t Drops(Running& svc, relay::Drop d) {
  return svc.service.counters().udpDrops[static_cast<size_t>(d)];
}

TEST(Service, RelayedPacketsCarryTheTrueSender) {
  Running svc;
  Pair p(svc);
  p.a.sendUdp(p.a.datagram(relay::Kind::Data, p.b.ok.user, {1, 2, 3}, 2));
  auto got = p.b.receiveUdp();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first.peer, p.a.ok.user);
  EXPECT_EQ(got->first.channel, 2);
  EXPECT_EQ(got->second, (std::vector<uint8_t>{1, 2, 3}));
  // 1200 bytes pass whole.
  p.b.sendUdp(p.b.datagram(relay::Kind::Data, p.a.ok.user, std::vector<uint8_t>(1200, 7)));
  auto big = p.a.receiveUdp();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->second.size(), 1200u);
}

TEST(Service, DatagramTable) {
  Running svc;
  Pair p(svc);
  const uint64_t bob = p.b.ok.user;
  auto valid = [&] { return p.a.datagram(relay::Kind::Data, bob, {42}); };
  std::vector<uint8_t> replay = valid();
  p.a.sendUdp(replay);
  ASSERT_TRUE(p.b.receiveUdp());
  std::vector<uint8_t> wrongTag = valid();
  wrongTag.back() ^= 1;
  std::vector<uint8_t> wrongVersion = valid();
  wrongVersion[0] = 0x20;
  std::vector<uint8_t> unknownSession = valid();
  unknownSession[2] ^= 0x55;
  std::vector<uint8_t> oversize(relay::kMaxDatagramBytes + 1, 0x10);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    relay::Drop drop;
  };
  const Row rows[] = {
      {"wrong tag", wrongTag, relay::Drop::BadTag},
      {"replayed counter", replay, relay::Drop::Replayed},
      {"unknown session", unknownSession, relay::Drop::UnknownSession},
      {"wrong version", wrongVersion, relay::Drop::BadVersion},
      {"oversize", oversize, relay::Drop::BadLength},
  };
  for (const Row& row : rows) {
    const uint64_t before = Drops(svc, row.drop);
    p.a.sendUdp(row.bytes);
    EXPECT_FALSE(p.b.receiveUdp(150)) << row.name << ": never delivered";
    EXPECT_EQ(Drops(svc, row.drop), before + 1) << row.name << ": counted";
  }
  // Below the window: a counter 100 behind the highest.
  p.a.counter = 200;
  p.a.sendUdp(valid());
  ASSERT_TRUE(p.b.receiveUdp());
  p.a.counter = 100;
  const uint64_t below = Drops(svc, relay::Drop::BelowWindow);
  p.a.sendUdp(valid());
  EXPECT_FALSE(p.b.receiveUdp(150));
  EXPECT_EQ(Drops(svc, relay::Drop::BelowWindow), below + 1);
  p.a.counter = 300;
  // The operator reads every reason in admin stats.
  std::string stats;
  ASSERT_TRUE(svc.service.admin([&](AdminOps& ops) { stats = RunAdminLine(ops, "stats"); }));
  const std::pair<const char*, relay::Drop> named[] = {{"bad_length", relay::Drop::BadLength},
                                                       {"bad_version", relay::Drop::BadVersion},
                                                       {"unknown_session", relay::Drop::UnknownSession},
                                                       {"bad_tag", relay::Drop::BadTag},
                                                       {"replayed", relay::Drop::Replayed},
                                                       {"below_window", relay::Drop::BelowWindow}};
  for (const auto& [name, drop] : named) {
    const std::string line = "udp_dropped_" + std::string(name) + " " + std::to_string(Drops(svc, drop));
    EXPECT_GE(Drops(svc, drop), 1u) << name;
    EXPECT_NE(stats.find(line), std::string::npos) << line << "\n" << stats;
  }

  // A move to another address: without a valid tag nothing changes; with one the endpoint moves
  // and answers go there.
  const int moved = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(moved, reinterpret_cast<sockaddr*>(&any), sizeof(any));
  std::vector<uint8_t> forged = valid();
  forged[forged.size() - 2] ^= 1;
  p.a.sendUdp(forged, moved);
  EXPECT_FALSE(p.b.receiveUdp(150));
  p.b.sendUdp(p.b.datagram(relay::Kind::Data, p.a.ok.user, {5}));
  EXPECT_TRUE(p.a.receiveUdp(1000)) << "still the old endpoint";
  EXPECT_EQ(svc.service.counters().endpointMoves, 0u);
  p.a.sendUdp(valid(), moved);
  EXPECT_TRUE(p.b.receiveUdp());
  EXPECT_EQ(svc.service.counters().endpointMoves, 1u);
  p.b.sendUdp(p.b.datagram(relay::Kind::Data, p.a.ok.user, {6}));
  auto there = p.a.receiveUdp(1000, moved);
  ASSERT_TRUE(there) << "answers go to the new endpoint";
  EXPECT_EQ(there->second, std::vector<uint8_t>{6});
  ::close(moved);
}

TEST(Service, FallbackOverTheControlConnection) {
  Running svc;
  RawClient a(svc.port()), b(svc.port());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(b.login(SeedOf(2), "Bob"));
  ASSERT_TRUE(a.registerUdp());
  // Bob has no UDP: Alice's datagram reaches him as a Packet event.
  a.sendUdp(a.datagram(relay::Kind::Data, b.ok.user, {9, 8}, 1));
  std::optional<Frame> f = b.waitFor(wire::MsgType::Packet);
  ASSERT_TRUE(f);
  const auto packet = f->as<wire::Packet>();
  EXPECT_EQ(packet.from, a.ok.user);
  EXPECT_EQ(packet.channel, 1);
  EXPECT_EQ(packet.payload, (std::vector<uint8_t>{9, 8}));
  // Bob's SendPacket reaches Alice over UDP, stamped with Bob's id.
  b.send(wire::SendPacket{a.ok.user, 0, {7}});
  auto got = a.receiveUdp();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first.peer, b.ok.user);
  // Nobody forges a sender: the service stamps it from the login whatever the client claims.
  EXPECT_EQ(svc.service.counters().tcpForwarded, 1u);
}

TEST(Service, PeerUnreachableAtMostOnceEveryTwoSeconds) {
  Running svc;
  RawClient a(svc.port());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  const uint64_t nobody = lobby::MakeId(lobby::IdKind::User, 12345);
  for (int i = 0; i < 5; ++i) a.send(wire::SendPacket{nobody, 0, {1}});
  std::optional<Frame> f = a.waitFor(wire::MsgType::PeerUnreachable);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->as<wire::PeerUnreachable>().user, nobody);
  EXPECT_FALSE(a.waitFor(wire::MsgType::PeerUnreachable, 500));
  EXPECT_EQ(svc.service.counters().unreachableSent, 1u);
}

// A user who logs off is unreachable at once for whoever exchanged packets with it, either way,
// and for nobody else: the one who sent to it, the one it sent to, not a bystander, and not one
// whose only packets to it went before it logged on again.
TEST(Service, ALogOffIsToldToThoseWhoExchangedPacketsWithIt) {
  Running svc;
  RawClient gone(svc.port()), sentTo(svc.port()), heardFrom(svc.port()), bystander(svc.port());
  ASSERT_TRUE(gone.login(SeedOf(1), "Gone"));
  ASSERT_TRUE(sentTo.login(SeedOf(2), "SentTo"));
  ASSERT_TRUE(heardFrom.login(SeedOf(3), "HeardFrom"));
  ASSERT_TRUE(bystander.login(SeedOf(4), "Bystander"));
  // The bystander sends to the first login of `gone`, which is replaced: the pair is the old
  // session's news, told at the replacement, and must not be told again.
  bystander.send(wire::SendPacket{gone.ok.user, 0, {4}});
  ASSERT_TRUE(gone.waitFor(wire::MsgType::Packet));
  RawClient again(svc.port());
  ASSERT_TRUE(again.login(SeedOf(1), "Gone"));
  ASSERT_TRUE(bystander.waitFor(wire::MsgType::PeerUnreachable));
  // Without UDP everything goes over the control connections, so each arrival is seen.
  again.send(wire::SendPacket{sentTo.ok.user, 0, {1}});
  ASSERT_TRUE(sentTo.waitFor(wire::MsgType::Packet));
  heardFrom.send(wire::SendPacket{again.ok.user, 0, {2}});
  ASSERT_TRUE(again.waitFor(wire::MsgType::Packet));
  svc.service.kick(again.ok.user);
  for (RawClient* told : {&sentTo, &heardFrom}) {
    std::optional<Frame> f = told->waitFor(wire::MsgType::PeerUnreachable);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->as<wire::PeerUnreachable>().user, again.ok.user);
  }
  // Told in the same turn as the others, had it been.
  EXPECT_FALSE(bystander.waitFor(wire::MsgType::PeerUnreachable, 300));
}

TEST(Service, AFloodIsCutToItsBudgetWhileOthersGoOn) {
  // The service's clock is the test's: the budgets refill only as far as the test moves it, and
  // the honest users' log-ins are bounded by their own progress, not by the time a loaded machine
  // takes to run their handshakes.
  ServiceOptions o = LocalOptions();
  testing::HandClock clock;
  o.clockUs = clock.source();
  Running svc(o);
  Pair p(svc);
  RawClient c(svc.port());
  ASSERT_TRUE(c.login(SeedOf(3), "Carol"));
  ASSERT_TRUE(c.registerUdp());
  // Ten times the per-pair budget in 30 batches 10 ms apart on the service's clock, junk among it;
  // Carol keeps sending to Bob. Each batch is taken whole before the clock moves, so each refill is
  // spent by the batch after it. Bob reads until he has every relayed datagram.
  constexpr int kBatches = 30;
  constexpr uint64_t kPerBatch = 100 + 7 + 1;
  constexpr uint64_t kSent = kBatches * kPerBatch;
  const ServiceCounters at = svc.service.counters();
  auto taken = [&] {
    const ServiceCounters k = svc.service.counters();
    uint64_t n = (k.udpForwarded - at.udpForwarded) + (k.rateLimited - at.rateLimited);
    for (size_t d = 0; d < k.udpDrops.size(); ++d) n += k.udpDrops[d] - at.udpDrops[d];
    return n;
  };
  std::atomic<bool> sending{true};
  std::atomic<int> fromAlice{0}, fromCarol{0};
  std::thread bob([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      if (!sending && static_cast<uint64_t>(fromAlice + fromCarol) >=
                          svc.service.counters().udpForwarded - at.udpForwarded)
        return;
      if (std::chrono::steady_clock::now() > until) return;
      auto got = p.b.receiveUdp(50);
      if (!got) continue;
      if (got->first.peer == c.ok.user) ++fromCarol;
      if (got->first.peer == p.a.ok.user) ++fromAlice;
    }
  });
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int i = 0; i < 100; ++i) p.a.sendUdp(p.a.datagram(relay::Kind::Data, p.b.ok.user, {1}));
    for (int i = 0; i < 7; ++i) p.a.sendUdp(std::vector<uint8_t>(40, static_cast<uint8_t>(batch * 7 + i)));
    c.sendUdp(c.datagram(relay::Kind::Data, p.b.ok.user, {0xCC}));
    // Malformed frames on fresh connections, and Carol's calls still answered.
    RawClient junk(svc.port());
    junk.sendRaw(RawFrame(3, 0));
    EXPECT_TRUE(c.call(wire::BoardFind{"TEST"}).found);
    const uint64_t due = (batch + 1) * kPerBatch;
    ASSERT_TRUE(vt::test::WaitWhileProgressing([&] { return taken() >= due; },
                                               [&] { return testing::ClientProgress(taken()); },
                                               testing::kClientQuiet))
        << "batch " << batch << ": " << taken() << " of " << due << " taken";
    clock.advanceUs(10000);
  }
  sending = false;
  bob.join();
  EXPECT_EQ(taken(), kSent);
  const int alice = fromAlice.load(), carol = fromCarol.load();
  EXPECT_EQ(carol, kBatches) << "a third user's packets all arrive";
  // The pair's burst (600) and its rate (300 a second): 3 more for each of the 29 moves of the
  // clock that a batch followed. Alice's own budget (a burst of 1200 and 600 a second) runs out
  // half-way; what it lets through still takes the pair's refill first.
  EXPECT_EQ(alice, 600 + 3 * (kBatches - 1)) << "the pair's burst and its rate";
  const ServiceCounters k = svc.service.counters();
  EXPECT_EQ(k.rateLimited, 3000u - static_cast<uint64_t>(alice));
  EXPECT_EQ(k.udpDrops[static_cast<size_t>(relay::Drop::UnknownSession)] +
                k.udpDrops[static_cast<size_t>(relay::Drop::BadVersion)] +
                k.udpDrops[static_cast<size_t>(relay::Drop::BadLength)],
            210u);
  EXPECT_EQ(k.malformedFrames, 30u);
}

// The idle bound held from both sides on the service's clock, which the test moves: a silent
// connection is still there 1 µs before its bound and closed at it; one that pings stays. A
// witness, silent since 1 µs earlier, falls due 1 µs before the others: its close shows that the
// service looked at its connections with the clock at that instant.
TEST(Service, SilentConnectionsCloseAndPingingOnesStay) {
  ServiceOptions o = LocalOptions();
  o.idleTimeoutMs = 2000;
  testing::HandClock clock;
  o.clockUs = clock.source();
  Running svc(o);
  const int64_t bound = o.idleTimeoutMs * 1000;
  RawClient witness(svc.port()), silent(svc.port()), talking(svc.port());
  ASSERT_TRUE(witness.login(SeedOf(3), "Witness"));
  clock.advanceUs(1);
  const int64_t start = clock.nowUs();
  ASSERT_TRUE(silent.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(talking.login(SeedOf(2), "Bob"));
  auto online = [&](lobby::UserId user) {
    // The service's own answer, after the loop thread's turn (the admin call waits for it).
    bool is = false;
    EXPECT_TRUE(svc.service.admin([&](AdminOps& ops) { is = ops.isOnline(user); }));
    return is;
  };
  auto ping = [&](uint32_t id) {
    talking.send(wire::Ping{}, id);
    return talking.waitFor(wire::MsgType::Pong).has_value();
  };
  // Half-way, then 1 µs before the bound, the talking one pings.
  clock.setUs(start + bound / 2);
  ASSERT_TRUE(ping(1));
  clock.setUs(start + bound - 1);
  ASSERT_TRUE(ping(2));
  ASSERT_TRUE(witness.closedWithin(60000)) << "the witness, at its bound";
  EXPECT_TRUE(online(silent.ok.user)) << "closed before its bound";
  EXPECT_TRUE(online(talking.ok.user));
  // At the bound.
  clock.setUs(start + bound);
  EXPECT_TRUE(silent.closedWithin(60000)) << "still there at its bound";
  EXPECT_TRUE(online(talking.ok.user)) << "the one that pinged stays";
  EXPECT_TRUE(talking.call(wire::BoardFind{"TEST"}).found);
}

TEST(Service, LobbiesWithTheirEvents) {
  Running svc;
  RawClient a(svc.port()), b(svc.port());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(b.login(SeedOf(2), "Bob"));
  const auto created = a.call(wire::LobbyCreate{4});
  ASSERT_EQ(created.result, lobby::Result::Ok);
  EXPECT_TRUE(a.call(wire::LobbySetData{created.lobby, "GAME_VERSION", "1"}).ok);
  EXPECT_FALSE(b.call(wire::LobbySetData{created.lobby, "GAME_VERSION", "2"}).ok) << "owner only";
  wire::LobbySearch search;
  search.query.filters = {{"GAME_VERSION", lobby::FilterKind::String, lobby::kEqual, "1", 0}};
  const auto found = b.call(search);
  ASSERT_EQ(found.lobbies.size(), 1u);
  EXPECT_EQ(found.lobbies[0].owner, a.ok.user);
  ASSERT_EQ(found.ownerNames.size(), 1u);
  EXPECT_EQ(found.ownerNames[0].second, "Alice");
  const auto joined = b.call(wire::LobbyJoin{created.lobby});
  EXPECT_EQ(joined.response, lobby::JoinResponse::Success);
  EXPECT_EQ(joined.members.size(), 2u);
  EXPECT_EQ(joined.data, (lobby::KeyValues{{"GAME_VERSION", "1"}}));
  auto members = a.waitFor(wire::MsgType::LobbyMembers);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->as<wire::LobbyMembers>().members.size(), 2u);
  EXPECT_TRUE(a.call(wire::LobbySetData{created.lobby, "ROOM", "x"}).ok);
  // The joiner's first update carried the data at entry; the next one has the new key.
  std::optional<Frame> changed;
  do changed = b.waitFor(wire::MsgType::LobbyDataChanged);
  while (changed && changed->as<wire::LobbyDataChanged>().data.size() < 2);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->as<wire::LobbyDataChanged>().data.back(),
            (std::pair<std::string, std::string>{"ROOM", "x"}));
  // The owner's connection ends: the lobby closes for the member who stays.
  a.sendRaw(RawFrame(0, 0));
  auto closed = b.waitFor(wire::MsgType::LobbyClosed);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->as<wire::LobbyClosed>().lobby, created.lobby);
}

TEST(Service, FilesArriveWholeOrNotAtAll) {
  Running svc;
  RawClient a(svc.port());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  const std::vector<uint8_t> first(100000, 0x11);
  auto write = [&](RawClient& c, const std::vector<uint8_t>& bytes, size_t stopAfter) {
    bool ok = true;
    for (size_t off = 0, n = 0; off < bytes.size() && n < stopAfter; off += wire::kMaxChunkBytes, ++n) {
      const size_t len = std::min(wire::kMaxChunkBytes, bytes.size() - off);
      ok = c.call(wire::FileWrite{"bb.rep", static_cast<uint32_t>(off), static_cast<uint32_t>(bytes.size()),
                                  std::vector<uint8_t>(bytes.begin() + off, bytes.begin() + off + len)})
               .ok;
    }
    return ok;
  };
  ASSERT_TRUE(write(a, first, 99));
  EXPECT_EQ(a.call(wire::FileStat{"bb.rep"}).size, 100000u);
  // A second write cut after its first chunk leaves the old content.
  write(a, std::vector<uint8_t>(100000, 0x22), 1);
  auto read = a.call(wire::FileRead{"bb.rep", 0, 65536});
  ASSERT_TRUE(read.found);
  EXPECT_EQ(read.total, 100000u);
  EXPECT_EQ(read.chunk.size(), wire::kMaxChunkBytes);
  EXPECT_EQ(read.chunk[0], 0x11);
  // A chunk out of order drops the write too.
  EXPECT_FALSE(a.call(wire::FileWrite{"bb.rep", 5, 10, {1}}).ok);
  EXPECT_EQ(a.call(wire::FileRead{"bb.rep", 99999, 10}).chunk, std::vector<uint8_t>{0x11});
}

}  // namespace
}  // namespace vt::lobbyd

namespace vt::lobbyd {
namespace {

std::vector<uint8_t> TicketBytes(lobby::UserId user, uint8_t idByte, uint32_t issued) {
  lobby::TicketId id{};
  id.fill(idByte);
  const auto bytes = lobby::EncodeTicket(lobby::Ticket{lobby::kAppId, user, id, issued});
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

lobby::TicketResponse NextVerdict(RawClient& c, int timeoutMs = 3000) {
  std::optional<Frame> f = c.waitFor(wire::MsgType::TicketVerdictEvent, timeoutMs);
  EXPECT_TRUE(f);
  return f ? f->as<wire::TicketVerdictEvent>().response : lobby::TicketResponse::NoAnswer;
}

TEST(Service, TicketVerdictsAlwaysCome) {
  Running svc;
  RawClient a(svc.port()), b(svc.port());
  ASSERT_TRUE(a.login(SeedOf(1), "Alice"));
  ASSERT_TRUE(b.login(SeedOf(2), "Bob"));
  const uint32_t now = a.ok.serverTime;
  const lobby::UserId alice = a.ok.user;

  // Registered first, then begun: 0 at once and an Ok verdict.
  wire::TicketIssue issue;
  issue.ticketId.fill(1);
  const auto issued = a.call(issue);
  ASSERT_NE(issued.handle, 0u);
  EXPECT_EQ(b.call(wire::TicketBegin{TicketBytes(alice, 1, now), alice}).result,
            lobby::BeginSessionResult::Ok);
  EXPECT_EQ(NextVerdict(b), lobby::TicketResponse::Ok);
  b.call(wire::TicketEnd{alice});

  // Begun before its registration: the verdict waits for it.
  EXPECT_EQ(b.call(wire::TicketBegin{TicketBytes(alice, 2, now), alice}).result,
            lobby::BeginSessionResult::Ok);
  EXPECT_FALSE(b.waitFor(wire::MsgType::TicketVerdictEvent, 300));
  issue.ticketId.fill(2);
  ASSERT_NE(a.call(issue).handle, 0u);
  EXPECT_EQ(NextVerdict(b), lobby::TicketResponse::Ok);
  b.call(wire::TicketEnd{alice});

  // Never registered: "unknown" once the 2 s are over, not silence.
  EXPECT_EQ(b.call(wire::TicketBegin{TicketBytes(alice, 3, now), alice}).result,
            lobby::BeginSessionResult::Ok);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NextVerdict(b, 4000), lobby::TicketResponse::NoLicenseOrWrongUser);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  b.call(wire::TicketEnd{alice});

  // Cancelled by the id its owner chose; then the owner's connection ends.
  EXPECT_EQ(b.call(wire::TicketBegin{TicketBytes(alice, 1, now), alice}).result,
            lobby::BeginSessionResult::Ok);
  EXPECT_EQ(NextVerdict(b), lobby::TicketResponse::Ok);
  wire::TicketCancel cancel;
  cancel.ticketId.fill(1);
  a.call(cancel);
  EXPECT_EQ(NextVerdict(b), lobby::TicketResponse::TicketCanceled);
  b.call(wire::TicketEnd{alice});
  EXPECT_EQ(b.call(wire::TicketBegin{TicketBytes(alice, 2, now), alice}).result,
            lobby::BeginSessionResult::Ok);
  EXPECT_EQ(NextVerdict(b), lobby::TicketResponse::Ok);
  a.sendRaw(RawFrame(0, 0));
  EXPECT_EQ(NextVerdict(b), lobby::TicketResponse::UserNotConnected);
}

}  // namespace
}  // namespace vt::lobbyd
