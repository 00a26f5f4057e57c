// The simulated world and its users.
#include "platform/online/sim/sim_world.h"

#include <algorithm>
#include <cstring>

#include "lobby/boards.h"
#include "lobby/cloud.h"
#include "lobby/default_names.h"

namespace vt::online::sim {

namespace {
// One frame of a 60-per-second step, rounded up: 60 frames advance the microsecond clock by
// 1000020 us, so nowUs_ runs slightly ahead of frame_ / 60.
constexpr int64_t kFrameUs = 16667;
// How long packets from a remote without an accepted session are held, counted from the first held
// packet.
constexpr int64_t kHoldUs = 10 * 1000000;
// An accepted session with no packet in either direction for this long is forgotten by step.
constexpr int64_t kSessionIdleUs = 120 * 1000000;
// Turns second bounds and reconnect delays into frames, and splits the voice rate across frames.
constexpr uint64_t kFramesPerSecond = 60;

// Lowercase hex without prefix or padding, used only in log lines; 24 chars hold the 16 digits of
// any 64-bit value plus the terminator.
std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(v));
  return text;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// SimWorld

SimWorld::SimWorld(WorldOptions options) : options_(options), random_(options.seed) {}
SimWorld::~SimWorld() = default;

// The returned reference stays valid as more users are added, because each platform lives behind
// its own unique_ptr rather than in the vector's storage.
SimPlatform& SimWorld::addUser(const UserOptions& options) {
  const UserId id = lobby::MakeId(lobby::IdKind::User, nextIdLow());
  UserOptions named = options;
  // A user who names itself nothing goes by a default name nobody holds, as the service gives.
  if (named.name.empty())
    named.name = lobby::NewDefaultName([this] { return random_(); },
                                       [this](const std::string& name) {
                                         // The "is taken" test for NewDefaultName: a linear scan
                                         // of every existing user's name.
                                         return std::any_of(users_.begin(), users_.end(),
                                                            [&](const auto& u) { return u->name_ == name; });
                                       });
  // Each platform keeps a reference back to this world, which must outlive it.
  users_.push_back(std::make_unique<SimPlatform>(*this, id, named));
  log("addUser " + Hex(id) + " " + named.name);
  return *users_.back();
}

// Linear search; unknown ids give nullptr, and every caller checks for it before use.
SimPlatform* SimWorld::user(UserId id) {
  for (auto& u : users_)
    if (u->id() == id) return u.get();
  return nullptr;
}

// A friendship is two claims, one in each direction; a claim counts only when its reverse is also
// stored, so a pending request never appears here.
std::vector<UserId> SimWorld::friendsOf(UserId id) const {
  std::vector<UserId> friends;
  for (const auto& [a, b] : friendClaims_)
    if (a == id && friendClaims_.count({b, a}) != 0) friends.push_back(b);
  return friends;
}

// Sets both claims at once, bypassing DecideFriendCall and sending no notices.
void SimWorld::makeFriends(SimPlatform& a, SimPlatform& b) {
  friendClaims_.insert({a.id(), b.id()});
  friendClaims_.insert({b.id(), a.id()});
}

// Four cases: both claims give Friend, only mine RequestOut, only theirs RequestIn, neither None.
lobby::FriendRelation SimWorld::relationOf(UserId me, UserId other) const {
  const bool mine = friendClaims_.count({me, other}) != 0, theirs = friendClaims_.count({other, me}) != 0;
  if (mine && theirs) return lobby::FriendRelation::Friend;
  if (mine) return lobby::FriendRelation::RequestOut;
  return theirs ? lobby::FriendRelation::RequestIn : lobby::FriendRelation::None;
}

// With toId true, lists who claims id (incoming requests); with false, whom id claims (outgoing).
// Mutual pairs and ids no longer among the users are skipped. Example: claims {(A,B),(C,A)} give
// oneWay(A,true) = {C} and oneWay(A,false) = {B}.
std::vector<UserId> SimWorld::oneWay(UserId id, bool toId) const {
  std::vector<UserId> out;
  for (const auto& [a, b] : friendClaims_) {
    const UserId other = toId ? a : b;
    if ((toId ? b : a) == id && relationOf(id, other) != lobby::FriendRelation::Friend &&
        std::any_of(users_.begin(), users_.end(), [&](const auto& u) { return u->id() == other; }))
      out.push_back(other);
  }
  return out;
}

// Offline for unknown or logged-off users, Online in no lobby, InMatch if any of their lobbies
// runs a battle, otherwise InLobby.
lobby::Presence SimWorld::presenceOf(UserId id) {
  SimPlatform* u = user(id);
  if (u == nullptr || !u->loggedOn_) return lobby::Presence::Offline;
  const std::vector<LobbyId> lobbies = lobbies_.lobbiesOf(id);
  if (lobbies.empty()) return lobby::Presence::Online;
  for (LobbyId lobby : lobbies)
    if (lobbies_.battleRunning(lobby)) return lobby::Presence::InMatch;
  return lobby::Presence::InLobby;
}

// Friends come first, online ones ahead of offline ones with their order otherwise kept; incoming
// then outgoing requests follow, always shown Offline, and are added after the partition so it
// never moves them.
std::vector<FriendInfo> SimWorld::friendListOf(UserId me) {
  std::vector<FriendInfo> out;
  auto add = [&](UserId other, lobby::FriendRelation relation) {
    SimPlatform* u = user(other);
    const lobby::Presence p =
        relation == lobby::FriendRelation::Friend ? presenceOf(other) : lobby::Presence::Offline;
    // A user no longer known appears with an empty name.
    out.push_back(FriendInfo{other, relation, p, u != nullptr ? u->name_ : std::string()});
  };
  for (UserId f : friendsOf(me)) add(f, lobby::FriendRelation::Friend);
  std::stable_partition(out.begin(), out.end(),
                        [](const FriendInfo& f) { return f.presence != lobby::Presence::Offline; });
  for (UserId f : oneWay(me, true)) add(f, lobby::FriendRelation::RequestIn);
  for (UserId f : oneWay(me, false)) add(f, lobby::FriendRelation::RequestOut);
  return out;
}

// The counts are gathered only for a known other who is not me; otherwise default counts and
// relation None go to the decision.
FriendResult SimWorld::friendCall(UserId me, lobby::FriendCall call, UserId other) {
  const bool self = other == me;
  const bool known = user(other) != nullptr;
  lobby::FriendCounts counts;
  if (known && !self)
    counts = {friendsOf(me).size(), friendsOf(other).size(), oneWay(me, false).size(),
              oneWay(other, true).size()};
  const lobby::FriendDecision d = lobby::DecideFriendCall(
      call, self, known, known ? relationOf(me, other) : lobby::FriendRelation::None, counts);
  log("friend " + Hex(me) + " " + std::to_string(static_cast<int>(call)) + " " + Hex(other) + " " +
      std::to_string(static_cast<int>(d.result)));
  // A refused call changes no claim and tells nobody.
  if (d.result != FriendResult::Ok) return d.result;
  switch (d.change) {
    case lobby::FriendChange::None:
      break;
    // AskBoth adds the other's claim and falls through to add mine, making a friendship at once;
    // AskMine adds only mine.
    case lobby::FriendChange::AskBoth:
      friendClaims_.insert({other, me});
      [[fallthrough]];
    case lobby::FriendChange::AskMine:
      friendClaims_.insert({me, other});
      break;
    // WithdrawBoth erases my claim and falls through to erase theirs; WithdrawTheirs erases only
    // theirs.
    case lobby::FriendChange::WithdrawBoth:
      friendClaims_.erase({me, other});
      [[fallthrough]];
    case lobby::FriendChange::WithdrawTheirs:
      friendClaims_.erase({other, me});
      break;
  }
  // Both sides are told the new relation, even when the decision changed nothing.
  tellRelation(me, other);
  tellRelation(other, me);
  return FriendResult::Ok;
}

// Nothing is sent when either user is unknown or the recipient is logged off. The name is recorded
// first so personaNameOf can answer once the notice is read.
void SimWorld::tellRelation(UserId to, UserId other) {
  SimPlatform* target = user(to);
  SimPlatform* about = user(other);
  if (target == nullptr || about == nullptr || !target->loggedOn_) return;
  const lobby::FriendRelation relation = relationOf(to, other);
  const FriendInfo info{
      other, relation,
      relation == lobby::FriendRelation::Friend ? presenceOf(other) : lobby::Presence::Offline, about->name_};
  target->names_[other] = about->name_;
  // Posted through later, so the recipient sees it at the next step.
  later(to, "friendChanged",
        [target, info] { target->dispatcher().post(Queue::Client, FriendStateChanged{info}); });
}

// toldPresence_ remembers the last presence announced per user; a user first seen starts as
// Offline, so one who never came online causes no notice. Each change is told to every mutual
// friend.
void SimWorld::tellPresenceChanges() {
  for (auto& u : users_) {
    const lobby::Presence now = presenceOf(u->id());
    auto [told, added] = toldPresence_.try_emplace(u->id(), lobby::Presence::Offline);
    if (told->second == now) continue;
    told->second = now;
    for (UserId f : friendsOf(u->id())) tellRelation(f, u->id());
  }
}

// Chooses the offset so serverTime() reads utcSeconds now and then advances with simulated time.
// Example: at nowUs_ 5,000,000 and utcSeconds 1000 the offset is 995; at 65 s serverTime() gives
// 1060.
void SimWorld::setServerTime(uint32_t utcSeconds) {
  serverTimeOffset_ = int64_t{utcSeconds} - nowUs_ / 1000000;
}

// Each line is prefixed with the frame number. This takes the world mutex itself, so it must not
// be called while that mutex is held.
void SimWorld::log(const std::string& line) {
  if (!options_.eventLog) return;
  std::lock_guard<std::mutex> guard(mutex_);
  log_.push_back(std::to_string(frame_.load()) + " " + line);
}

// Keys are (due frame, sequence), so ops due in the same frame run in scheduling order; lastSeq_
// is shared with packet keys, so every key is unique.
void SimWorld::schedule(uint64_t dueFrame, Op op) {
  std::lock_guard<std::mutex> guard(mutex_);
  ops_.emplace(std::make_pair(dueFrame, ++lastSeq_), std::move(op));
}

// Due at the current frame, but step gathers due ops before running any, so this always runs at
// the next step. It has no fail handler, so failOutstanding leaves it in place.
void SimWorld::later(UserId user, std::string name, std::function<void()> run) {
  schedule(frame_, Op{user, std::move(name), std::move(run), {}});
}

// One model per ordered pair, created on first use from the world seed and both ids, so A-to-B and
// B-to-A traffic are modelled apart.
lobby::LinkModel& SimWorld::link(const SimPlatform& from, const SimPlatform& to) {
  auto& slot = links_[{from.id(), to.id()}];
  if (!slot) slot = std::make_unique<lobby::LinkModel>(options_.seed, from.id(), to.id());
  return *slot;
}

// One 64-bit draw fills each eight bytes, lowest byte first; the lock guards random_, which other
// threads may also draw from.
lobby::TicketId SimWorld::newTicketId() {
  lobby::TicketId id{};
  std::lock_guard<std::mutex> guard(mutex_);
  for (size_t i = 0; i < id.size(); i += 8) {
    const uint64_t r = random_();
    for (size_t j = 0; j < 8; ++j) id[i + j] = static_cast<uint8_t>(r >> (8 * j));
  }
  return id;
}

// The link model returns one delay per copy to deliver: none means lost, several mean duplicates.
// Unknown endpoints skip the model and get a single zero delay, so deliver can answer for them.
void SimWorld::transmit(UserId from, UserId to, int channel, std::vector<uint8_t> bytes, bool datagram) {
  SimPlatform* sender = user(from);
  SimPlatform* target = user(to);
  std::vector<int64_t> delays = {0};
  if (sender != nullptr && target != nullptr) delays = link(*sender, *target).decide();
  if (delays.empty()) log("lost " + Hex(from) + ">" + Hex(to) + " " + std::to_string(bytes.size()));
  std::lock_guard<std::mutex> guard(mutex_);
  // A datagram's link and its place among the packets are decided as it is sent; only whether the
  // relay takes it waits for its reading.
  for (int64_t d : delays) {
    // Packets are ordered by arrival time, then by send order for equal times.
    const auto key = std::make_pair(nowUs_ + d, ++lastSeq_);
    if (datagram)
      unread_.emplace_back(key, InFlight{from, to, channel, bytes});
    else
      inFlight_.emplace(key, InFlight{from, to, channel, bytes});
  }
}

// The batch is taken under the lock and sifted outside it, because log locks the same mutex; each
// kept packet relocks only to enter inFlight_.
void SimWorld::readDatagrams() {
  std::vector<std::pair<std::pair<int64_t, uint64_t>, InFlight>> unread;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    unread.swap(unread_);
  }
  for (auto& [key, packet] : unread) {
    // A datagram travels apart from its sender's connection, and the relay may learn of the
    // connection's end first: it then forwards nothing of that sender's.
    const SimPlatform* sender = user(packet.from);
    if (sender == nullptr || !sender->loggedOn_) {
      ++relayDropsOfEndedConnections_;
      log("dropped " + Hex(packet.from) + ">" + Hex(packet.to) + " " + std::to_string(packet.bytes.size()) +
          " after the sender's log-off");
      continue;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    inFlight_.emplace(key, std::move(packet));
  }
}

// Skips the link model, rate limits, silencing and any check that the sender exists; the packet is
// due at once, so the next step delivers it.
void SimWorld::injectForged(UserId from, UserId to, std::span<const uint8_t> bytes, int channel) {
  log("forged " + Hex(from) + ">" + Hex(to) + " " + std::to_string(bytes.size()));
  std::lock_guard<std::mutex> guard(mutex_);
  inFlight_.emplace(std::make_pair(nowUs_.load(), ++lastSeq_),
                    InFlight{from, to, channel, std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

// Checks run in order: an offline or unknown target; then silencing, which drops quietly; then an
// accepted session goes to the inbox; otherwise the packet is held and a session requested. The
// channel is used as an index as given.
void SimWorld::deliver(InFlight& p) {
  SimPlatform* sender = user(p.from);
  SimPlatform* target = user(p.to);
  if (target == nullptr || !target->loggedOn_) {
    // The relay answers for an offline or unknown target.
    if (sender != nullptr && sender->loggedOn_) {
      sender->dispatcher().post(Queue::Client, P2PSessionFail{p.to, SessionError::TargetOffline});
      log("sessionFail " + Hex(p.from) + " " + Hex(p.to));
    }
    return;
  }
  // A silenced side drops the packet without any count or notice.
  if (target->silenced_ || (sender != nullptr && sender->silenced_)) return;
  const size_t ch = static_cast<size_t>(p.channel);
  if (target->sessionAccepted(p.from)) {
    // Receiving refreshes the session's idle timer, as sending does in sendVia.
    target->accepted_[p.from] = nowUs_;
    // Either cap refuses: the packet count per channel or the bytes it would bring.
    if (target->inbox_[ch].size() >= static_cast<size_t>(lobby::limits::kInboundPackets) ||
        target->inboxBytes_[ch] + p.bytes.size() > lobby::limits::kInboundBytes) {
      ++target->peerStats_.droppedQueueFull;  // the newest are dropped
      return;
    }
    target->inboxBytes_[ch] += p.bytes.size();
    target->inbox_[ch].push_back({p.from, std::move(p.bytes)});
    log("packet " + Hex(p.from) + ">" + Hex(p.to) + " " +
        std::to_string(target->inbox_[ch].back().bytes.size()));
    return;
  }
  SimPlatform::Held& held = target->held_[p.from];
  // Only the first held packet starts the hold timer and asks the game; later ones neither extend
  // the timer nor ask again.
  if (held.packets.empty()) {
    held.sinceUs = nowUs_;
    target->dispatcher().post(Queue::Client, P2PSessionRequest{p.from});
    log("sessionRequest " + Hex(p.to) + " " + Hex(p.from));
  }
  // Beyond the hold cap, packets are counted as dropped but the pending request stands.
  if (held.packets.size() >= static_cast<size_t>(lobby::limits::kHeldPackets)) {
    ++target->peerStats_.droppedUnaccepted;
    return;
  }
  held.packets.emplace_back(p.channel, SimPlatform::Packet{p.from, std::move(p.bytes)});
}

// Order each frame: datagrams are sifted, due ops run, scheduled log-ons happen, microphones feed,
// clocks advance, arrived packets are delivered, idle sessions and stale held packets expire, and
// presence changes are announced.
void SimWorld::step() {
  // The relay reads the frame's datagrams after the calls their senders made in the frame.
  readDatagrams();
  // Answers and events due by the end of this frame, in the order they were scheduled.
  std::vector<Op> due;
  std::vector<InFlight> arrived;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Due ops leave the queue under the lock and run after it is released, since they schedule and
    // log, which both take it.
    while (!ops_.empty() && ops_.begin()->first.first <= frame_) {
      due.push_back(std::move(ops_.begin()->second));
      ops_.erase(ops_.begin());
    }
  }
  for (Op& op : due) op.answer();

  // Log-ons scheduled by dropConnection or restartService for exactly this frame.
  auto logOn = logOns_.find(frame_.load());
  if (logOn != logOns_.end()) {
    for (UserId id : logOn->second)
      if (SimPlatform* u = user(id)) {
        u->loggedOn_ = true;
        u->networkAlive_ = true;
        log("logOn " + Hex(id));
      }
    logOns_.erase(logOn);
  }

  // Each microphone hears this frame's share of its script (16000 samples a second).
  const uint64_t heard =
      (frame_ + 1) * kVoiceRate / kFramesPerSecond - frame_ * kVoiceRate / kFramesPerSecond;
  for (auto& u : users_) {
    std::vector<int16_t> samples;
    for (uint64_t i = 0; i < heard && !u->microphone_.empty(); ++i) {
      samples.push_back(u->microphone_.front());
      u->microphone_.pop_front();
    }
    if (!samples.empty()) u->recorder_.feed(samples);
  }

  // Packets are delivered after the clocks move, against the new time.
  ++frame_;
  nowUs_ += kFrameUs;
  clock_.AdvanceNs(static_cast<uint64_t>(kFrameUs) * 1000);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    while (!inFlight_.empty() && inFlight_.begin()->first.first <= nowUs_) {
      arrived.push_back(std::move(inFlight_.begin()->second));
      inFlight_.erase(inFlight_.begin());
    }
  }
  // Readable from the next frame on.
  for (InFlight& p : arrived) deliver(p);

  // A session silent both ways for 120 s is forgotten: the remote's next packet asks again.
  for (auto& u : users_)
    std::erase_if(u->accepted_,
                  [&](const auto& session) { return nowUs_ - session.second >= kSessionIdleUs; });
  // Packets held for 10 s without an accepted session are dropped; the next one asks again.
  for (auto& u : users_)
    for (auto it = u->held_.begin(); it != u->held_.end();) {
      // Stale packets count as droppedUnaccepted; the session request already posted is not
      // withdrawn.
      if (nowUs_ - it->second.sinceUs >= kHoldUs) {
        u->peerStats_.droppedUnaccepted += it->second.packets.size();
        it = u->held_.erase(it);
      } else {
        ++it;
      }
    }
  // Runs last, so log-ons and lobby changes made this frame are announced; the notices go out
  // through later and are read from the next step.
  tellPresenceChanges();
}

// Only ops with a fail handler, which are call answers, are failed; bound timers and later notices
// stay, and a bound timer then finds its call already ended.
void SimWorld::failOutstanding(UserId id, Result result) {
  std::vector<Op> failed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = ops_.begin(); it != ops_.end();) {
      if (it->second.user == id && it->second.fail) {
        failed.push_back(std::move(it->second));
        it = ops_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Op& op : failed) op.fail(result);
}

// The flags are cleared first so every check that follows sees the user as offline; datagrams
// still unread will then be dropped by readDatagrams.
void SimWorld::logOff(SimPlatform& u) {
  u.loggedOn_ = false;
  u.networkAlive_ = false;
  failOutstanding(u.id(), Result::NoConnection);
  lobbies_.leaveAll(u.id());
  u.invited_.clear();
  // Verifiers are told at once here, not through later as cancelTicket does.
  for (const lobby::VerdictNotice& n : tickets_.logOff(u.id()))
    if (SimPlatform* verifier = user(n.verifier))
      verifier->dispatcher().post(Queue::Verifier, TicketVerdict{n.user, n.response});
  // Peers with a session in use learn it ended.
  for (auto& other : users_) {
    // Only peers holding an accepted session with this user get the failure; their session is
    // erased as they are told.
    if (other.get() == &u || other->accepted_.erase(u.id()) == 0) continue;
    other->dispatcher().post(Queue::Client, P2PSessionFail{u.id(), SessionError::TargetOffline});
  }
  u.accepted_.clear();
  u.held_.clear();
  log("logOff " + Hex(u.id()));
}

void SimWorld::disconnect(SimPlatform& u) { logOff(u); }

// Scans every scheduled frame, not just the next one.
bool SimWorld::logOnDue(UserId user) const {
  for (const auto& [frame, users] : logOns_)
    if (std::find(users.begin(), users.end(), user) != users.end()) return true;
  return false;
}

// The user comes back on one second (60 frames) later.
void SimWorld::dropConnection(SimPlatform& u) {
  logOff(u);
  logOns_[frame_ + kFramesPerSecond].push_back(u.id());
}

// Only users online now are scheduled back, after at least one frame even for zero or negative
// downFrames. Scheduled ops that are not call answers survive, and friend claims and the store are
// untouched.
void SimWorld::restartService(int downFrames) {
  log("restartService " + std::to_string(downFrames));
  for (auto& u : users_)
    if (u->loggedOn_) {
      logOff(*u);
      logOns_[frame_ + static_cast<uint64_t>(std::max(downFrames, 1))].push_back(u->id());
    }
  // Ephemeral state is gone as after any outage; the store is kept.
  lobbies_.clear();
  tickets_ = lobby::TicketBook();
  std::lock_guard<std::mutex> guard(mutex_);
  inFlight_.clear();
  unread_.clear();
}

// The lobby is the one last shown through showInviteOverlay; the sender must be online and a
// member of it, and the target an online friend.
bool SimWorld::chooseInvitee(SimPlatform& from, UserId to) {
  const LobbyId lobby = from.inviteLobby_;
  SimPlatform* target = user(to);
  const std::vector<UserId> friends = friendsOf(from.id());
  if (!from.loggedOn_ || !lobbies_.isMember(from.id(), lobby) || target == nullptr || !target->loggedOn_ ||
      std::find(friends.begin(), friends.end(), to) == friends.end())
    return false;
  // A sliding window: a send at time t counts against the limit until t + 60 s.
  while (!from.invitesSent_.empty() && nowUs_ - from.invitesSent_.front() >= 60 * 1000000)
    from.invitesSent_.pop_front();
  if (from.invitesSent_.size() >= static_cast<size_t>(lobby::limits::kInvitesPerMinute)) return false;
  from.invitesSent_.push_back(nowUs_);
  from.invited_.insert({lobby, to});
  log("invite " + Hex(from.id()) + " " + Hex(to) + " " + Hex(lobby));
  const UserId sender = from.id();
  // The sender's name is recorded before the invitation, which arrives at the next step, so the
  // target can name who asked.
  target->names_[sender] = from.name_;
  later(to, "joinRequested", [target, lobby, sender] { target->deliverInvitation(lobby, sender); });
  return true;
}

// ---------------------------------------------------------------------------------------------
// SimPlatform

SimPlatform::SimPlatform(SimWorld& world, UserId id, const UserOptions& options)
    : world_(world),
      id_(id),
      name_(options.name),
      region_(options.region.empty() ? options.country : options.region),
      country_(options.country) {}

// Rate limits run on the world's simulated clock, so they refill only as frames step.
bool SimPlatform::allow(lobby::UserRateLimits::Kind kind) { return limits_.allow(kind, world_.nowUs_); }

// True while offline with a log-on scheduled in logOns_.
bool SimPlatform::logOnPending() const { return !loggedOn_ && world_.logOnDue(id_); }

// Only names this platform has been given, by friend notices, invitations, searches, downloads or
// shares, are known; any other user gives an empty string.
std::string SimPlatform::personaNameOf(UserId user) const {
  if (user == id_) return name_;
  auto it = names_.find(user);
  return it == names_.end() ? std::string() : it->second;
}

// Simulated seconds plus the offset from setServerTime, cut to 32 bits.
uint32_t SimPlatform::serverTime() const {
  return static_cast<uint32_t>(world_.serverTimeOffset_ + world_.nowUs_ / 1000000);
}

// The platform's own bounds: a call whose answer does not come in time ends Timeout.
namespace {
// Bounds are in seconds; request turns them into frames at 60 a frame-second.
constexpr int kLobbyBoundSeconds = 15;
constexpr int kBoardBoundSeconds = 30;
constexpr int kShareBoundSeconds = 60;
}  // namespace

// Per-user test settings are consumed under the mutex in a fixed precedence: never-complete beats
// everything, a forced failure beats drop and delay, while drop and delay can apply together. Each
// setting is a count used up one call at a time.
void SimPlatform::request(const std::string& label, int boundSeconds,
                          std::function<void(bool deliver)> answer, std::function<void(Result)> fail) {
  bool never = false, drop = false, forced = false;
  Result forcedResult = Result::Fail;
  uint64_t delay = 0;
  {
    std::lock_guard<std::mutex> guard(world_.mutex_);
    auto take = [this](std::map<UserId, int>& counts) {
      auto it = counts.find(id_);
      if (it == counts.end() || it->second <= 0) return false;
      --it->second;
      return true;
    };
    never = take(world_.neverComplete_);
    auto f = world_.failNext_.find(id_);
    if (!never && f != world_.failNext_.end() && f->second.first > 0) {
      --f->second.first;
      forced = true;
      forcedResult = f->second.second;
    }
    drop = !never && !forced && take(world_.dropAnswers_);
    auto d = world_.delayNext_.find(id_);
    if (!never && !forced && d != world_.delayNext_.end() && d->second.first > 0) {
      --d->second.first;
      delay = static_cast<uint64_t>(d->second.second);
    }
  }
  // Nothing is scheduled, so neither logOff nor the bound ends this call.
  if (never) return;  // no answer at all, not even at a bound
  // Whichever comes first ends the call: its answer, its failure or its bound. Touched only by
  // the world's operations, which run on the stepping thread.
  auto ended = std::make_shared<bool>(false);
  // The first of answer, failure or timeout wins; later ones see ended set and do nothing.
  auto finish = [this, ended, fail, label](Result r) {
    if (*ended) return;
    *ended = true;
    world_.log("failed " + label + " " + std::to_string(static_cast<int>(r)));
    fail(r);
  };
  const uint64_t now = world_.frame_;
  // Example: latency 3 and a delay of 1000 put the answer at frame now+1003, after the 15 s lobby
  // bound at now+900, so Timeout reaches the game first and the answer then runs with deliver
  // false.
  const uint64_t due = now + static_cast<uint64_t>(world_.options_.controlLatencyFrames) + delay;
  if (forced) {
    // The forced result arrives at the usual time; finish is also the fail handler, so a log-off
    // before then reports NoConnection instead.
    world_.schedule(due, SimWorld::Op{id_, label, [finish, forcedResult] { finish(forcedResult); }, finish});
  } else {
    world_.schedule(due, SimWorld::Op{id_, label,
                                      [this, ended, answer, drop, label] {
                                        // The service acts in any case; a dropped or late answer
                                        // reaches nobody.
                                        const bool deliver = !*ended && !drop;
                                        // A delivered answer marks the call ended so its bound
                                        // timer is ignored.
                                        if (deliver) *ended = true;
                                        world_.log((deliver ? "answer " : "lost answer ") + label);
                                        answer(deliver);
                                      },
                                      finish});
  }
  // The bound timer has no fail handler, so failOutstanding keeps it; it fires later to find the
  // call already ended.
  world_.schedule(now + static_cast<uint64_t>(boundSeconds) * kFramesPerSecond,
                  SimWorld::Op{id_, label, [finish] { finish(Result::Timeout); }, {}});
}

// Returns 0 without binding anything when the platform is not usable. The answer always runs the
// service action; when nobody will read it the undo runs, otherwise the undo goes with the
// completion as ifUndelivered.
template <class Event>
CallHandle SimPlatform::call(const char* name, int boundSeconds, CallResult<Event>& result,
                             std::function<Event()> answer, std::function<Event(Result)> failed,
                             std::function<void(const Event&)> undo) {
  if (!usable()) return 0;
  const CallHandle handle = dispatcher().bind(result);
  world_.log(std::string("call ") + name + " " + Hex(id_) + " #" + std::to_string(handle));
  request(
      std::string(name) + " " + Hex(id_) + " #" + std::to_string(handle), boundSeconds,
      [this, handle, answer, undo](bool deliver) {
        Event e = answer();
        if (!deliver) {
          // Nobody will read this answer: undo what it did, as for a cancelled call.
          if (undo) undo(e);
          return;
        }
        std::function<void()> ifUndelivered;
        if (undo) ifUndelivered = [undo, e] { undo(e); };
        dispatcher().complete(handle, std::move(e), std::move(ifUndelivered));
      },
      [this, handle, failed](Result r) { dispatcher().complete(handle, failed(r)); });
  return handle;
}

// Lobbies ---------------------------------------------------------------------------------------

CallHandle SimPlatform::create(int32_t maxMembers, CallResult<LobbyCreated>& result) {
  // Out-of-range sizes return 0 with nothing bound or scheduled.
  if (maxMembers < lobby::limits::kMinMembers || maxMembers > lobby::limits::kMaxMembers) return 0;
  return call<LobbyCreated>(
      "create", kLobbyBoundSeconds, result,
      [this, maxMembers] {
        // The id is drawn only when the service acts, so a forced failure uses none.
        const LobbyId id = lobby::MakeId(lobby::IdKind::Lobby, world_.nextIdLow());
        const Result r = world_.lobbies_.create(id_, region_, maxMembers, id);
        return LobbyCreated{r, r == Result::Ok ? id : 0};
      },
      [](Result r) {
        return LobbyCreated{r, 0};
      },
      // Abandoned before its answer came: the game never learns the id, so leave it here.
      [this](const LobbyCreated& e) {
        // A successful create whose answer went unread leaves the lobby again.
        if (e.result == Result::Ok) leave(e.lobby);
      });
}

CallHandle SimPlatform::join(LobbyId lobby, CallResult<LobbyEntered>& result) {
  return call<LobbyEntered>(
      "join", kLobbyBoundSeconds, result,
      [this, lobby] {
        // The updates join produces are each posted to this user as a LobbyDataUpdate.
        std::vector<lobby::LobbyUpdate> updates;
        const JoinResponse r = world_.lobbies_.join(id_, lobby, updates);
        // The updates follow the answer in the same drain.
        world_.later(id_, "joinUpdates", [this, updates] {
          for (const lobby::LobbyUpdate& u : updates)
            dispatcher().post(Queue::Client, LobbyDataUpdate{u.lobby, u.member, true});
        });
        return LobbyEntered{lobby, r};
      },
      [lobby](Result) {
        return LobbyEntered{lobby, JoinResponse::Error};
      },
      [this](const LobbyEntered& e) {
        // A successful join whose answer went unread leaves the lobby again.
        if (e.response == JoinResponse::Success) leave(e.lobby);
      });
}

// A no-op for non-members. Invitations for the lobby are forgotten so invited() answers no for it.
void SimPlatform::leave(LobbyId lobby) {
  if (!world_.lobbies_.isMember(id_, lobby)) return;
  world_.lobbies_.leave(id_, lobby);
  std::erase_if(invited_, [lobby](const std::pair<LobbyId, UserId>& entry) { return entry.first == lobby; });
  world_.log("leave " + Hex(id_) + " " + Hex(lobby));
}

// Snapshots come only from the latest successful search.
const LobbySnapshot* SimPlatform::snapshot(LobbyId lobby) const {
  auto it = snapshots_.find(lobby);
  return it == snapshots_.end() ? nullptr : &it->second;
}

// Members read the live record; others fall back to the last search snapshot, and null when
// neither exists.
const KeyValues* SimPlatform::lobbyData(LobbyId lobby) const {
  if (world_.lobbies_.isMember(id_, lobby)) return &world_.lobbies_.find(lobby)->view.data;
  const LobbySnapshot* s = snapshot(lobby);
  return s == nullptr ? nullptr : &s->data;
}

// 0 when the lobby is neither joined nor in the last search.
UserId SimPlatform::owner(LobbyId lobby) const {
  if (world_.lobbies_.isMember(id_, lobby)) return world_.lobbies_.find(lobby)->view.owner;
  const LobbySnapshot* s = snapshot(lobby);
  return s == nullptr ? 0 : s->owner;
}

// Non-members always get false.
bool SimPlatform::ownerLost(LobbyId lobby) const {
  return world_.lobbies_.isMember(id_, lobby) && world_.lobbies_.find(lobby)->ownerLost;
}

// Applied at once, under the write rate limit; each update is posted to its recipient at the next
// step, and recipients no longer known are skipped.
bool SimPlatform::setData(LobbyId lobby, std::string_view key, std::string_view value) {
  if (!usable() || !allow(lobby::UserRateLimits::LobbyWrite)) return false;
  std::vector<lobby::LobbyUpdate> updates;
  if (!world_.lobbies_.setData(id_, lobby, key, value, updates)) return false;
  for (const lobby::LobbyUpdate& u : updates)
    if (SimPlatform* m = world_.user(u.to))
      world_.later(u.to, "lobbyData", [m, u] {
        m->dispatcher().post(Queue::Client, LobbyDataUpdate{u.lobby, u.member, true});
      });
  return true;
}

// Empty when no data is visible for the lobby.
std::string SimPlatform::data(LobbyId lobby, std::string_view key) const {
  const KeyValues* d = lobbyData(lobby);
  return d == nullptr ? std::string() : std::string(lobby::FindValue(*d, key));
}

int32_t SimPlatform::dataCount(LobbyId lobby) const {
  const KeyValues* d = lobbyData(lobby);
  return d == nullptr ? 0 : static_cast<int32_t>(d->size());
}

// Rejects negative or past-the-end indexes without touching key or value.
bool SimPlatform::dataByIndex(LobbyId lobby, int32_t index, std::string& key, std::string& value) const {
  const KeyValues* d = lobbyData(lobby);
  if (d == nullptr || index < 0 || static_cast<size_t>(index) >= d->size()) return false;
  key = (*d)[static_cast<size_t>(index)].first;
  value = (*d)[static_cast<size_t>(index)].second;
  return true;
}

// Same flow as setData, for the caller's own member data.
bool SimPlatform::setMemberData(LobbyId lobby, std::string_view key, std::string_view value) {
  if (!usable() || !allow(lobby::UserRateLimits::LobbyWrite)) return false;
  std::vector<lobby::LobbyUpdate> updates;
  if (!world_.lobbies_.setMemberData(id_, lobby, key, value, updates)) return false;
  for (const lobby::LobbyUpdate& u : updates)
    if (SimPlatform* m = world_.user(u.to))
      world_.later(u.to, "memberData", [m, u] {
        m->dispatcher().post(Queue::Client, LobbyDataUpdate{u.lobby, u.member, true});
      });
  return true;
}

// Only members can read member data; a member with none gives an empty string.
std::string SimPlatform::memberData(LobbyId lobby, UserId member, std::string_view key) const {
  if (!world_.lobbies_.isMember(id_, lobby)) return {};
  const lobby::LobbyRecord* r = world_.lobbies_.find(lobby);
  auto it = r->memberData.find(member);
  return it == r->memberData.end() ? std::string() : std::string(lobby::FindValue(it->second, key));
}

int32_t SimPlatform::memberCount(LobbyId lobby) const {
  if (world_.lobbies_.isMember(id_, lobby)) return world_.lobbies_.find(lobby)->view.memberCount;
  const LobbySnapshot* s = snapshot(lobby);
  return s == nullptr ? 0 : s->memberCount;
}

// 0 for non-members or an index out of range.
UserId SimPlatform::memberByIndex(LobbyId lobby, int32_t index) const {
  if (!world_.lobbies_.isMember(id_, lobby)) return 0;
  const std::vector<UserId>& members = world_.lobbies_.find(lobby)->members;
  return index >= 0 && static_cast<size_t>(index) < members.size() ? members[static_cast<size_t>(index)] : 0;
}

// Both the caller and the user must be members; user 0 is never one.
bool SimPlatform::isMember(LobbyId lobby, UserId user) const {
  return user != 0 && world_.lobbies_.isMember(id_, lobby) && world_.lobbies_.isMember(user, lobby);
}

CallHandle SimPlatform::search(const LobbyQuery& query, CallResult<LobbyMatchList>& result) {
  // An invalid query returns 0 with nothing bound.
  if (!lobby::IsValidQuery(query)) return 0;
  // The rate limit is charged when the call is made, not when its answer runs.
  const bool allowed = usable() && allow(lobby::UserRateLimits::Search);
  return call<LobbyMatchList>(
      "search", kLobbyBoundSeconds, result,
      [this, query, allowed] {
        if (!allowed) return LobbyMatchList{Result::RateLimited, {}};
        LobbyMatchList list{Result::Ok, world_.lobbies_.search(query, region_)};
        // Each successful answer replaces every snapshot, so lobbies missing from it lose their
        // cached data; a rate-limited answer keeps the old ones.
        snapshots_.clear();
        for (const LobbySnapshot& s : list.lobbies) {
          snapshots_[s.lobby] = s;
          if (SimPlatform* owner = world_.user(s.owner)) names_[s.owner] = owner->name_;
        }
        return list;
      },
      [](Result r) {
        return LobbyMatchList{r, {}};
      });
}

// Peers -----------------------------------------------------------------------------------------

bool SimPlatform::send(UserId to, std::span<const uint8_t> bytes, int channel) {
  // Unreliable traffic goes as a datagram, sifted by the relay at the next step.
  return sendVia(to, bytes, channel, false);
}

// Kept in line with calls: it skips the datagram stage and goes straight in flight.
bool SimPlatform::sendInOrderWithCalls(UserId to, std::span<const uint8_t> bytes, int channel) {
  return sendVia(to, bytes, channel, true);
}

bool SimPlatform::sendVia(UserId to, std::span<const uint8_t> bytes, int channel, bool inOrderWithCalls) {
  // Empty, oversized, self-addressed or bad-channel sends are refused without counting.
  if (!usable() || bytes.empty() || bytes.size() > lobby::limits::kMaxPacketBytes || to == id_ ||
      channel < 0 || channel >= lobby::limits::kChannels)
    return false;
  // One flooding sender must not starve the others: a bucket per sender and per pair.
  auto pair = pairBuckets_.try_emplace(to, 300, 600).first;
  // The sender's bucket is tried first; when it refuses, the pair bucket is not charged.
  if (!sendBucket_.take(world_.nowUs_) || !pair->second.take(world_.nowUs_)) {
    ++peerStats_.droppedRateLimited;
    return false;
  }
  accepted_[to] = world_.nowUs_;  // sending accepts the session implicitly
  ++peerStats_.sent;
  // A silenced sender still counts the packet as sent and reports success.
  if (silenced_) return true;  // a frozen process: nothing leaves
  world_.transmit(id_, to, channel, std::vector<uint8_t>(bytes.begin(), bytes.end()), !inOrderWithCalls);
  return true;
}

// 0 for a bad channel or an empty inbox.
uint32_t SimPlatform::nextPacketSize(int channel) {
  if (channel < 0 || channel >= lobby::limits::kChannels || inbox_[channel].empty()) return 0;
  return static_cast<uint32_t>(inbox_[channel].front().bytes.size());
}

PacketRead SimPlatform::read(int channel, std::span<uint8_t> buffer) {
  PacketRead r;
  // A bad channel returns an empty PacketRead.
  if (channel < 0 || channel >= lobby::limits::kChannels) return r;
  return TakeOldestPacket(inbox_[channel], inboxBytes_[channel], buffer, peerStats_);
}

// Accepting with nothing held just records the session. Held packets move to their channel inboxes
// in arrival order, without the inbox caps that deliver applies.
bool SimPlatform::acceptSession(UserId remote) {
  if (!usable()) return false;
  accepted_[remote] = world_.nowUs_;
  auto it = held_.find(remote);
  if (it == held_.end()) return true;
  for (auto& [channel, packet] : it->second.packets) {
    inboxBytes_[channel] += packet.bytes.size();
    inbox_[channel].push_back(std::move(packet));
  }
  held_.erase(it);
  return true;
}

// Auth ------------------------------------------------------------------------------------------

TicketIssued SimPlatform::getTicket(std::span<uint8_t> buffer) {
  // The buffer must hold kTicketBytes; any failure gives an empty TicketIssued.
  if (!usable() || buffer.size() < lobby::limits::kTicketBytes) return {};
  std::optional<lobby::TicketBook::Issued> t = world_.tickets_.issue(id_, serverTime(), world_.newTicketId());
  if (!t) return {};
  std::memcpy(buffer.data(), t->bytes.data(), t->bytes.size());
  world_.log("ticket " + Hex(id_) + " " + std::to_string(t->handle));
  return {t->handle, static_cast<uint32_t>(t->bytes.size())};
}

// Verifiers waiting on the cancelled ticket learn their verdict at the next step.
void SimPlatform::cancelTicket(TicketHandle handle) {
  for (const lobby::VerdictNotice& n : world_.tickets_.cancel(id_, handle))
    if (SimPlatform* v = world_.user(n.verifier))
      world_.later(n.verifier, "verdict", [v, n] {
        v->dispatcher().post(Queue::Verifier, TicketVerdict{n.user, n.response});
      });
}

// The ticket check is immediate; the verdict comes later as a TicketVerdict event, judged by
// whether the claimed owner is online when it is computed.
BeginSessionResult SimPlatform::beginSession(std::span<const uint8_t> ticket, UserId claimed) {
  const BeginSessionResult r = world_.tickets_.begin(id_, ticket, claimed, serverTime());
  world_.log("beginSession " + Hex(id_) + " " + Hex(claimed) + " " + std::to_string(static_cast<int>(r)));
  if (r != BeginSessionResult::Ok) return r;
  // The service's answer; without a connection to ask, "no answer" after the 10 s bound.
  const bool asked = usable();
  // Without a usable connection the verdict is NoAnswer after 600 frames, which is 10 s.
  const uint64_t due =
      world_.frame_ + (asked ? static_cast<uint64_t>(world_.options_.controlLatencyFrames) : 600);
  world_.schedule(due, SimWorld::Op{id_,
                                    "verdict",
                                    [this, claimed, asked] {
                                      TicketResponse response = TicketResponse::NoAnswer;
                                      if (asked) {
                                        SimPlatform* owner = world_.user(claimed);
                                        response = world_.tickets_.verdict(
                                            id_, claimed, owner != nullptr && owner->loggedOn_);
                                      }
                                      world_.log("verdict " + Hex(id_) + " " + Hex(claimed) + " " +
                                                 std::to_string(static_cast<int>(response)));
                                      dispatcher().post(Queue::Verifier, TicketVerdict{claimed, response});
                                    },
                                    {}});
  return r;
}

void SimPlatform::endSession(UserId user) { world_.tickets_.end(id_, user); }

// Boards ----------------------------------------------------------------------------------------

CallHandle SimPlatform::find(std::string_view name, CallResult<BoardFound>& result) {
  return call<BoardFound>(
      "find", kBoardBoundSeconds, result,
      [board = world_.findBoard(name)] {
        return BoardFound{board, board != 0};
      },
      [](Result) {
        return BoardFound{0, false};
      });
}

CallHandle SimPlatform::upload(BoardHandle board, UploadMethod method, int32_t score,
                               std::span<const int32_t> details, CallResult<ScoreUploaded>& result) {
  // Unknown boards or too many details return 0 with nothing bound.
  if (!world_.knowsBoard(board) || details.size() > static_cast<size_t>(lobby::limits::kBoardDetails))
    return 0;
  // The details are copied because the answer runs frames after the caller's span is gone.
  std::vector<int32_t> copy(details.begin(), details.end());
  const bool allowed = usable() && allow(lobby::UserRateLimits::Upload);
  return call<ScoreUploaded>(
      "upload", kBoardBoundSeconds, result,
      [this, board, method, score, copy, allowed] {
        // Rate-limited uploads fail without touching the store.
        if (!allowed) return ScoreUploaded{false, board, score, false, 0, 0};
        lobby::UploadOutcome o =
            lobby::UploadScore(world_.store_, board, id_, method, score, copy, &world_.boards_);
        return ScoreUploaded{o.success, board, o.score, o.changed, o.newRank, o.previousRank};
      },
      [board, score](Result) { return ScoreUploaded{false, board, score, false, 0, 0}; });
}

CallHandle SimPlatform::download(BoardHandle board, DownloadKind kind, int32_t start, int32_t end,
                                 CallResult<ScoresDownloaded>& result) {
  if (!world_.knowsBoard(board)) return 0;
  return call<ScoresDownloaded>(
      "download", kBoardBoundSeconds, result,
      [this, board, kind, start, end] {
        // The friend list is taken when the answer runs, so it reflects friendships at that
        // moment.
        lobby::DownloadOutcome o = lobby::DownloadScores(world_.store_, board, id_, kind, start, end,
                                                         world_.friendsOf(id_), &world_.boards_);
        for (BoardEntry& e : o.entries)
          if (SimPlatform* u = world_.user(e.user)) {
            e.personaName = u->name_;
            names_[e.user] = u->name_;
          }
        // The cached total changes only on a successful download.
        if (o.success) entryCounts_[board] = o.total;
        return ScoresDownloaded{o.success, board, o.total, std::move(o.entries)};
      },
      [board](Result) {
        return ScoresDownloaded{false, board, 0, {}};
      });
}

// 0 until a download of the board has succeeded.
int32_t SimPlatform::entryCount(BoardHandle board) const {
  auto it = entryCounts_.find(board);
  return it == entryCounts_.end() ? 0 : it->second;
}

CallHandle SimPlatform::attachUgc(BoardHandle board, UgcHandle ugc, CallResult<UgcAttached>& result) {
  if (board == 0) return 0;
  return call<UgcAttached>(
      "attachUgc", kBoardBoundSeconds, result,
      [this, board, ugc] {
        return UgcAttached{lobby::AttachUgc(world_.store_, board, id_, ugc, &world_.boards_), board, ugc};
      },
      [board, ugc](Result r) {
        return UgcAttached{r, board, ugc};
      });
}

// Stats -----------------------------------------------------------------------------------------

bool SimPlatform::requestCurrent() {
  if (!usable()) return false;
  request(
      "stats " + Hex(id_), kBoardBoundSeconds,
      [this](bool deliver) {
        if (!deliver) return;
        stats_ = lobby::LoadStats(world_.store_, id_);
        statsReceived_ = true;
        world_.log("statsReceived " + Hex(id_));
        dispatcher().post(Queue::Client, StatsReceived{lobby::kAppId, Result::Ok});
      },
      [this](Result r) {
        dispatcher().post(Queue::Client, StatsReceived{lobby::kAppId, r});
      });
  return true;
}

bool SimPlatform::getStat(std::string_view name, int32_t& value) const {
  const lobby::StatKind kind = lobby::KindOfStat(name);
  // Only after stats arrived, and only for the BitSet and Counter kinds; it relies on the loaded
  // stats holding every such name.
  if (!statsReceived_ || (kind != lobby::StatKind::BitSet && kind != lobby::StatKind::Counter)) return false;
  value = stats_.find(name)->second;
  return true;
}

// Changes the local copy only; store sends it.
bool SimPlatform::setStat(std::string_view name, int32_t value) {
  const lobby::StatKind kind = lobby::KindOfStat(name);
  if (!statsReceived_ || (kind != lobby::StatKind::BitSet && kind != lobby::StatKind::Counter)) return false;
  stats_.find(name)->second = value;
  return true;
}

bool SimPlatform::getAchievement(std::string_view name, bool& achieved) const {
  if (!statsReceived_ || lobby::KindOfStat(name) != lobby::StatKind::Achievement) return false;
  achieved = stats_.find(name)->second != 0;
  return true;
}

bool SimPlatform::setAchievement(std::string_view name) {
  if (!statsReceived_ || lobby::KindOfStat(name) != lobby::StatKind::Achievement) return false;
  // Achievements can only be set, never cleared here.
  stats_.find(name)->second = 1;
  return true;
}

// The stats are copied when the call is made, so later changes are not sent. The store runs even
// when the answer is dropped, but not on a forced failure.
bool SimPlatform::store() {
  if (!usable() || !statsReceived_) return false;
  const bool allowed = allow(lobby::UserRateLimits::StatsStore);
  request(
      "storeStats " + Hex(id_), kBoardBoundSeconds,
      [this, values = stats_, allowed](bool deliver) {
        const Result r = allowed ? lobby::StoreStats(world_.store_, id_, values) : Result::RateLimited;
        world_.log("statsStored " + Hex(id_) + " " + std::to_string(static_cast<int>(r)));
        if (deliver) dispatcher().post(Queue::Client, StatsStored{lobby::kAppId, r});
      },
      [this](Result r) {
        dispatcher().post(Queue::Client, StatsStored{lobby::kAppId, r});
      });
  return true;
}

// Cloud -----------------------------------------------------------------------------------------

bool SimPlatform::write(std::string_view name, std::span<const uint8_t> bytes) {
  // Each file call needs cloud enabled for the account and passes the file-call rate limit; writes
  // are checked against quota_.
  if (!cloudEnabledForAccount() || !allow(lobby::UserRateLimits::FileCall)) return false;
  return lobby::WriteFile(world_.store_, id_, name, bytes, quota_);
}

int32_t SimPlatform::read(std::string_view name, std::span<uint8_t> buffer) {
  if (!cloudEnabledForAccount() || !allow(lobby::UserRateLimits::FileCall)) return 0;
  return lobby::ReadFile(world_.store_, id_, name, buffer);
}

bool SimPlatform::remove(std::string_view name) {
  if (!cloudEnabledForAccount() || !allow(lobby::UserRateLimits::FileCall)) return false;
  return lobby::RemoveFile(world_.store_, id_, name);
}

// Unlike write, read and remove, this does not charge the rate limit.
bool SimPlatform::exists(std::string_view name) {
  return cloudEnabledForAccount() && world_.store_.file(id_, name).has_value();
}

// -1 when cloud is off; 0 both for a missing file and an empty one.
int32_t SimPlatform::size(std::string_view name) {
  if (!cloudEnabledForAccount()) return -1;
  std::optional<std::vector<uint8_t>> f = world_.store_.file(id_, name);
  return f ? static_cast<int32_t>(f->size()) : 0;
}

bool SimPlatform::quota(uint64_t& total, uint64_t& available) {
  total = available = 0;
  if (!cloudEnabledForAccount()) return false;
  total = quota_;
  const uint64_t used = world_.store_.bytesUsed(id_);
  // Clamped at 0 when usage has reached or passed the quota.
  available = used >= total ? 0 : total - used;
  return true;
}

CallHandle SimPlatform::share(std::string_view name, CallResult<FileShared>& result) {
  if (!cloudEnabledForAccount()) return 0;
  return call<FileShared>(
      "share", kShareBoundSeconds, result,
      [this, file = std::string(name)] {
        lobby::ShareOutcome o =
            lobby::ShareFile(world_.store_, id_, file, [this] { return world_.nextIdLow(); });
        return FileShared{o.result, o.handle};
      },
      [](Result r) {
        return FileShared{r, 0};
      });
}

CallHandle SimPlatform::download(UgcHandle ugc, int32_t /*priority*/, CallResult<UgcDownloaded>& result) {
  // Handles 0 and all-ones are refused with nothing bound; the priority is ignored.
  if (ugc == 0 || ugc == ~UgcHandle{0}) return 0;
  const bool allowed = usable() && allow(lobby::UserRateLimits::Download);
  return call<UgcDownloaded>(
      "ugcDownload", kShareBoundSeconds, result,
      [this, ugc, allowed] {
        if (!allowed) return UgcDownloaded{Result::RateLimited, ugc, 0, 0, {}};
        std::optional<lobby::StoredShare> s = world_.store_.shareByHandle(ugc);
        if (!s) return UgcDownloaded{Result::NotFound, ugc, 0, 0, {}};
        const int32_t size = static_cast<int32_t>(s->content.size());
        {
          std::lock_guard<std::mutex> guard(sharedMutex_);
          // The content stays here for readShared until it is read with closeAfter.
          downloaded_[ugc] = std::move(s->content);
        }
        if (SimPlatform* owner = world_.user(s->owner)) names_[s->owner] = owner->name_;
        return UgcDownloaded{Result::Ok, ugc, size, s->owner, s->name};
      },
      [ugc](Result r) {
        return UgcDownloaded{r, ugc, 0, 0, {}};
      });
}

// 0 for content not downloaded; closing after a read frees it, so any further read returns 0.
int32_t SimPlatform::readShared(UgcHandle ugc, std::span<uint8_t> buffer, uint32_t offset, bool closeAfter) {
  std::lock_guard<std::mutex> guard(sharedMutex_);
  auto it = downloaded_.find(ugc);
  if (it == downloaded_.end()) return 0;
  const int32_t n = lobby::ReadSharedBytes(it->second, buffer, offset);
  if (closeAfter) downloaded_.erase(it);
  return n;
}

// Overlay ---------------------------------------------------------------------------------------

CallHandle SimPlatform::call(Friends::Call what, UserId user, CallResult<FriendCallDone>& result) {
  // The relation change happens when the answer runs; a failed call reports UnknownUser along with
  // the failure result.
  return this->template call<FriendCallDone>(
      "friend", kLobbyBoundSeconds, result,
      [this, what, user] {
        return FriendCallDone{Result::Ok, user, world_.friendCall(id_, what, user)};
      },
      [user](Result r) {
        return FriendCallDone{r, user, FriendResult::UnknownUser};
      });
}

std::vector<FriendInfo> SimPlatform::list() const { return world_.friendListOf(id_); }

// The lobby shown here is the one chooseInvitee later invites to.
void SimPlatform::showInviteOverlay(LobbyId lobby) {
  inviteLobby_ = lobby;
  world_.log("inviteOverlay " + Hex(id_) + " " + Hex(lobby));
  dispatcher().post(Queue::Client, PanelRequested{PanelRequested::Kind::Invite, lobby, 0});
}

void SimPlatform::showStatsOverlay(UserId user) {
  world_.log("statsOverlay " + Hex(id_) + " " + Hex(user));
  dispatcher().post(Queue::Client, PanelRequested{PanelRequested::Kind::Player, 0, user});
}

bool SimPlatform::invited(LobbyId lobby, UserId user) const {
  // Forgotten when the lobby is left and answered no more once it closed, as by the service's client.
  const lobby::LobbyRecord* r = world_.lobbies_.find(lobby);
  // A lobby no longer known counts as not invited.
  return r != nullptr && !r->closed && invited_.count({lobby, user}) != 0;
}

// Sent is false whenever chooseInvitee refuses, which it judges when the answer runs.
CallHandle SimPlatform::invite(UserId to, CallResult<InviteSent>& result) {
  return this->template call<InviteSent>(
      "invite", kLobbyBoundSeconds, result,
      [this, to] {
        return InviteSent{Result::Ok, to, world_.chooseInvitee(*this, to)};
      },
      [to](Result r) {
        return InviteSent{r, to, false};
      });
}

}  // namespace vt::online::sim
