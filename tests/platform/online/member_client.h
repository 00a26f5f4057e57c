// Clients of the lobby service that speak the room's peer messages themselves, so that a test
// can do what no game does: the messages framed as the networker sends them, a join request in
// the sender's own name, and a room member played by the test. That member finds the one room
// listed, enters the room's lobby on the service, asks the host for a seat in its own name, shows
// the host its own valid ticket once admitted and talks to the host (PeerStatus) as a member does;
// then it follows the room's steps badly in one of a few ways (`Conduct`). What the host sent it
// is kept by message type, and what came after it was dropped on its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "game_processes.h"
#include "online/net_messages.h"
#include "online/room_membership.h"
#include "online/server_messages.h"

namespace vt::online::member_client {

using namespace vt::online::game_processes;

// A message framed as the networker sends it: the u16 length, then the message.
inline std::vector<uint8_t> Framed(std::span<const uint8_t> message) {
  std::vector<uint8_t> bytes(2 + message.size());
  bytes[0] = static_cast<uint8_t>(message.size());
  bytes[1] = static_cast<uint8_t>(message.size() >> 8);
  std::copy(message.begin(), message.end(), bytes.begin() + 2);
  return bytes;
}
template <class Body>
std::vector<uint8_t> ServerPacket(uint16_t type, const Body& body) {
  std::vector<uint8_t> m(1100);
  m.resize(BuildNetServerMessage(type, body, m));
  return Framed(m);
}
inline std::vector<uint8_t> RoomPacket(uint16_t type, const NetMsgBody& body) {
  std::vector<uint8_t> m(kNetMsgMaxBytes);
  m.resize(BuildNetMessage(NetMessage{type, 0, body}, m));
  return Framed(m);
}
// The type of a framed message; 0 when the packet is too short to hold a header.
inline uint16_t PacketType(std::span<const uint8_t> packet) {
  return packet.size() >= 6 ? static_cast<uint16_t>(packet[4] | packet[5] << 8) : 0;
}

// A join request in the sender's own name: its user id as the joiner's and as its platform id.
inline NetMsgJoinRequest OwnJoinRequest(uint64_t self, const char* name, uint16_t flags = 0) {
  NetMsgJoinRequest join;
  join.userId = join.platformId = self;
  join.protocolVersion = kNetProtocolVersion;
  join.cardHandle = ~0ull;
  join.joinFlags = flags;
  std::snprintf(join.name, sizeof join.name, "%s", name);
  return join;
}

// Whether `self` is listed among the lobby's members as the client's mirror has them.
inline bool ListedInLobby(const vt::online::Lobbies& lobbies, vt::online::LobbyId lobby, uint64_t self) {
  for (int32_t i = 0; i < lobbies.memberCount(lobby); ++i)
    if (lobbies.memberByIndex(lobby, i) == self) return true;
  return false;
}

// How the member follows the room once it is in. Only the battler short of the barrier
// acknowledges a step.
enum class Conduct {
  kTalksNeverFollows,  // keeps talking (PeerStatus) the whole match
  kSilentAtSetup,      // says nothing more from the moment the select set-up reaches it
  kRejoinsAfterDrop,   // silent as above; once the host drops it, asks again with a fresh ticket every 3 s
                       // until it is taken back, and is silent again
  // Seated, it readies and follows the road to the battle's preparation (it acknowledges the setups
  // of steps 2 to 4 and decides its side's choices, and on side 0 the stage), keeps talking, and
  // never reports its count: short of the start barrier for good.
  kFightsShortOfBarrier,
  // A late watcher (it joined while a battle ran) that watches the battle as a game does: it asks for
  // the running exchange's tag (InputTagRequest) and then for its input (SpectatorInputRequest, which
  // puts it at step 7) every half second. It acknowledges the last battlers whenever the host asks,
  // as a game does; back in the room it passes the seat the rotation may have given it, and then:
  kWatcherAlternates,  // moves itself between the watchers' steps: BackToRoom (step 9), then the
                       // finished battle's input again (step 7), one every `period`, for ever
  kWatcherRejoins,     // the same, and once the host drops it, asks again at once (then every 3 s) and,
                       // taken back, does all of it again
  kWatcherStays,       // stays at step 7 until the host's player shows a preset message, then sends
                       // BackToRoom (step 9) and stays there
};

// What the member saw, as a copy taken at one moment.
struct MemberLog {
  bool enteredLobby = false;       // the service answered its lobby entry with success
  bool listedInLobby = false;      // and its own mirror of the lobby lists it
  bool admitted = false;           // the host accepted its join request (57)
  bool ticketHeld = false;         // the host's ticket check said yes (65)
  bool setupSeen = false;          // the select set-up (14) came
  bool dropped = false;            // the host told it it was out (13)
  int drops = 0;                   // the drops it was told of (a repeated notice counts once)
  int joinRequests = 0;            // join requests sent, all told
  int rejoins = 0;                 // join requests sent after the drop
  std::vector<uint16_t> refusals;  // the reasons of the refusals (56) after the drop, in order
  int acceptedAfterDrop = 0;       // acceptances (57) after the drop
  // Messages of the host by type: all, and those that came after the first refusal that followed
  // the drop (the host had taken the drop in by then).
  std::map<uint16_t, int> received;
  std::map<uint16_t, int> receivedAfterRefusal;
  // Room states that listed it as a late watcher (flag 0x40).
  int lateWatcherStates = 0;
  // A battler short of the start barrier: the setups it acknowledged (steps 2 to 4), and the room
  // states after the select set-up without the battle's start (the match given up).
  std::vector<uint16_t> acknowledged;
  int givenUpStates = 0;
  // A watcher's messages sent: input requests (48), BackToRoom (51), acknowledgements of the last
  // battlers (53), seats passed (9).
  int inputRequests = 0;
  int backToRoom = 0;
  int battlerAcks = 0;
  int seatPasses = 0;
};

class LobbyMember {
 public:
  // `period`: a kWatcherAlternates or kWatcherRejoins watcher's time between its step messages.
  LobbyMember(const LobbyService& service, const char* name, Conduct conduct,
              std::chrono::milliseconds period = std::chrono::milliseconds(500))
      : name_(name), conduct_(conduct), period_(period) {
    client_ = ProfileClient(service.address(), WriteTestProfile(name, (std::string(name) + ".txt").c_str()));
    if (client_ != nullptr) thread_ = std::thread([this] { Run(); });
  }
  ~LobbyMember() { Stop(); }
  LobbyMember(const LobbyMember&) = delete;
  LobbyMember& operator=(const LobbyMember&) = delete;

  bool loggedOn() const { return client_ != nullptr; }
  uint64_t userId() const { return self_; }
  MemberLog log() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return log_;
  }
  // Stops the client's thread; the log stays readable.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_ != nullptr) client_->shutdown();
    client_.reset();
  }

 private:
  using Steady = std::chrono::steady_clock;
  // A member's keep-alive every half second keeps it far inside the room's silence bound (300
  // frames); a join request is repeated as the game repeats it until the host answers.
  static constexpr auto kTalkEvery = std::chrono::milliseconds(500);
  static constexpr auto kAskEvery = std::chrono::milliseconds(200);
  static constexpr auto kRejoinEvery = std::chrono::seconds(3);

  void Run() {
    vt::online::Platform& p = *client_;
    self_ = p.identity().selfId();
    vt::online::LobbyId lobby = 0;
    uint64_t found = 0;
    vt::online::CallResult<vt::online::LobbyMatchList> search([&](const vt::online::LobbyMatchList& list) {
      for (const vt::lobby::LobbySnapshot& s : list.lobbies) lobby = s.lobby, found = s.owner;
    });
    bool entering = false;
    vt::online::CallResult<vt::online::LobbyEntered> entered([&](const vt::online::LobbyEntered& e) {
      if (e.response != vt::online::JoinResponse::Success) return;
      host_ = found;
      std::lock_guard<std::mutex> guard(mutex_);
      log_.enteredLobby = true;
    });
    auto nextSearch = Steady::now();
    while (!stop_) {
      p.runCallbacks();
      const auto now = Steady::now();
      if (lobby == 0 && !search.pending() && now >= nextSearch) {
        p.lobbies().search(vt::online::LobbyQuery{}, search);
        nextSearch = now + std::chrono::milliseconds(500);
      }
      if (lobby != 0 && !entering) entering = p.lobbies().join(lobby, entered) != 0;
      if (host_ != 0) {
        if (!listed_ && ListedInLobby(p.lobbies(), lobby, self_)) {
          listed_ = true;
          std::lock_guard<std::mutex> guard(mutex_);
          log_.listedInLobby = true;
        }
        Drain();
        Act(now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Sends what the conduct asks for at this moment.
  void Act(Steady::time_point now) {
    vt::online::Platform& p = *client_;
    const bool rejoins = conduct_ == Conduct::kRejoinsAfterDrop || conduct_ == Conduct::kWatcherRejoins;
    if (dropped_ && !retaken_) {
      if (!rejoins || now < nextRejoin_) return;
      nextRejoin_ = now + kRejoinEvery;
      AskForSeat(true);
      return;
    }
    if (dropped_ && conduct_ != Conduct::kWatcherRejoins) return;
    if (!admitted_) {
      if (now < nextAsk_) return;
      nextAsk_ = now + kAskEvery;
      AskForSeat(false);
      return;
    }
    if (silent_) return;
    if (Watches()) Watch(now);
    if (now < nextTalk_) return;
    nextTalk_ = now + kTalkEvery;
    p.peers().send(host_, RoomPacket(kNetMsgPeerStatus, NetMsgPeerStatus{}), 0);
    if (conduct_ == Conduct::kFightsShortOfBarrier) Fight();
  }

  // A battler's messages, every time it talks: its ready from its seat until the select set-up
  // comes, then its side's choices until the stage's set-up, and on side 0 the stage until the
  // battle's. The host takes each once; a repeat changes nothing.
  void Fight() {
    std::vector<std::vector<uint8_t>> out;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      const uint8_t side = static_cast<uint8_t>(side_);
      if (side_ < 0 || road_ >= 4) return;
      if (road_ == 0) out.push_back(RoomPacket(kNetMsgBattleReady, NetMsgSideValue{side, 0}));
      // The roster cell the select starts side 0's cursor on, its first type and colour.
      if (road_ == 2) {
        out.push_back(RoomPacket(kNetMsgSelectDecide, NetMsgSelectDecide{side, 12, 0, 0, 0, 0}));
        out.push_back(RoomPacket(kNetMsgColorDecide, NetMsgSideValue{side, 0}));
        out.push_back(RoomPacket(kNetMsgStyleDecide, NetMsgSideValue{side, static_cast<uint8_t>(1 + side)}));
      }
      if (road_ == 3 && side == 0) out.push_back(RoomPacket(kNetMsgStageDecide, NetMsgWordValue{1}));
    }
    for (const std::vector<uint8_t>& packet : out) client_->peers().send(host_, packet, 0);
  }

  // A battler's part of the host's messages (the mutex held): its seat from every table, and each
  // setup acknowledged as a game acknowledges it.
  void FollowRoad(uint16_t type, std::span<const uint8_t> message) {
    NetMessage m;
    if (DecodeNetMessage(message, m) != NetMsgVerdict::kAccepted) return;
    std::visit(
        [&](const auto& b) {
          if constexpr (requires { b.table; }) {
            for (int i = 0; i < kNetMaxPeers; ++i)
              if (b.table.pub[i].userId == self_) {
                const uint16_t flags = b.table.status[i].flags;
                side_ = (flags & kNetPeerBattler) != 0 ? (flags & kNetPeerSide1) : -1;
              }
            if (road_ >= 2 && (b.word.sessionFlags & kNetSessionBattleStarted) == 0) ++log_.givenUpStates;
          }
        },
        m.body);
    const uint16_t step = type == kNetMsgSetupSelect   ? 2
                          : type == kNetMsgSetupStage  ? 3
                          : type == kNetMsgSetupBattle ? 4
                                                       : 0;
    if (step == 0) return;
    road_ = std::max(road_, static_cast<int>(step));
    if (std::find(log_.acknowledged.begin(), log_.acknowledged.end(), step) == log_.acknowledged.end())
      log_.acknowledged.push_back(step);
    client_->peers().send(host_, RoomPacket(kNetMsgSetupAck, NetMsgWordValue{step}), 0);
  }

  bool Watches() const {
    return conduct_ == Conduct::kWatcherAlternates || conduct_ == Conduct::kWatcherRejoins ||
           conduct_ == Conduct::kWatcherStays;
  }

  // A watcher's own steps: the tag and the input while the battle runs, then its moves in the room.
  void Watch(Steady::time_point now) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!inRoom_) {
      if (now < nextWatch_) return;
      nextWatch_ = now + kTalkEvery;
      // The tag is asked again and again: a request of the running exchange needs that exchange's.
      SendToHost(RoomPacket(kNetMsgInputTagRequest, NetMsgEmpty{}));
      if (tagKnown_) RequestInput();
      return;
    }
    if (conduct_ == Conduct::kWatcherStays) {
      if (signalled_ && !leftSeven_) {
        leftSeven_ = true;
        SendBackToRoom();
      }
      return;
    }
    if (now < nextWatch_) return;
    nextWatch_ = now + period_;
    if (atSeven_)
      SendBackToRoom();
    else
      RequestInput();
    atSeven_ = !atSeven_;
  }
  void SendToHost(const std::vector<uint8_t>& packet) { client_->peers().send(host_, packet, 0); }
  void RequestInput() {
    NetMsgSpectatorInputRequest r;
    r.sessionTag = tag_;
    SendToHost(RoomPacket(kNetMsgSpectatorInputRequest, r));
    ++log_.inputRequests;
  }
  void SendBackToRoom() {
    SendToHost(RoomPacket(kNetMsgBackToRoom, NetMsgEmpty{}));
    ++log_.backToRoom;
  }

  void AskForSeat(bool afterDrop) {
    client_->peers().send(host_, ServerPacket(kNetMsgJoinRequest, OwnJoinRequest(self_, name_.c_str())), 0);
    std::lock_guard<std::mutex> guard(mutex_);
    ++log_.joinRequests;
    if (afterDrop) ++log_.rejoins;
  }

  // A fresh ticket, as a game makes one for each join: the one shown before is cancelled.
  void ShowTicket() {
    vt::online::Platform& p = *client_;
    if (ticket_ != 0) p.auth().cancelTicket(ticket_);
    NetMsgTicket ticket;
    const vt::online::TicketIssued issued = p.auth().getTicket(ticket.bytes);
    ticket_ = issued.handle;
    ticket.length = issued.length;
    p.peers().send(host_, ServerPacket(kNetMsgTicket, ticket), 0);
  }

  void Drain() {
    std::vector<uint8_t> buffer(1300);
    while (client_->peers().nextPacketSize(0) > 0) {
      const vt::online::PacketRead r = client_->peers().read(0, buffer);
      if (!r.ok || r.from != host_ || r.size < 6) continue;
      Take(std::span<const uint8_t>(buffer.data(), r.size));
    }
  }

  void Take(std::span<const uint8_t> packet) {
    const uint16_t type = PacketType(packet);
    const std::span<const uint8_t> message = packet.subspan(2);
    std::lock_guard<std::mutex> guard(mutex_);
    ++log_.received[type];
    if (conduct_ == Conduct::kFightsShortOfBarrier) FollowRoad(type, message);
    if (dropped_ && !log_.refusals.empty()) ++log_.receivedAfterRefusal[type];
    switch (type) {
      case kNetMsgJoinAccepted:
        // A member shows its ticket once; a dropped one shows a fresh one on every acceptance.
        if (dropped_) {
          ++log_.acceptedAfterDrop;
          retaken_ = true;
          ShowTicket();
        } else if (!admitted_) {
          admitted_ = log_.admitted = true;
          ShowTicket();
        }
        break;
      case kNetMsgJoinRefused: {
        NetServerMessage m;
        if (dropped_ && DecodeNetServerMessage(message, m) == NetMsgVerdict::kAccepted)
          log_.refusals.push_back(std::get<NetMsgJoinRefused>(m.body).reason);
        break;
      }
      case kNetMsgTicketVerdict: {
        NetServerMessage m;
        if (DecodeNetServerMessage(message, m) == NetMsgVerdict::kAccepted &&
            std::get<NetMsgTicketVerdict>(m.body).ok == 1)
          log_.ticketHeld = true;
        break;
      }
      case kNetMsgSetupSelect:
        log_.setupSeen = true;
        if (conduct_ == Conduct::kSilentAtSetup || conduct_ == Conduct::kRejoinsAfterDrop) silent_ = true;
        break;
      case kNetMsgInputTag: {
        NetMessage m;
        if (DecodeNetMessage(message, m) != NetMsgVerdict::kAccepted) break;
        tag_ = static_cast<uint8_t>(std::get<NetMsgInputTag>(m.body).sessionTag);
        tagKnown_ = true;
        break;
      }
      case kNetMsgSpectatorBattlerInfo: {
        // A watcher acknowledges the last battlers as soon as it is asked, as a game does.
        NetMessage m;
        if (!Watches() || DecodeNetMessage(message, m) != NetMsgVerdict::kAccepted) break;
        const auto& info = std::get<NetMsgSpectatorBattlerInfo>(m.body);
        NetMsgSpectatorBattlerAck ack;
        std::memcpy(ack.name, info.name, sizeof ack.name);
        std::memcpy(ack.nameExtra, info.nameExtra, sizeof ack.nameExtra);
        SendToHost(RoomPacket(kNetMsgSpectatorBattlerAck, ack));
        ++log_.battlerAcks;
        break;
      }
      case kNetMsgKick:
        // A kick repeated for one drop counts once.
        if (!dropped_ || retaken_) {
          nextRejoin_ = Steady::now();
          ++log_.drops;
        }
        dropped_ = log_.dropped = true;
        retaken_ = false;
        // Taken back, a watcher starts over: a new battle, its tag, a new wait in the room.
        inRoom_ = tagKnown_ = signalled_ = leftSeven_ = false;
        break;
      case kNetMsgRoomState: {
        NetMessage m;
        if (DecodeNetMessage(message, m) != NetMsgVerdict::kAccepted) break;
        const NetMsgMemberTable& table = std::get<NetMsgRoomState>(m.body).table;
        for (int i = 0; i < kNetMaxPeers; ++i)
          if (table.pub[i].userId == self_ && (table.status[i].flags & kNetPeerLateWatcher) != 0)
            ++log_.lateWatcherStates;
        if (!Watches()) break;
        // The host back in the room after the battle the watcher watched (at step 7, its input
        // asked with the battle's tag): the watcher's moves there begin, with one more request.
        for (int i = 0; i < kNetMaxPeers; ++i)
          if (!inRoom_ && tagKnown_ && (table.status[i].flags & kNetPeerHost) != 0 &&
              table.status[i].step == 1 &&
              (std::get<NetMsgRoomState>(m.body).word.sessionFlags & kNetSessionBattleStarted) == 0) {
            inRoom_ = true;
            atSeven_ = true;
            nextWatch_ = Steady::now() + period_;
            RequestInput();
          }
        if (!inRoom_) break;
        for (int i = 0; i < kNetMaxPeers; ++i) {
          const NetPeerStatus& status = table.status[i];
          // A watcher does not fight: a seat the rotation gave it goes to the next in the queue.
          if (table.pub[i].userId == self_ && (status.flags & kNetPeerBattler) != 0) {
            SendToHost(RoomPacket(kNetMsgPassSeat, NetMsgSideValue{static_cast<uint8_t>(status.flags & 1), 0}));
            ++log_.seatPasses;
          }
          // A watcher that stays at step 7 moves on when the host's player shows a preset message.
          if (conduct_ == Conduct::kWatcherStays && (status.flags & kNetPeerHost) != 0 &&
              status.presetMessage != 255)
            signalled_ = true;
        }
        break;
      }
      default:
        break;
    }
  }

  const std::string name_;
  const Conduct conduct_;
  const std::chrono::milliseconds period_;
  std::unique_ptr<vt::online::Platform> client_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // The thread's own state.
  std::atomic<uint64_t> self_{0};
  uint64_t host_ = 0;
  bool listed_ = false;
  bool admitted_ = false;
  bool silent_ = false;
  bool dropped_ = false;
  bool retaken_ = false;  // taken back after a drop, until the next
  int side_ = -1;         // a battler's side in the host's last table (-1 without a seat)
  int road_ = 0;          // the last setup step it took (0 in the room)
  // A watcher's state (under the mutex): the running exchange's tag, whether the host is back in the
  // room, where it stands, and whether the host's player told it to
  // move on.
  uint8_t tag_ = 0;
  bool tagKnown_ = false;
  bool inRoom_ = false;
  bool atSeven_ = false;
  bool signalled_ = false;
  bool leftSeven_ = false;
  Steady::time_point nextWatch_{};
  vt::online::TicketHandle ticket_ = 0;
  Steady::time_point nextAsk_{}, nextTalk_{}, nextRejoin_{};
  mutable std::mutex mutex_;
  MemberLog log_;
};

}  // namespace vt::online::member_client
