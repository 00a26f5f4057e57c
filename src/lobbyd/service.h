// lobbyd::Service: the lobby service on one event-loop thread (epoll, a timerfd tick, an eventfd
// to wake it). It accepts control connections, frames them, runs the handshake and the signed
// login, hands requests to the lobby core over the SQLite store, keeps connections alive, and
// relays peer packets over authenticated UDP or, for clients without UDP, over the control
// connection. Tests run it in a thread of their own; the executable runs the same loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lobby/control_codec.h"
#include "lobby/link_model.h"
#include "lobby/relay_datagram.h"
#include "lobby/store.h"
#include "lobby/types.h"
#include "lobbyd/lobbyd_config.h"
#include "lobbyd/user_directory.h"

namespace vt::lobbyd {

class AdminOps;
struct ServiceCounters;
// Answers one admin line (without its newline) on the loop thread; the answer goes back as one
// or more lines.
using AdminHandler = std::function<std::string(AdminOps& ops, std::string_view line)>;

struct ServiceOptions {
  std::string listen = "127.0.0.1:47800";  // host:port; port 0 picks a free one
  std::string db = ":memory:";
  bool testMode = false;
  // The control connection is TLS 1.3 with this certificate and key (PEM files). When both are
  // empty: a certificate made at the first start beside the database (<db>.cert.pem and
  // <db>.key.pem, the key mode 0600), or a fresh one for every start of an in-memory database.
  std::string certFile;
  std::string keyFile;
  // Test mode on a loopback address only: the control connection without TLS, and a UDP key
  // every onlooker could derive (tests of the plain service and of clients that speak no TLS).
  bool plainTcp = false;
  // Who may register a key the service does not know: anyone, nobody, or a login bringing a
  // registration token an operator issued (admin `token issue`).
  enum class Registration { Open, Closed, Token };
  Registration registration = Registration::Open;
  // Ids from a fixed seed for reproducible runs; libsodium's random bytes otherwise.
  std::optional<uint64_t> idSeed;
  // The protocol's timings; tests may shorten them (lobbyd.ini has no key for them).
  int64_t loginTimeoutMs = 10000;
  int64_t idleTimeoutMs = 20000;
  // The monotonic clock, in microseconds, that those bounds, the budgets and the relay's rates run
  // on: the steady clock unless a test gives one it moves itself. Called on the loop thread.
  std::function<int64_t()> clockUs;
  // Connections held at once: at most this many, and never more than the open-file limit allows
  // with a reserve for the service's own descriptors; 0 for the limit alone.
  size_t maxConnections = 0;
  // lobbyd.ini: the boards and statistics served and the limits, lowered where the operator
  // chose; start() refuses what the service cannot serve (ServableLobbydConfig).
  LobbydConfig config = DefaultLobbydConfig();
  // The admin socket (UNIX, mode 0600, one command a line); none when empty.
  std::string adminPath;
  AdminHandler adminHandler;
};

// What admin commands reach. Every call runs on the loop thread (inside an AdminHandler, or
// posted there by Service's own methods). The test-mode operations answer false outside test
// mode and change nothing.
class AdminOps {
 public:
  virtual ~AdminOps() = default;
  virtual std::vector<UserRecord> users() = 0;
  virtual bool isOnline(lobby::UserId user) = 0;
  // False when the user is not connected.
  virtual bool kick(lobby::UserId user) = 0;
  // Makes two users friends as if each had accepted the other (beyond the limits); it lasts.
  virtual void addFriends(lobby::UserId a, lobby::UserId b) = 0;
  // The game's boards and those added in test mode; 0 for any other name.
  virtual lobby::BoardHandle findBoard(std::string_view name) const = 0;
  // Entries in rank order (at most 1000).
  virtual std::vector<lobby::StoredEntry> boardEntries(lobby::BoardHandle board) = 0;
  virtual std::optional<uint64_t> fileSize(lobby::UserId user, std::string_view name) = 0;
  // The names of the achievements a user has unlocked, in name order.
  virtual std::vector<std::string> unlockedAchievements(lobby::UserId user) = 0;
  // A consistent copy of the database (VACUUM INTO).
  virtual bool backup(const std::string& path) = 0;
  virtual ServiceCounters counters() = 0;
  virtual void shutdown() = 0;
  // Registration tokens. issueToken makes a random token good for `uses` registrations until
  // `seconds` from now on the service's clock (0: no end) and answers it, the only time its
  // text exists; nullopt when it cannot be stored. `number` is what tokens() and revokeToken()
  // name it by.
  struct IssuedToken {
    std::string text;
    int64_t number = 0;
  };
  virtual std::optional<IssuedToken> issueToken(int64_t uses, int64_t seconds) = 0;
  virtual std::vector<TokenRecord> tokens() = 0;
  virtual bool revokeToken(int64_t number) = 0;
  // The service's clock (test mode may set or offset it).
  virtual uint32_t now() = 0;
  virtual bool testMode() const = 0;
  // Test mode.
  virtual bool setServerTime(uint32_t utcSeconds) = 0;
  virtual bool offsetServerTime(int64_t seconds) = 0;
  virtual bool setCloud(lobby::UserId user, bool enabled) = 0;
  virtual bool setQuota(lobby::UserId user, uint64_t bytes) = 0;
  // A board beside the game's (paired and accumulating boards for tests); false for a name of the
  // game's boards or past the limit. The configuration still lists which of the game's are served.
  virtual bool addBoard(const std::string& name) = 0;
  // The next `n` requests of a type get no answer at all, so callers meet their own time-outs.
  virtual bool failNext(lobby::wire::MsgType request, int n) = 0;
  // The next `n` requests of one user (its pings aside) get no answer. With `act` the service
  // carries each out first, so only the answer is lost; what an unanswered create or join did is
  // undone, as the caller never learns the lobby. Without `act` they are not run at all.
  virtual bool withholdAnswers(lobby::UserId user, int n, bool act) = 0;
  // Every datagram is dropped unread, as behind a firewall: clients fall back to TCP.
  virtual bool blockUdp(bool blocked) = 0;
  virtual bool invite(lobby::UserId from, lobby::UserId to, lobby::LobbyId lobby) = 0;
  // Relayed packets from one user to another pass a link model (latency, jitter, loss,
  // duplicates, partition), seeded from --id-seed and the pair so a run replays.
  virtual bool setLink(lobby::UserId from, lobby::UserId to, const lobby::LinkParams& params) = 0;
  virtual bool clearLink(lobby::UserId from, lobby::UserId to) = 0;
};

// What the service counted since it started. Relay drops by reason: every datagram that fails a
// check is counted here and never delivered.
struct ServiceCounters {
  std::array<uint64_t, static_cast<size_t>(lobby::relay::Drop::kCount)> udpDrops{};
  uint64_t udpForwarded = 0;
  uint64_t tcpForwarded = 0;     // peer packets handed over the control connection
  uint64_t rateLimited = 0;      // packets over a sender's or a pair's budget
  uint64_t unreachableSent = 0;  // PeerUnreachable events
  uint64_t endpointMoves = 0;
  uint64_t malformedFrames = 0;
  uint64_t unsupportedFrames = 0;
  uint64_t loginsRefused = 0;
  uint64_t logins = 0;
  uint64_t connectionsOpen = 0;
  uint64_t requests = 0;
  // Hostile clients: a connection over its request budget, or with too many unread answers, is
  // not read for a while; at the connection cap the oldest not logged in is closed, or the
  // newcomer when all have logged in; the listener pauses while descriptors run out.
  uint64_t requestBudgetPauses = 0;
  uint64_t unreadAnswerPauses = 0;
  uint64_t connectionsEvicted = 0;
  uint64_t connectionsRefused = 0;
  uint64_t connectionsRefusedAddress = 0;  // over connections_per_address from one address
  uint64_t listenerPauses = 0;
  // Registrations refused by their address's budget, their /24 network's or the service's, and
  // logins whose friend list was cut to the friends limit.
  uint64_t registrationsRefusedAddress = 0;
  uint64_t registrationsRefusedNetwork = 0;
  uint64_t registrationsRefusedAll = 0;
  uint64_t friendListsCut = 0;
  // Friend requests and accepts refused at the friends or pending limit (either side's), and
  // requests to oneself or to an id nobody has.
  uint64_t friendRequestsRefusedLimit = 0;
  uint64_t friendRequestsRefusedUnknown = 0;
  // Invitations refused: past the minute's limit, from a non-member, or to someone not a friend
  // or not logged on.
  uint64_t invitesRefused = 0;
  // New keys refused because registration is closed, or for the want of a token that serves.
  uint64_t registrationsRefusedClosed = 0;
  uint64_t registrationsRefusedToken = 0;
  // TLS: handshakes refused (a plain client, an old protocol version, garbage), handshakes
  // still unfinished at the login bound, and clients dropped because their unread answers
  // passed the output bound.
  uint64_t tlsRefused = 0;
  uint64_t handshakesLate = 0;
  uint64_t slowReadersDropped = 0;
  // Test mode: relayed packets a link rule lost, delayed or sent twice.
  uint64_t linkLost = 0;
  uint64_t linkDelayed = 0;
  uint64_t linkDuplicated = 0;
};

// The counters an operator reads (admin `stats`): one "name value" line each, in this order.
struct CounterName {
  const char* name;
  uint64_t ServiceCounters::*field;
};
const std::vector<CounterName>& CounterNames();
// The answer to admin `stats`: every counter of CounterNames, then the relay's dropped datagrams
// by reason ("udp_dropped_bad_tag 3").
std::string FormatCounters(const ServiceCounters& counters);

class Service {
 public:
  explicit Service(ServiceOptions options);
  ~Service();  // stops the loop if it runs
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Opens the store, binds TCP and UDP on one port and starts the loop thread. False (and the
  // reason in `error`) when the database or the address cannot be used.
  bool start(std::string* error = nullptr);
  // Runs the loop on the calling thread until stop() (the executable's way).
  bool run(std::string* error = nullptr);
  uint16_t tcpPort() const;
  uint16_t udpPort() const;
  // The pin of the certificate the service presents (empty without TLS), valid after start().
  std::string pin() const;
  // Wakes the loop through its eventfd; joins the thread when start() made one. Safe from any
  // thread and from a signal handler's forwarding thread.
  void stop();
  // True once the loop ended (stop(), a shutdown command, or a failure of the loop).
  bool stopped() const;

  ServiceCounters counters() const;

  // Runs `fn` on the loop thread with the admin operations and waits for it (tests, and
  // operators without the socket). False when the loop is not running. Not for the loop thread
  // itself: an admin handler already has the operations.
  bool admin(const std::function<void(AdminOps&)>& fn);
  void kick(lobby::UserId user);
  void setServerTime(uint32_t utcSeconds);  // test mode only

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::lobbyd
