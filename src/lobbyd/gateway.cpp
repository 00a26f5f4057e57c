// The gateway: the handshake, the signed login (registration, a second login replacing the
// first), and every request handed to the lobby core and the store, with the events it causes.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

#include "lobby/boards.h"
#include "lobby/cloud.h"
#include "lobby/default_names.h"
#include "lobby/search.h"
#include "lobby/stats.h"
#include "lobbyd/service_impl.h"

namespace vt::lobbyd {

namespace wire = lobby::wire;
using lobby::Result;

namespace {
// A persona name: 1-31 bytes (CP932), no control characters.
bool IsValidPersona(std::string_view name) {
  // Rejects an empty name and one longer than kMaxPersonaBytes, and then any byte below 0x20 or
  // equal to 0x7F; bytes of 0x80 and above pass, so multibyte text is accepted without being
  // decoded.
  if (name.empty() || name.size() > lobby::limits::kMaxPersonaBytes) return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7F;
  });
}

// Accepts zero, one or two uppercase ASCII letters, so an empty country passes, while "jp" or "J1"
// fail.
bool IsValidCountry(std::string_view text) {
  return text.size() <= 2 &&
         std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

// The sliding window for counting a connection's invitations, in microseconds: a send older than
// 60 s no longer counts against invitesPerMinute.
constexpr int64_t kInviteWindowUs = 60 * 1000000LL;
// How long a begun ticket session waits for an unknown ticket before its verdict is sent anyway,
// in microseconds.
constexpr int64_t kRegistrationWaitUs = 2 * 1000000LL;
// How many partial file uploads one connection may keep at once; starting one more evicts an older
// one.
constexpr size_t kPendingWrites = 4;
// Friend ids a login may claim: the friends limit.
constexpr size_t kMaxFriends = 100;
}  // namespace

// Spends one token from each budget in turn, going from the narrowest to the widest: first the
// address, then its /24, then the whole service. Only IPv4 peers have the two per-address buckets;
// any other family is checked against the service budget alone. Returns true only when every
// bucket it tried had a token.
bool Service::Impl::mayRegister(const sockaddr_storage& peer) {
  const int64_t now = nowUs();
  const LobbydLimits& l = limits();
  // The address's budget, then its /24 network's (one host with many addresses, or one
  // provider's block, cannot spend the whole service's), then the service's. A refusal gives back
  // what the narrower budgets took: the wider one refused, not the address.
  RegistrationBucket* taken[2] = {};
  // The number of entries in taken that hold a spent token, so that a refusal can return exactly
  // those tokens.
  size_t takenCount = 0;
  const auto refuse = [&](uint64_t ServiceCounters::*counter) {
    for (size_t i = 0; i < takenCount; ++i) taken[i]->bucket.take(now, -1);
    count([counter](ServiceCounters& k) { ++(k.*counter); });
    return false;
  };
  // Each block masks the address to its prefix. For /32, ~0 << 0 keeps every bit. For /24, ~0 << 8
  // clears the low byte, so every host in that network shares one bucket.
  if (peer.ss_family == AF_INET) {
    const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr);
    struct Block {
      uint8_t prefix;
      int64_t perHour;
      uint64_t ServiceCounters::*refused;
    };
    const Block blocks[] = {
        {32, l.registrationsPerAddressPerHour, &ServiceCounters::registrationsRefusedAddress},
        {24, l.registrationsPerNetworkPerHour, &ServiceCounters::registrationsRefusedNetwork},
    };
    for (const Block& block : blocks) {
      const uint32_t mask = ~uint32_t{0} << (32 - block.prefix);
      // The map key pairs the prefix with the masked address, so a /32 entry and a /24 entry never
      // collide even when their masked values are equal.
      auto [it, added] = registrationsByAddress_.try_emplace({block.prefix, address & mask});
      // A bucket is built only the first time its key is seen, from the per-hour setting: for
      // example, 12 per hour gives TokenBucket(12/3600 ≈ 0.0033, 12).
      if (added) {
        const double perHour = static_cast<double>(block.perHour);
        it->second.bucket = lobby::TokenBucket(perHour / 3600.0, perHour);
      }
      // The time is stamped even when the take below fails, so a refused address's entry still
      // counts as recently used.
      it->second.lastUs = now;
      if (!it->second.bucket.take(now)) return refuse(block.refused);
      taken[takenCount++] = &it->second;
    }
  }
  // The service-wide budget comes last, so a refusal here returns both of the per-address tokens
  // that were already spent.
  if (!registrations_->take(now)) return refuse(&ServiceCounters::registrationsRefusedAll);
  return true;
}

// Returns the error for refusing a new key, or nullopt when it may register. Open mode always
// allows. Closed mode always refuses. Token mode asks the store for the state of the token's hash
// at `now`. This only checks the token; the use is spent later in handleLogin.
std::optional<wire::ErrorCode> Service::Impl::registrationRefusal(const wire::Login& login, uint32_t now) {
  using Registration = ServiceOptions::Registration;
  if (options_.registration == Registration::Open) return std::nullopt;
  // Closed refusals and token refusals have separate counters, so an operator can tell a shut door
  // from bad tokens.
  auto refused = [this](wire::ErrorCode code, bool token) {
    if (token) {
      count([](ServiceCounters& k) { ++k.registrationsRefusedToken; });
    } else {
      count([](ServiceCounters& k) { ++k.registrationsRefusedClosed; });
    }
    return code;
  };
  if (options_.registration == Registration::Closed)
    return refused(wire::ErrorCode::RegistrationClosed, false);
  if (login.registrationToken.empty()) return refused(wire::ErrorCode::TokenMissing, true);
  switch (StateOf(users_->token(HashToken(login.registrationToken)), now)) {
    case TokenState::Valid:
      return std::nullopt;
    case TokenState::Unknown:
      return refused(wire::ErrorCode::TokenUnknown, true);
    case TokenState::Revoked:
      return refused(wire::ErrorCode::TokenRevoked, true);
    case TokenState::Expired:
      return refused(wire::ErrorCode::TokenExpired, true);
    case TokenState::UsedUp:
      return refused(wire::ErrorCode::TokenUsedUp, true);
  }
  // Reached only for a TokenState value that the switch does not list; it is treated as an unknown
  // token.
  return refused(wire::ErrorCode::TokenUnknown, true);
}

// Draws 64 bits, from the seeded generator when one is set and from RandomBytes otherwise, keeps
// the bits under kIdLowMask, and draws again until the result is nonzero.
uint64_t Service::Impl::newIdLow() {
  for (;;) {
    uint64_t v = 0;
    if (seededIds_) {
      v = ids_();
    } else {
      std::array<uint8_t, 8> b{};
      lobby::RandomBytes(b);
      // Byte i lands at bits 8i to 8i+7, so b[0] is the least significant byte.
      for (size_t i = 0; i < 8; ++i) v |= uint64_t{b[i]} << (8 * i);
    }
    v &= lobby::kIdLowMask;
    // Never 0, and never the game's loopback form once tagged (its high word is 0 anyway).
    if (v != 0) return v;
  }
}

// Checks in a fixed order: structure first, then the phase gates, then support. An Ignored frame
// gets no answer in any phase. Before login, only Hello and then only Login are accepted.
// Unsupported is checked only once the connection is Ready.
void Service::Impl::handleFrame(Connection& c, const wire::FrameHeader& h, std::span<const uint8_t> payload) {
  using Phase = Connection::Phase;
  const wire::DecodeStatus status = wire::CheckServiceBound(h, payload);
  if (status == wire::DecodeStatus::Ignored) return;  // an event this service does not know
  if (status == wire::DecodeStatus::Malformed) {
    count([](ServiceCounters& k) { ++k.malformedFrames; });
    fail(c, wire::ErrorCode::Malformed, h.requestId, true);
    return;
  }
  // Any other type before Hello counts as malformed, as a bad structure does.
  if (c.phase == Phase::AwaitHello) {
    if (h.type != static_cast<uint16_t>(wire::MsgType::Hello)) {
      count([](ServiceCounters& k) { ++k.malformedFrames; });
      fail(c, wire::ErrorCode::Malformed, h.requestId, true);
      return;
    }
    handleHello(c, payload);
    return;
  }
  if (c.phase == Phase::AwaitLogin) {
    if (h.type != static_cast<uint16_t>(wire::MsgType::Login)) {
      // Before login, anything but Login is answered with NotLoggedOn rather than Malformed.
      fail(c, wire::ErrorCode::NotLoggedOn, h.requestId, true);
      return;
    }
    handleLogin(c, payload);
    return;
  }
  if (status == wire::DecodeStatus::Unsupported) {
    count([](ServiceCounters& k) { ++k.unsupportedFrames; });
    fail(c, wire::ErrorCode::Unsupported, h.requestId, false);
    return;
  }
  handleRequest(c, h, payload);
}

// The dereference relies on CheckServiceBound having passed this payload. The nonce made here is
// the one handleLogin verifies the signature against, and the phase moves to AwaitLogin before the
// ack is queued.
void Service::Impl::handleHello(Connection& c, std::span<const uint8_t> payload) {
  const wire::Hello hello = *wire::DecodePayload<wire::Hello>(payload);
  if (hello.magic != wire::kHelloMagic) {
    count([](ServiceCounters& k) { ++k.malformedFrames; });
    fail(c, wire::ErrorCode::Malformed, 0, true);
    return;
  }
  // A different major version is refused with a reason the client can show. Reading is shut down
  // and the connection is marked closing, and flush pushes the Refused out before the close.
  if (hello.major != wire::kMajorVersion) {
    send(c, wire::Refused{wire::RefuseReason::VersionMismatch});
    ::shutdown(c.fd, SHUT_RD);
    c.closing = true;
    flush(c);
    return;
  }
  lobby::RandomBytes(c.nonce);
  wire::HelloAck ack;
  ack.nonce = c.nonce;
  ack.serverTime = serverTime();
  // The client keeps to these, so a lowered setting takes effect on its side too.
  const LobbydLimits& l = limits();
  // For example, outstandingRequests set to 0 is sent as 1, and a value above kMaxOutstanding is
  // sent as kMaxOutstanding.
  ack.limits.outstanding =
      static_cast<uint32_t>(std::clamp<int64_t>(l.outstandingRequests, 1, wire::kMaxOutstanding));
  // Files and fileBytes are clamped between 0 and the value that a fresh HelloAck already carries,
  // so a setting can lower them but never raise them.
  ack.limits.files = static_cast<uint32_t>(std::clamp<int64_t>(l.files, 0, ack.limits.files));
  ack.limits.fileBytes = static_cast<uint32_t>(std::clamp<int64_t>(l.fileBytes, 0, ack.limits.fileBytes));
  c.phase = Connection::Phase::AwaitLogin;
  send(c, ack);
}

// Runs in this order: verify and validate, look up the key, register if the key is new, name the
// user, store the record, set the claims, replace any earlier connection, then switch to Ready and
// answer. Every refusal happens before online_ or the phase change, so a refused login leaves the
// connection out of the online set.
void Service::Impl::handleLogin(Connection& c, std::span<const uint8_t> payload) {
  const wire::Login login = *wire::DecodePayload<wire::Login>(payload);
  auto refuse = [&] {
    count([](ServiceCounters& k) { ++k.loginsRefused; });
    fail(c, wire::ErrorCode::LoginRefused, 0, true);
  };
  // The nonce was made for this connection only, so a login signed for another (or replayed from
  // one) fails here.
  // No name at all is a player who names itself nothing: it goes by a default name (below).
  if (!wire::VerifyLogin(login, c.nonce) ||
      (!login.personaName.empty() && !IsValidPersona(login.personaName)) || !IsValidCountry(login.country) ||
      login.region.size() > 8 || nowUs() - c.openedUs > options_.loginTimeoutMs * 1000)
    return refuse();
  // The lookups, the registration or the login's update, the claims and the friends list it
  // answers with commit once.
  const UserDirectory::Transaction oneCommit(*users_);
  // A known public key is a login; an unknown one is a registration.
  std::optional<UserRecord> known = users_->byKey(login.publicKey);
  const uint32_t now = serverTime();
  UserRecord record;
  if (known) {
    record = *known;
  } else {
    // The policy and token checks come before mayRegister, so a login refused for policy spends
    // none of the registration budgets.
    if (const std::optional<wire::ErrorCode> refusal = registrationRefusal(login, now)) {
      count([](ServiceCounters& k) { ++k.loginsRefused; });
      fail(c, *refusal, 0, true);
      return;
    }
    if (!mayRegister(c.peer)) {
      count([](ServiceCounters& k) { ++k.loginsRefused; });
      fail(c, wire::ErrorCode::RateLimited, 0, true);
      return;
    }
    // The use is spent only once the budgets let the key in; the loop thread is the only writer,
    // so the token checked above still serves.
    if (options_.registration == ServiceOptions::Registration::Token &&
        !users_->spendToken(HashToken(login.registrationToken), now))
      return refuse();
    // Draws again while the id belongs to someone already, so a new user never takes an existing
    // id.
    record.id = lobby::MakeId(lobby::IdKind::User, newIdLow());
    while (users_->byId(record.id)) record.id = lobby::MakeId(lobby::IdKind::User, newIdLow());
  }
  // A name sent with the login replaces the persona on every login; without one, the user keeps
  // the same default name across logins.
  if (!login.personaName.empty()) {
    record.persona = login.personaName;
  } else {
    // The default name the service gave this user before, or a new one that nobody holds.
    if (record.defaultName.empty())
      record.defaultName = lobby::NewDefaultName(
          [this] { return newIdLow(); }, [this](const std::string& name) { return users_->nameTaken(name); });
    // An empty result means no free default name was found; the login is refused instead of
    // storing an empty persona.
    if (record.defaultName.empty()) return refuse();
    record.persona = record.defaultName;
  }
  record.country = login.country;
  // The region defaults to the country.
  record.region = login.region.empty() ? login.country : login.region;
  // add can still fail for a new key, and that is refused too. Both calls commit with the same
  // transaction as the lookups.
  if (known) {
    users_->updateLogin(record, now);
  } else if (!users_->add(login.publicKey, record, now)) {
    return refuse();
  }
  // For example, 130 claimed friend ids keep the first 100 and raise friendListsCut once.
  if (login.friends.size() > kMaxFriends) {
    count([](ServiceCounters& k) { ++k.friendListsCut; });
    users_->setClaims(record.id,
                      std::vector<UserId>(login.friends.begin(), login.friends.begin() + kMaxFriends));
  } else {
    users_->setClaims(record.id, login.friends);
  }

  // Whoever holds the key is the user: an earlier connection of it ends.
  if (Connection* old = connectionOf(record.id)) {
    send(*old, wire::Kicked{wire::KickReason::Replaced});
    userGone(*old);
    ::shutdown(old->fd, SHUT_RD);
    old->closing = true;
    flush(*old);
  }
  c.user = record.id;
  c.record = record;
  // lobbyd.ini may lower the quota and the call rates below the game's.
  c.record.quota = std::min<uint64_t>(c.record.quota, static_cast<uint64_t>(limits().quotaBytes));
  const LobbydLimits& l = limits();
  c.rates.setRates({static_cast<double>(l.lobbyWritesPerSecond), static_cast<double>(l.searchesPerSecond),
                    static_cast<double>(l.uploadsPerSecond), static_cast<double>(l.statStoresPerSecond),
                    static_cast<double>(l.fileCallsPerSecond), static_cast<double>(l.downloadsPerSecond)});
  c.phase = Connection::Phase::Ready;
  // Leaving notLoggedIn_ here; that set is keyed by the connection's serial rather than by user.
  notLoggedIn_.erase(c.serial);
  // Set before friendsAtLogin, so presenceOf finds this connection and friends see it as online
  // rather than offline.
  online_[record.id] = &c;
  wire::LoginOk ok;
  ok.user = record.id;
  ok.acceptedName = record.persona;
  ok.cloudForAccount = record.cloudEnabled;
  ok.quota = c.record.quota;
  ok.udpPort = port_;
  // The session is opened before the reply, so LoginOk can carry its id.
  ok.sessionId = openSession(c);
  c.session = ok.sessionId;
  ok.serverTime = now;
  count([](ServiceCounters& k) { ++k.logins; });
  send(c, ok);
  // Friend events follow LoginOk on the same stream, so the client already knows its own id when
  // they arrive.
  friendsAtLogin(c);
}

// Does nothing for a connection that never logged on. It clears c.user only after presence, peers,
// session, lobbies and tickets have been handled, since each of those steps still needs the user
// id.
void Service::Impl::userGone(Connection& c) {
  const UserId user = c.user;
  if (user == 0) return;
  // The entry is erased only when it points to this connection, so a connection that was already
  // replaced cannot remove its successor.
  if (connectionOf(user) == &c) online_.erase(user);
  // online_ is updated first, so presenceOf finds no connection and the friends are told Offline.
  tellPresence(c, false);
  peersLoggedOff(user, c.session);
  closeSession(c.session);
  c.session = 0;
  // Its lobbies: an owner's close; the others see the member go.
  const std::set<LobbyId> lobbies = c.lobbies;
  for (LobbyId id : lobbies) leaveLobby(c, id, true);
  c.writes.clear();
  c.user = 0;
  // Each verifier still online is told the outcome of tickets that end because this user is gone.
  for (const lobby::VerdictNotice& n : tickets_.logOff(user))
    if (Connection* v = connectionOf(n.verifier)) send(*v, wire::TicketVerdictEvent{n.user, n.response});
}

// Sends verdicts for pending ticket checks and keeps only those still waiting. An entry is dropped
// without a message when its verifier has gone. An unknown result stays pending unless expire is
// set and its 2 s deadline has passed; then it is sent as NoLicenseOrWrongUser. With expire false,
// unknown results are never sent.
void Service::Impl::settleVerdicts(bool expire) {
  const int64_t now = nowUs();
  std::erase_if(pendingVerdicts_, [&](const PendingVerdict& p) {
    Connection* v = connectionOf(p.verifier);
    if (v == nullptr) return true;
    const lobby::TicketResponse r = tickets_.verdict(p.verifier, p.user, connectionOf(p.user) != nullptr);
    const bool unknown = r == lobby::TicketResponse::NoLicenseOrWrongUser;
    if (unknown && !(expire && now >= p.untilUs)) return false;
    send(*v, wire::TicketVerdictEvent{p.user, r});
    return true;
  });
}

// The lobby is taken out of c.lobbies even when the core no longer lists the user as a member, so
// the connection's own set cannot keep a stale id.
void Service::Impl::leaveLobby(Connection& c, LobbyId lobby, bool connectionEnded) {
  c.lobbies.erase(lobby);
  presenceMayChange(c.user, nowUs());
  const lobby::LobbyRecord* r = lobbies_.find(lobby);
  if (r == nullptr || std::find(r->members.begin(), r->members.end(), c.user) == r->members.end()) return;
  // Ownership is read before leave, because leave may hand the lobby on or delete it; the record
  // is looked up again after the call.
  const bool wasOwner = !r->closed && r->view.owner == c.user;
  lobbies_.leave(c.user, lobby, connectionEnded);
  r = lobbies_.find(lobby);
  if (r == nullptr) return;  // the last member left: deleted
  // When the owner of an open lobby leaves, each remaining member is sent LobbyClosed, and
  // LobbyOwnerLost first when the core flagged it.
  if (wasOwner)
    for (UserId m : r->members)
      if (Connection* mc = connectionOf(m)) {
        // On the member's one stream, ahead of the close it explains.
        if (r->ownerLost) send(*mc, wire::LobbyOwnerLost{lobby});
        send(*mc, wire::LobbyClosed{lobby});
      }
  sendMembers(lobby);
}

// Builds one LobbyMembers event and sends it to every member who is online. Offline members only
// get their presence re-checked.
void Service::Impl::sendMembers(LobbyId lobby) {
  const lobby::LobbyRecord* r = lobbies_.find(lobby);
  if (r == nullptr) return;
  const wire::LobbyMembers event{lobby, r->view.owner, r->view.memberLimit, r->members};
  const int64_t now = nowUs();
  for (UserId m : r->members) {
    // Whom each member is in a match with may have come or gone.
    presenceMayChange(m, now);
    if (Connection* mc = connectionOf(m)) send(*mc, event);
  }
}

// Skips an update whose recipient is offline or whose lobby is gone. An update whose member equals
// the lobby id carries the lobby's own data; any other carries that member's data, or empty data
// when the member has none.
void Service::Impl::sendLobbyUpdates(const std::vector<lobby::LobbyUpdate>& updates) {
  const int64_t now = nowUs();
  for (const lobby::LobbyUpdate& u : updates) {
    Connection* to = connectionOf(u.to);
    const lobby::LobbyRecord* r = lobbies_.find(u.lobby);
    if (to == nullptr || r == nullptr) continue;
    wire::LobbyDataChanged event{u.lobby, u.member, {}};
    if (u.member == u.lobby) {
      // The lobby's data may have started or ended its battle.
      presenceMayChange(u.to, now);
      event.data = r->view.data;
    } else {
      auto it = r->memberData.find(u.member);
      if (it != r->memberData.end()) event.data = it->second;
    }
    send(*to, event);
  }
}

namespace {
// Decodes a payload into its message type and dereferences the result without a check.
template <class M>
M As(std::span<const uint8_t> payload) {
  // The frame passed its structural check before it came here.
  return *wire::DecodePayload<M>(payload);
}

// Copies the stat map's pairs, in map order, into the wire list.
wire::StatList ToList(const lobby::StatValues& values) {
  return wire::StatList(values.begin(), values.end());
}
}  // namespace

// Handle 0 is never served. Otherwise the handle must match a board named in the config, or one
// added for tests.
bool Service::Impl::boardServed(lobby::BoardHandle board) const {
  if (board == 0) return false;
  for (const BoardConfig& b : options_.config.boards)
    if (lobby::FindBoard(b.name) == board) return true;
  return testBoards_.added(board);
}

// A name is served when the config lists it as a stat or as an achievement.
bool Service::Impl::statServed(std::string_view name) const {
  for (const StatConfig& s : options_.config.stats)
    if (s.name == name) return true;
  for (const std::string& a : options_.config.achievements)
    if (a == name) return true;
  return false;
}

// Loads every stored value and drops those whose names the config no longer serves, so a removed
// stat is never reported.
wire::StatList Service::Impl::servedStats(UserId user) {
  lobby::StatValues values = lobby::LoadStats(*store_, user);
  std::erase_if(values, [&](const auto& v) { return !statServed(v.first); });
  return ToList(values);
}

// Writing an existing key always fits, since it replaces the value. A new key fits only while the
// count is under lobbyKeys (lobby data) or memberKeys (member data): with a limit of 16 and 16
// keys present, a 17th key is refused. A member with no data yet fits when memberKeys is above 0.
bool Service::Impl::keyFits(UserId user, const wire::LobbySetData& m, bool lobbyData) const {
  const lobby::LobbyRecord* r = lobbies_.find(m.lobby);
  if (r == nullptr) return true;  // the core answers for a lobby it does not have
  const lobby::KeyValues* kv = &r->view.data;
  if (!lobbyData) {
    auto it = r->memberData.find(user);
    if (it == r->memberData.end()) return limits().memberKeys > 0;
    kv = &it->second;
  }
  for (const auto& [key, value] : *kv)
    if (key == m.key) return true;
  return static_cast<int64_t>(kv->size()) < (lobbyData ? limits().lobbyKeys : limits().memberKeys);
}

// Rewriting an existing file always fits; a new name fits only while the user has fewer files than
// the files limit.
bool Service::Impl::fileFits(UserId user, std::string_view name) {
  const std::vector<std::string> names = store_->fileNames(user);
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  return static_cast<int64_t>(names.size()) < limits().files;
}

// Every request is counted, including those the test hooks below drop or withhold.
void Service::Impl::handleRequest(Connection& c, const wire::FrameHeader& h,
                                  std::span<const uint8_t> payload) {
  using T = wire::MsgType;
  const UserId me = c.user;
  count([](ServiceCounters& k) { ++k.requests; });
  // Test mode: a request whose answer is to be dropped is not run at all.
  if (auto f = failNext_.find(h.type); f != failNext_.end() && f->second > 0) {
    --f->second;
    return;
  }
  // A withheld user's request, other than Ping, uses up one of n. When act is false the request is
  // dropped; when it is true the request runs muted.
  if (auto w = withheld_.find(me); w != withheld_.end() && w->second.n > 0 && h.type != uint16_t(T::Ping)) {
    --w->second.n;
    if (!w->second.act) return;
    // Carried out with its answer lost; a lobby the caller will never hear of is left again.
    const std::set<LobbyId> before = c.lobbies;
    c.muted = true;
    handleRequestNow(c, h, payload);
    c.muted = false;
    const std::set<LobbyId> after = c.lobbies;
    for (LobbyId lobby : after)
      if (before.count(lobby) == 0) leaveLobby(c, lobby);
    return;
  }
  handleRequestNow(c, h, payload);
}

// Dispatches on the message type. Each case decodes its payload, applies the limits and rate
// budgets, calls the core or the store, and replies under the request's id. Updates for other
// members go out after the caller's reply.
void Service::Impl::handleRequestNow(Connection& c, const wire::FrameHeader& h,
                                     std::span<const uint8_t> payload) {
  using T = wire::MsgType;
  using Kind = lobby::UserRateLimits::Kind;
  const uint32_t id = h.requestId;
  const int64_t now = nowUs();
  const UserId me = c.user;
  switch (static_cast<T>(h.type)) {
    case T::Ping:
      send(c, wire::Pong{serverTime()}, id);
      return;
    case T::LobbyCreate: {
      const auto m = As<wire::LobbyCreate>(payload);
      wire::LobbyCreate::Reply r;
      // The id is drawn before the checks, so a refused create still uses one draw.
      const LobbyId lobby = lobby::MakeId(lobby::IdKind::Lobby, newIdLow());
      // A size above lobbyMembers is refused before the per-user count; only a request that passes
      // both reaches the core.
      if (m.maxMembers > limits().lobbyMembers)
        r.result = Result::InvalidParam;
      else if (lobbies_.lobbyCountOf(me) >= limits().lobbiesPerUser)
        r.result = Result::LimitExceeded;
      else
        r.result = lobbies_.create(me, c.record.region, m.maxMembers, lobby);
      if (r.result == Result::Ok) {
        r.lobby = lobby;
        c.lobbies.insert(lobby);
        presenceMayChange(me, now);
      }
      reply<wire::LobbyCreate>(c, id, r);
      return;
    }
    case T::LobbyJoin: {
      const auto m = As<wire::LobbyJoin>(payload);
      std::vector<lobby::LobbyUpdate> updates;
      wire::LobbyJoin::Reply r;
      r.lobby = m.lobby;
      // Read before join, so a member who joins again gets the reply but causes no new
      // LobbyMembers broadcast.
      const bool wasIn = lobbies_.isMember(me, m.lobby);
      r.response = lobbies_.join(me, m.lobby, updates);
      if (r.response == lobby::JoinResponse::Success) {
        const lobby::LobbyRecord* rec = lobbies_.find(m.lobby);
        r.owner = rec->view.owner;
        r.memberLimit = rec->view.memberLimit;
        r.members = rec->members;
        r.data = rec->view.data;
        c.lobbies.insert(m.lobby);
      }
      reply<wire::LobbyJoin>(c, id, r);
      sendLobbyUpdates(updates);
      if (r.response == lobby::JoinResponse::Success && !wasIn) sendMembers(m.lobby);
      return;
    }
    case T::LobbyLeave: {
      const auto m = As<wire::LobbyLeave>(payload);
      leaveLobby(c, m.lobby);
      reply<wire::LobbyLeave>(c, id, {});
      return;
    }
    case T::LobbySetData:
    case T::LobbySetMemberData: {
      const auto m = As<wire::LobbySetData>(payload);
      std::vector<lobby::LobbyUpdate> updates;
      wire::LobbySetData::Reply r;
      // The rate token is spent before keyFits runs, so a write refused for its key count still
      // uses one. Both message types share this reply, and the frame is written under the
      // request's own type.
      if (c.rates.allow(Kind::LobbyWrite, now) &&
          keyFits(me, m, h.type == static_cast<uint16_t>(T::LobbySetData))) {
        r.ok = h.type == static_cast<uint16_t>(T::LobbySetData)
                   ? lobbies_.setData(me, m.lobby, m.key, m.value, updates)
                   : lobbies_.setMemberData(me, m.lobby, m.key, m.value, updates);
      }
      // While muted, the reply is not written, but the updates to the other members still go out.
      if (!c.muted) {
        lobby::wire::AppendFrame(c.out, static_cast<T>(h.type), wire::kFlagResponse, id, r);
        flush(c);
      }
      sendLobbyUpdates(updates);
      return;
    }
    case T::LobbySearch: {
      const auto m = As<wire::LobbySearch>(payload);
      wire::LobbySearch::Reply r;
      // A query that is invalid or has too many filters is refused before the rate check, so it
      // spends no search token.
      if (!lobby::IsValidQuery(m.query) ||
          m.query.filters.size() > static_cast<size_t>(limits().searchFilters)) {
        r.result = Result::InvalidParam;
      } else if (!c.rates.allow(Kind::Search, now)) {
        r.result = Result::RateLimited;
      } else {
        r.result = Result::Ok;
        r.lobbies = lobbies_.search(m.query, c.record.region);
        if (r.lobbies.size() > static_cast<size_t>(limits().searchResults))
          r.lobbies.resize(static_cast<size_t>(limits().searchResults));
        // Owner names come only from connections that are online; an offline owner's lobby is
        // listed without a name.
        for (const lobby::LobbySnapshot& s : r.lobbies)
          if (Connection* oc = connectionOf(s.owner)) r.ownerNames.emplace_back(s.owner, oc->record.persona);
      }
      reply<wire::LobbySearch>(c, id, r);
      return;
    }
    case T::SendPacket: {
      const auto m = As<wire::SendPacket>(payload);
      auto s = sessions_.find(c.session);
      // No reply is sent; without a session the packet is dropped.
      if (s != sessions_.end()) forward(s->second, m.target, m.channel, m.payload);
      return;
    }
    case T::TicketIssue: {
      const auto m = As<wire::TicketIssue>(payload);
      lobby::TicketId tid = m.ticketId;
      // An all-zero ticket id is replaced by a random one.
      if (tid == lobby::TicketId{}) lobby::RandomBytes(tid);
      wire::TicketIssue::Reply r;
      // An id already registered is not taken twice.
      if (c.tickets.count(tid) == 0 && tickets_.liveTickets(me, serverTime()) < limits().liveTickets)
        if (auto t = tickets_.issue(me, serverTime(), tid)) {
          r.handle = t->handle;
          r.ticket.assign(t->bytes.begin(), t->bytes.end());
          c.tickets[tid] = t->handle;
        }
      reply<wire::TicketIssue>(c, id, r);
      // A new ticket may be the one a pending verdict was waiting for.
      settleVerdicts(false);
      return;
    }
    case T::TicketCancel: {
      const auto m = As<wire::TicketCancel>(payload);
      lobby::TicketHandle handle = m.handle;
      // A handle of 0 means the ticket is named by id, and it is resolved through this
      // connection's own map.
      if (handle == 0) {
        auto it = c.tickets.find(m.ticketId);
        if (it != c.tickets.end()) handle = it->second;
      }
      for (const lobby::VerdictNotice& n : tickets_.cancel(me, handle))
        if (Connection* v = connectionOf(n.verifier)) send(*v, wire::TicketVerdictEvent{n.user, n.response});
      reply<wire::TicketCancel>(c, id, {});
      return;
    }
    case T::TicketBegin: {
      const auto m = As<wire::TicketBegin>(payload);
      wire::TicketBegin::Reply r;
      r.result = tickets_.begin(me, m.ticket, m.claimed, serverTime());
      reply<wire::TicketBegin>(c, id, r);
      // A begun session always gets its verdict, so a verifier never waits for one that cannot
      // come; a ticket not registered yet is waited for up to 2 s.
      if (r.result == lobby::BeginSessionResult::Ok) {
        // The verdict waits for up to kRegistrationWaitUs, so until now + 2 s.
        pendingVerdicts_.push_back({me, m.claimed, now + kRegistrationWaitUs});
        settleVerdicts(false);
      }
      return;
    }
    case T::TicketEnd: {
      const auto m = As<wire::TicketEnd>(payload);
      tickets_.end(me, m.user);
      reply<wire::TicketEnd>(c, id, {});
      return;
    }
    case T::BoardFind: {
      const auto m = As<wire::BoardFind>(payload);
      lobby::BoardHandle board = testBoards_.find(m.name);
      // A name found among the test boards still has to pass boardServed; anything else is
      // answered with handle 0 and found false.
      if (!boardServed(board)) board = 0;
      reply<wire::BoardFind>(c, id, {board, board != 0});
      return;
    }
    case T::BoardUpload: {
      const auto m = As<wire::BoardUpload>(payload);
      wire::BoardUpload::Reply r;
      r.board = m.board;
      r.score = m.score;
      // The rate check comes last, so an upload to an unserved board or with oversized details
      // spends no token. A refusal echoes the board and score with the reply's default success.
      if (boardServed(m.board) && m.details.size() <= static_cast<size_t>(limits().boardDetails) &&
          c.rates.allow(Kind::Upload, now)) {
        const lobby::UploadOutcome o =
            lobby::UploadScore(*store_, m.board, me, m.method, m.score, m.details, &testBoards_);
        r = {o.success, m.board, o.score, o.changed, o.newRank, o.previousRank};
      }
      reply<wire::BoardUpload>(c, id, r);
      return;
    }
    case T::BoardDownload: {
      const auto m = As<wire::BoardDownload>(payload);
      // Passed so that the core can answer a friends-only query.
      const std::vector<UserId> friends = users_->friendsOf(me);
      lobby::DownloadOutcome o;
      if (boardServed(m.board))
        o = lobby::DownloadScores(*store_, m.board, me, m.kind, m.start, m.end, friends, &testBoards_);
      // The entries are cut to downloadEntries before names are filled in, so at most that many
      // user lookups are made.
      if (o.entries.size() > static_cast<size_t>(limits().downloadEntries))
        o.entries.resize(static_cast<size_t>(limits().downloadEntries));
      for (lobby::BoardEntry& e : o.entries)
        if (auto u = users_->byId(e.user)) e.personaName = u->persona;
      reply<wire::BoardDownload>(c, id, {o.success, m.board, o.total, std::move(o.entries)});
      return;
    }
    case T::BoardAttachUgc: {
      const auto m = As<wire::BoardAttachUgc>(payload);
      const Result result = boardServed(m.board) ? lobby::AttachUgc(*store_, m.board, me, m.ugc, &testBoards_)
                                                 : Result::NotFound;
      reply<wire::BoardAttachUgc>(c, id, {result, m.board, m.ugc});
      return;
    }
    case T::StatsRequest: {
      reply<wire::StatsRequest>(c, id, {Result::Ok, servedStats(me)});
      return;
    }
    case T::StatsStore: {
      const auto m = As<wire::StatsStore>(payload);
      wire::StatsStore::Reply r;
      if (!c.rates.allow(Kind::StatsStore, now)) {
        r.result = Result::RateLimited;
      } else {
        lobby::StatValues values;
        bool served = true;
        // A single name that is not served refuses the whole batch with InvalidParam, and nothing
        // is stored.
        for (const auto& [name, value] : m.values) {
          values[name] = value;
          served = served && statServed(name);
        }
        // A name left out of lobbyd.ini is outside the schema, as the core refuses one: nothing applies.
        r.result = served ? lobby::StoreStats(*store_, me, values) : Result::InvalidParam;
      }
      // The reply always carries the current served values, even when it was refused, so the
      // client can resynchronise.
      r.values = servedStats(me);
      reply<wire::StatsStore>(c, id, r);
      return;
    }
    case T::FileWrite: {
      auto m = As<wire::FileWrite>(payload);
      wire::FileWrite::Reply r;
      // Offset 0 starts over: any earlier partial upload of the same name is discarded.
      if (m.offset == 0) c.writes.erase(m.name);
      // Only the first chunk of a file spends a FileCall token; later chunks pass on cloudEnabled
      // alone.
      const bool allowed = c.record.cloudEnabled && (m.offset != 0 || c.rates.allow(Kind::FileCall, now));
      if (allowed && m.total > 0 && m.total <= static_cast<uint64_t>(limits().fileBytes) &&
          (m.offset != 0 || fileFits(me, m.name)) && lobby::IsValidFileName(m.name) &&
          m.chunk.size() <= wire::kMaxChunkBytes) {
        // A few files in flight at once: each may hold up to 1 MiB until its last chunk.
        if (m.offset == 0 && c.writes.size() >= kPendingWrites) c.writes.erase(c.writes.begin());
        Connection::PendingWrite& w = c.writes[m.name];
        if (m.offset == 0) w.total = m.total;
        // Chunks come in order and add up to the total announced first; anything else drops the
        // write, and the old content stays.
        if (w.total == m.total && m.offset == w.bytes.size() && w.bytes.size() + m.chunk.size() <= w.total) {
          w.bytes.insert(w.bytes.end(), m.chunk.begin(), m.chunk.end());
          r.ok = true;
          if (w.bytes.size() == w.total) {
            r.ok = lobby::WriteFile(*store_, me, m.name, w.bytes, c.record.quota);
            c.writes.erase(m.name);
          }
        } else {
          c.writes.erase(m.name);
        }
      }
      reply<wire::FileWrite>(c, id, r);
      return;
    }
    case T::FileRead: {
      const auto m = As<wire::FileRead>(payload);
      wire::FileRead::Reply r;
      r.offset = m.offset;
      // Only offset 0 spends a token. For an offset at or past the end, the reply still gives
      // found and total, with an empty chunk.
      if (c.record.cloudEnabled && (m.offset != 0 || c.rates.allow(Kind::FileCall, now))) {
        if (auto f = store_->file(me, m.name)) {
          r.found = true;
          r.total = static_cast<uint32_t>(f->size());
          if (m.offset < f->size()) {
            // The chunk is the smallest of what remains, what the client asked for and the wire
            // chunk cap.
            const size_t n = std::min<size_t>({f->size() - m.offset, m.maxBytes, wire::kMaxChunkBytes});
            r.chunk.assign(f->begin() + m.offset, f->begin() + m.offset + n);
          }
        }
      }
      reply<wire::FileRead>(c, id, r);
      return;
    }
    case T::FileRemove: {
      const auto m = As<wire::FileRemove>(payload);
      // Every removal spends a token, and a refused one reports false just as a missing file does.
      const bool ok = c.record.cloudEnabled && c.rates.allow(Kind::FileCall, now) &&
                      lobby::RemoveFile(*store_, me, m.name);
      reply<wire::FileRemove>(c, id, {ok});
      return;
    }
    case T::FileStat: {
      const auto m = As<wire::FileStat>(payload);
      wire::FileStat::Reply r;
      if (c.record.cloudEnabled)
        if (auto f = store_->file(me, m.name)) r = {true, static_cast<uint32_t>(f->size())};
      reply<wire::FileStat>(c, id, r);
      return;
    }
    case T::FileQuota: {
      wire::FileQuota::Reply r;
      if (c.record.cloudEnabled) {
        const uint64_t used = store_->bytesUsed(me);
        // Remaining space is clamped to 0 when usage is above the quota, which can happen once the
        // quota has been lowered.
        r = {true, c.record.quota, c.record.quota > used ? c.record.quota - used : 0};
      }
      reply<wire::FileQuota>(c, id, r);
      return;
    }
    case T::FileShare: {
      const auto m = As<wire::FileShare>(payload);
      wire::FileShare::Reply r;
      if (!c.record.cloudEnabled) {
        r.result = Result::AccessDenied;
      } else {
        const lobby::ShareOutcome o = lobby::ShareFile(*store_, me, m.name, [this] { return newIdLow(); });
        r = {o.result, o.handle};
      }
      reply<wire::FileShare>(c, id, r);
      return;
    }
    case T::UgcDownload: {
      const auto m = As<wire::UgcDownload>(payload);
      wire::UgcDownload::Reply r;
      r.ugc = m.ugc;
      r.offset = m.offset;
      // Only the first chunk of a download spends a token. Shares are looked up by handle alone,
      // without a cloudEnabled check.
      if (m.offset == 0 && !c.rates.allow(Kind::Download, now)) {
        r.result = Result::RateLimited;
      } else if (auto s = store_->shareByHandle(m.ugc)) {
        r.result = Result::Ok;
        r.total = static_cast<uint32_t>(s->content.size());
        r.owner = s->owner;
        r.name = s->name;
        if (m.offset < s->content.size()) {
          const size_t n = std::min<size_t>(s->content.size() - m.offset, wire::kMaxChunkBytes);
          r.chunk.assign(s->content.begin() + m.offset, s->content.begin() + m.offset + n);
        }
      } else {
        r.result = Result::NotFound;
      }
      reply<wire::UgcDownload>(c, id, r);
      return;
    }
    case T::Invite: {
      const auto m = As<wire::Invite>(payload);
      while (!c.invites.empty() && now - c.invites.front() >= kInviteWindowUs) c.invites.pop_front();
      // Only a member may invite, only a (mutual) friend who is logged on, at most ten a minute;
      // a refused invitation does not count against the minute.
      bool ok = false;
      // Inviting oneself is treated like inviting someone offline: it is refused.
      Connection* to = m.to != me ? connectionOf(m.to) : nullptr;
      if (to != nullptr && c.invites.size() < static_cast<size_t>(limits().invitesPerMinute) &&
          lobbies_.isMember(me, m.lobby)) {
        const std::vector<UserId> friends = users_->friendsOf(me);
        if (std::find(friends.begin(), friends.end(), m.to) != friends.end()) {
          // Recorded only when the invitation is actually sent, so refusals do not fill the
          // minute's window.
          c.invites.push_back(now);
          send(*to, wire::Invited{m.lobby, me, c.record.persona});
          ok = true;
        }
      }
      if (!ok) count([](ServiceCounters& k) { ++k.invitesRefused; });
      reply<wire::Invite>(c, id, {ok});
      return;
    }
    case T::FriendRequest:
    case T::FriendAccept:
    case T::FriendDecline:
    case T::FriendRemove: {
      const auto m = As<wire::FriendRequest>(payload);
      constexpr lobby::FriendCall kCalls[] = {lobby::FriendCall::Request, lobby::FriendCall::Accept,
                                              lobby::FriendCall::Decline, lobby::FriendCall::Remove};
      // The index relies on FriendRequest, FriendAccept, FriendDecline and FriendRemove being
      // numbered consecutively in that order, and all four share the FriendRequest payload.
      const auto call = kCalls[h.type - static_cast<uint16_t>(T::FriendRequest)];
      const wire::FriendRequest::Reply r{friendCall(c, call, m.user)};
      // friendCall has already sent the FriendChanged events to both sides; only the caller's
      // reply is held back while muted.
      if (!c.muted) {
        wire::AppendFrame(c.out, static_cast<T>(h.type), wire::kFlagResponse, id, r);
        flush(c);
      }
      return;
    }
    case T::FriendList:
      reply<wire::FriendList>(c, id, friendList(me));
      return;
    default:
      // Hello or Login again after the login.
      count([](ServiceCounters& k) { ++k.unsupportedFrames; });
      // Answered as Unsupported, the same code an unknown request gets once logged in.
      fail(c, wire::ErrorCode::Unsupported, id, false);
      return;
  }
}

}  // namespace vt::lobbyd
