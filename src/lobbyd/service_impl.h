// The service's insides, shared by the loop (service.cpp), the gateway (gateway.cpp: handshake,
// login and requests into the core) and the relay (relay.cpp: UDP datagrams and forwarding).
// Everything here runs on the loop thread, except the command queue and the counters.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lobby/auth.h"
#include "lobby/boards.h"
#include "lobby/control_codec.h"
#include "lobby/friends.h"
#include "lobby/link_model.h"
#include "lobby/lobbies.h"
#include "lobby/relay_datagram.h"
#include "lobby/tls.h"
#include "lobbyd/deadline_queue.h"
#include "lobbyd/service.h"
#include "lobbyd/sqlite_store.h"
#include "lobbyd/user_directory.h"

namespace vt::lobbyd {

using lobby::LobbyId;
using lobby::UserId;

struct Connection {
  enum class Phase { AwaitHello, AwaitLogin, Ready };
  int fd = -1;
  uint64_t serial = 0;
  // TLS: the session (none on a plain service), whether its handshake is over, and whether
  // OpenSSL waits for the socket to take more before it can go on.
  lobby::tls::Session ssl;
  bool handshaken = false;
  bool tlsWantsWrite = false;
  sockaddr_storage peer{};
  Phase phase = Phase::AwaitHello;
  std::array<uint8_t, lobby::wire::kNonceBytes> nonce{};
  int64_t openedUs = 0;
  int64_t heardUs = 0;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  size_t outSent = 0;
  bool closing = false;  // close once the output is flushed; read nothing more
  bool dropped = false;  // its unread answers passed the bound: closed with nothing more sent
  bool muted = false;    // test mode: answers to the request being handled are lost
  uint32_t events = 1;   // EPOLLIN, as registered at accept
  // Every frame spends a token, pings as much as calls: a connection over its budget is not read
  // until the next tick refills it (its frames wait in the kernel).
  lobby::TokenBucket budget{kRequestsPerSecond, kRequestBurst};
  bool throttled = false;
  static constexpr double kRequestsPerSecond = 1000;  // room for fallback packets at 600/s
  static constexpr double kRequestBurst = 2000;
  // After the login.
  UserId user = 0;
  UserRecord record;
  uint32_t session = 0;
  lobby::UserRateLimits rates;
  std::map<lobby::TicketId, lobby::TicketHandle> tickets;  // the user's tickets by id
  std::set<LobbyId> lobbies;                               // joined or created, until left
  std::deque<int64_t> invites;                             // times of the last minute's invitations
  lobby::Presence presence = lobby::Presence::Offline;     // as its friends were last told
  // Files arriving in chunks: replaced only when every chunk is in.
  struct PendingWrite {
    uint32_t total = 0;
    std::vector<uint8_t> bytes;
  };
  std::map<std::string, PendingWrite, std::less<>> writes;
};

// One user's UDP session: the key it tags with, the window of its counters, where it was last
// heard from, and the counter of what the relay sends it.
struct UdpSession {
  UserId user = 0;
  lobby::relay::UdpKey key{};
  lobby::relay::ReplayWindow window;
  bool hasEndpoint = false;
  sockaddr_storage endpoint{};
  socklen_t endpointLen = 0;
  uint32_t outCounter = 0;
  lobby::TokenBucket packets{600, 1200};
  lobby::TokenBucket bytes{512 * 1024, 1024 * 1024};
  struct Pair {
    lobby::TokenBucket bucket;  // 300/s, burst 600
    int64_t lastUs = 0;
  };
  std::map<UserId, Pair> pairs;                 // by target
  static constexpr size_t kPrunePairsAt = 256;  // pairs idle for 2 s go when this many pile up
  std::map<UserId, int64_t> unreachableSentUs;  // PeerUnreachable at most once per 2 s
};

class Service::Impl final : public AdminOps {
 public:
  explicit Impl(ServiceOptions options);
  ~Impl();

  bool open(std::string* error);
  void loop();
  void wake();
  void post(std::function<void()> command);

  // Clocks: monotonic microseconds for timers and buckets; service UTC seconds.
  int64_t nowUs() const;
  uint32_t serverTime() const;

  // service.cpp
  void acceptAll();
  // Makes room for one more connection at the cap: the oldest that has not logged in goes.
  // False when every connection has logged in.
  bool evictForNewcomer();
  void pauseListener();
  // One bounded share of a turn: a read of at most kReadBytes and at most kFramesPerTurn frames.
  void readFrom(Connection& c);
  void handleInput(Connection& c);
  // Answers are appended and written once at the end of the turn (flush only queues the
  // connection); writeOut sends at most kWriteBytes of what waits.
  void flush(Connection& c);
  void writeOut(Connection& c);
  void writeQueued();
  // Registers the events the connection's state asks for: reading while it may be read,
  // writing while output waits.
  void watch(Connection& c);
  void closeConnection(Connection& c);
  // Closes the closing connections whose last answer is out.
  void reap();
  // Every 100 ms: what came due since the last tick (presence to tell, request budgets refilled,
  // bounds passed), and the service-wide chores.
  void tick();
  // A connection's timers in deadlines_, one of each kind at most.
  enum class Timer : uint64_t { Bounds, Refill, Presence };
  static DeadlineQueue::Key TimerKey(const Connection& c, Timer t) {
    return static_cast<uint64_t>(static_cast<uint32_t>(c.fd)) << 2 | static_cast<uint64_t>(t);
  }
  // The earliest time one of its bounds can pass as things stand: the log-in bound before it logs
  // in, the silence bound, and a closing connection's wait for its last answer to go. Hearing from
  // it only moves these later; beginning to close moves the last one earlier.
  int64_t boundOf(const Connection& c) const;
  // A connection that began to close: reaped once its output is out, or at its bound.
  void noticeClosing(Connection& c);
  // Something the user's presence depends on changed (its lobbies, their members, their data):
  // the next tick looks again and tells its friends if it differs.
  void presenceMayChange(UserId user, int64_t now);
  template <class M>
  void send(Connection& c, const M& message, uint32_t requestId = 0) {
    if (c.muted && requestId != 0) return;
    lobby::wire::AppendMessage(c.out, message, requestId);
    flush(c);
  }
  template <class Request>
  void reply(Connection& c, uint32_t requestId, const typename Request::Reply& r) {
    if (c.muted) return;
    lobby::wire::AppendReply<Request>(c.out, requestId, r);
    flush(c);
  }
  void fail(Connection& c, lobby::wire::ErrorCode code, uint32_t requestId, bool close);
  // What lobbyd.ini serves (gateway.cpp).
  const LobbydLimits& limits() const { return options_.config.limits; }
  bool boardServed(lobby::BoardHandle board) const;
  bool statServed(std::string_view name) const;
  lobby::wire::StatList servedStats(UserId user);
  // Whether a write stays within lobbyd.ini's key and file counts (a key or file already there
  // always does).
  bool keyFits(UserId user, const lobby::wire::LobbySetData& m, bool lobbyData) const;
  bool fileFits(UserId user, std::string_view name);
  Connection* connectionOf(UserId user);

  // gateway.cpp
  void handleFrame(Connection& c, const lobby::wire::FrameHeader& h, std::span<const uint8_t> payload);
  void handleHello(Connection& c, std::span<const uint8_t> payload);
  void handleLogin(Connection& c, std::span<const uint8_t> payload);
  void handleRequest(Connection& c, const lobby::wire::FrameHeader& h, std::span<const uint8_t> payload);
  void handleRequestNow(Connection& c, const lobby::wire::FrameHeader& h, std::span<const uint8_t> payload);
  void userGone(Connection& c);
  void sendLobbyUpdates(const std::vector<lobby::LobbyUpdate>& updates);
  void sendMembers(LobbyId lobby);
  // `connectionEnded`: the user went away (its connection ended) rather than leaving.
  void leaveLobby(Connection& c, LobbyId lobby, bool connectionEnded = false);
  uint64_t newIdLow();

  // friends.cpp
  // Offline, online, in a lobby, or in a match while a battle runs in one of its lobbies.
  lobby::Presence presenceOf(UserId user);
  std::string personaOf(UserId user);
  // Sends `to` (when online) what `other` is to it now.
  void tellRelation(UserId to, UserId other);
  // Tells the user's online friends its presence when it changed since they were last told (or
  // always, with `force`).
  void tellPresence(Connection& c, bool force);
  // A new login hears its whole friends list (as FriendChanged events), and its online friends
  // hear of it.
  void friendsAtLogin(Connection& c);
  // A friend request, accept, decline or remove from `c` about `other`, counted when refused.
  lobby::FriendResult friendCall(Connection& c, lobby::FriendCall call, UserId other);
  lobby::wire::FriendList::Reply friendList(UserId me);

  // relay.cpp
  void readDatagrams();
  // One datagram read (`n` its real length, which may pass the buffer's): checked, then handled.
  void handleDatagram(const uint8_t* buffer, size_t n, const sockaddr_storage& from, socklen_t fromLen);
  // Forwards one packet from a logged-on sender: budgets, the target's reachability, then UDP or
  // the control connection. Shared by relayed datagrams and SendPacket requests.
  void forward(UdpSession& from, UserId target, uint8_t channel, std::span<const uint8_t> payload);
  void unreachable(UdpSession& from, UserId target);
  // A user logged off: whoever had a session in use with it (a packet either way in the last
  // 120 s) hears PeerUnreachable at once, not only when it sends again.
  void peersLoggedOff(UserId user, uint32_t session);
  // Hands a packet to the target over UDP, or over its control connection without UDP.
  void deliver(UserId from, UserId target, uint8_t channel, std::span<const uint8_t> payload);
  // Test mode: packets a link delays wait here until due.
  struct Delayed {
    UserId from = 0;
    UserId to = 0;
    uint8_t channel = 0;
    std::vector<uint8_t> payload;
  };
  std::multimap<int64_t, Delayed> egress_;  // by due time
  // Link rules by (from, to); user 0 in either place stands for any user.
  std::map<std::pair<UserId, UserId>, std::unique_ptr<lobby::LinkModel>> links_;
  // The rule that applies to packets from `from` to `to`; null when none does.
  lobby::LinkModel* linkBetween(UserId from, UserId to);
  int egressTimer_ = -1;
  void armEgress();
  void releaseEgress();
  uint32_t openSession(Connection& c);
  void closeSession(uint32_t session);
  // Datagrams are read and sent in batches, many to a system call. Those to send wait here until
  // the batch is full, the datagrams read are all handled, or the loop's turn ends.
  struct Outgoing {
    sockaddr_storage to{};
    socklen_t toLen = 0;
    size_t size = 0;
    std::array<uint8_t, lobby::relay::kMaxDatagramBytes> bytes{};
  };
  std::vector<Outgoing> outgoing_;
  size_t outgoingCount_ = 0;
  void sendOutgoing();
  std::vector<std::array<uint8_t, lobby::relay::kMaxDatagramBytes + 1>> incoming_;

  // A verifier's begin that came before the ticket's registration waits up to 2 s for it.
  struct PendingVerdict {
    UserId verifier = 0;
    UserId user = 0;
    int64_t untilUs = 0;
  };
  std::vector<PendingVerdict> pendingVerdicts_;
  // Sends the verdicts that are known now (or, with `expire`, whose wait ended).
  void settleVerdicts(bool expire);

  // AdminOps (admin.cpp).
  std::vector<UserRecord> users() override;
  bool isOnline(UserId user) override { return connectionOf(user) != nullptr; }
  bool kick(UserId user) override;
  void addFriends(UserId a, UserId b) override;
  std::vector<lobby::StoredEntry> boardEntries(lobby::BoardHandle board) override;
  std::optional<uint64_t> fileSize(UserId user, std::string_view name) override;
  std::vector<std::string> unlockedAchievements(UserId user) override;
  bool backup(const std::string& path) override;
  ServiceCounters counters() override;
  void shutdown() override { stopping_ = true; }
  bool testMode() const override { return options_.testMode; }
  std::optional<IssuedToken> issueToken(int64_t uses, int64_t seconds) override;
  std::vector<TokenRecord> tokens() override { return users_->tokens(); }
  bool revokeToken(int64_t number) override { return users_->revokeToken(number); }
  uint32_t now() override { return serverTime(); }
  bool setServerTime(uint32_t utcSeconds) override;
  bool offsetServerTime(int64_t seconds) override;
  bool setCloud(UserId user, bool enabled) override;
  bool setQuota(UserId user, uint64_t bytes) override;
  bool addBoard(const std::string& name) override;
  lobby::BoardHandle findBoard(std::string_view name) const override { return testBoards_.find(name); }
  bool failNext(lobby::wire::MsgType request, int n) override;
  bool withholdAnswers(UserId user, int n, bool act) override;
  bool blockUdp(bool blocked) override;
  bool invite(UserId from, UserId to, LobbyId lobby) override;
  bool setLink(UserId from, UserId to, const lobby::LinkParams& params) override;
  bool clearLink(UserId from, UserId to) override;
  // The admin socket.
  bool openAdmin(std::string* error);
  void acceptAdmin();
  void closeAdmin();
  void readAdmin(int fd);
  std::map<int, std::string> adminClients_;  // fd -> the start of an unfinished line
  int admin_ = -1;
  std::map<uint16_t, int> failNext_;  // request type -> answers still to drop
  struct Withheld {
    int n = 0;
    bool act = false;
  };
  std::map<UserId, Withheld> withheld_;  // by user
  bool udpBlocked_ = false;

  ServiceOptions options_;
  std::unique_ptr<SqliteStore> store_;
  std::unique_ptr<UserDirectory> users_;
  lobby::LobbyBook lobbies_;
  lobby::TicketBook tickets_;
  std::mt19937_64 ids_;
  bool seededIds_ = false;

  lobby::tls::Context tls_;
  std::string pin_;
  // Steps a connection's handshake; false while it is not over (or it failed and was closed).
  bool handshake(Connection& c);
  // The session's UDP key: from the TLS exporter, or on a plain test service from what both
  // ends saw in the clear.
  lobby::relay::UdpKey udpKeyOf(Connection& c, uint32_t session);
  int epoll_ = -1, listen_ = -1, udp_ = -1, timer_ = -1, wake_ = -1;
  uint16_t port_ = 0;
  uint64_t nextSerial_ = 1;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;  // by fd
  DeadlineQueue deadlines_;                                           // by TimerKey
  std::set<int> closing_;                                             // fds, closed once drained
  // Connections by IPv4 address (network order), for the per-address cap.
  std::unordered_map<uint32_t, int> connectionsFrom_;
  // Connections with whole frames left over from their share of a turn, and connections with
  // answers to write at the end of it (by fd; one closed meanwhile is skipped).
  std::set<int> unfinished_;
  std::set<int> toWrite_;
  // Below the descriptor limit, with room kept for the database, the admin socket and the relay.
  size_t connectionCap_ = 0;
  std::map<uint64_t, Connection*> notLoggedIn_;  // by serial: the oldest first
  bool listenerPaused_ = false;                  // after EMFILE: resumed at the next tick
  // Registrations by address block (the prefix length, 32 for one address or 24 for its network,
  // and the block's first IPv4 address in host order) and in all.
  struct RegistrationBucket {
    lobby::TokenBucket bucket{1, 1};
    int64_t lastUs = 0;
  };
  std::map<std::pair<uint8_t, uint32_t>, RegistrationBucket> registrationsByAddress_;
  std::optional<lobby::TokenBucket> registrations_;
  int64_t registrationsPrunedUs_ = 0;
  // Whether an unknown key from this peer may register now; counts the refusal otherwise.
  bool mayRegister(const sockaddr_storage& peer);
  // Why a new key may not register under the service's registration mode (closed, or the login's
  // token missing or not valid at `now`), counted; nullopt when it may.
  std::optional<lobby::wire::ErrorCode> registrationRefusal(const lobby::wire::Login& login, uint32_t now);
  std::unordered_map<UserId, Connection*> online_;
  std::unordered_map<uint32_t, UdpSession> sessions_;
  std::unordered_map<UserId, uint32_t> sessionOf_;
  // The senders whose sessions hold a pair to each target, kept with the pairs: a user's log-off
  // finds whom to tell without looking at every session.
  std::unordered_map<UserId, std::unordered_set<UserId>> sendersTo_;
  void forgetPair(UserId sender, UserId target);
  lobby::TestBoards testBoards_;  // test mode: boards added by the admin
  int64_t timeOffset_ = 0;        // test mode: service seconds minus the system's

  std::mutex commandsMutex_;
  std::vector<std::function<void()>> commands_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> loopEnded_{false};
  std::thread thread_;

  mutable std::mutex countersMutex_;
  ServiceCounters counters_;
  template <class Fn>
  void count(Fn&& fn) {
    std::lock_guard<std::mutex> guard(countersMutex_);
    fn(counters_);
  }
};

}  // namespace vt::lobbyd
