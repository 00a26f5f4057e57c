// Fuzz target: packets from a room member and from a stranger into a real room made through the
// session server: a host, a guest (both seated) and a guest whose join request waits for an
// answer (join state 2). One room stands in the room (step 1), the others were walked by the
// scene stubs to character select (2), battle preparation (4) and the battle (7), and their stubs
// keep running; in the battle the input exchange steps every frame and no battler may run a
// battle frame without its opponent's input. Packets are raw bytes, or messages of types 14 to 53
// whose header the target writes. After every frame each member's table holds together: at most
// six members, as many as there are connected records, each with its own non-zero user id, one
// host at most, one battler per side at most, the local member the local user, and every step one
// the room uses.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "../tests/online/match_walk.h"
#include "app/lib_debug.h"
#include "app/online_wiring.h"
#include "online/input_exchange.h"
#include "online/net_ctrl.h"
#include "online/online_client.h"
#include "online/session_server.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/online_mode_manager.h"

namespace {

using vt::online::OnlineContext;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;

constexpr int kHost = 0, kGuest = 1, kJoiner = 2, kStranger = 3;
constexpr int kContexts = 3;  // the host's, the guest's and the joiner's online layer

constexpr int kSteps[] = {1, 2, 4, 7};

struct Fixture {
  SimWorld world{{.seed = 1, .controlLatencyFrames = 0, .eventLog = false}};
  SimPlatform* users[4] = {};
  std::unique_ptr<OnlineContext> contexts[kContexts];
  ScriptedOnlineModeManager manager;
  match_walk::MatchWalk walk;

  explicit Fixture(int goal) {
    const char* names[4] = {"Host", "Guest", "Joiner", "Stranger"};
    for (int i = 0; i < 4; ++i) users[i] = &world.addUser({.name = names[i], .country = "JP"});
    manager.active = true;
    InstallOnlineWiring();
    // The members run under a scripted manager in place of the game's.
    SetOnlineModeManager(&manager);
    for (int c = 0; c < kContexts; ++c) {
      contexts[c] = std::make_unique<OnlineContext>(*users[c]);
      Enter(c);
      InitOnlineSystem();
      Server().OrderGetUserInfoEx();
    }
    Frames(3);
    Enter(kHost);
    GAME_RoomParams& p = Server().roomParams;
    std::strncpy(p.name, "FUZZ", sizeof p.name - 1);
    p.roomFlags = 0x2 | 0x2000;
    p.gameVersion = 256;
    p.maxMembers = 6;
    p.privateSlots = 1;
    p.rounds = 2;
    p.roundTime = 2;
    Server().OrderCreateSessionEx();
    Frames(5);
    Join(kGuest);
    for (int f = 0; f < 300 && JoinState(kGuest) != kJoinJoined; ++f) Frames(1);
    vt::online::SetCurrentContext(nullptr);
    // The joiner's link to the host is cut: its request waits in join state 2.
    world.link(*users[kHost], *users[kJoiner]).set({.loss = 1.0});
    world.link(*users[kJoiner], *users[kHost]).set({.loss = 1.0});
    walk.goal = goal;
    for (int f = 0; f < 1500 && !(AtStep(kHost, goal) && AtStep(kGuest, goal)); ++f) Frames(1);
    if (!AtStep(kHost, goal) || !AtStep(kGuest, goal)) std::abort();  // the walk itself failed
  }

  // Whether the room still stands as it was made: the host and the guest at the walk's step, each
  // seeing the two of them. An input that a member's forged leave, close or step broke leaves a
  // room that every later input would find changed.
  bool Intact() {
    for (int c : {kHost, kGuest})
      if (!AtStep(c, walk.goal) || GetNetCtrl()->session.word.memberCount != 2) return false;
    return true;
  }

  bool AtStep(int c, int step) {
    Enter(c);
    const NetPeer* me = GetNetCtrl()->session.local;
    return me != nullptr && me->status.step == step;
  }

  ~Fixture() {
    SetOnlineModeManager(nullptr);
    for (int c = 0; c < kContexts; ++c) {
      Enter(c);
      DeleteOnlineSystem();
      contexts[c].reset();
    }
    vt::online::SetCurrentContext(nullptr);
  }

  void Enter(int c) { vt::online::SetCurrentContext(contexts[c].get()); }
  static GAMESTEAM_CNetworkServer& Server() {
    return static_cast<GAMESTEAM_CNetworkServer&>(*GetContextNetworkServer());
  }
  uint8_t JoinState(int c) {
    Enter(c);
    return Server().JoinState();
  }

  void Join(int c) {
    Enter(c);
    GAMESTEAM_CNetworkServer& s = Server();
    if (s.JoinState() != kJoinNone) return;
    s.searchRequest = GAME_SearchRequest{};
    s.searchRequest.gameVersion = 256;
    s.searchRequest.rounds = 2;
    s.searchRequest.roundTime = 2;
    s.searchRequest.matchType = 1;
    if (s.OrderSearchSession(s.searchRequest) != 0) return;
    for (int f = 0; f < 10 && s.SearchState() != 0; ++f) {
      Frames(1);
      Enter(c);
    }
    if (s.validResults <= 0) return;
    s.ClearConnectParams();
    s.connect.joinerId = users[c]->identity().selfId();
    std::strncpy(s.connect.joinerName, c == kGuest ? "Guest" : "Joiner", 31);
    s.connect.protocolVersion = 256;
    if (s.OrderConnectSession(s.connect) == 0) GetNetCtrl()->session.phase = kNetPhaseOrdered;
  }

  // The invariants of every member's table.
  void Check() {
    for (int c = 0; c < kContexts; ++c) {
      Enter(c);
      const NetSession& s = GetNetCtrl()->session;
      int connected = 0, hosts = 0, battlers[2] = {0, 0};
      std::set<uint64_t> ids;
      for (const NetPeer& p : s.peers) {
        if (!p.IsConnected()) continue;
        ++connected;
        if (p.pub.userId == 0 || !ids.insert(p.pub.userId).second) std::abort();
        if (p.pub.name[31] != 0) std::abort();
        hosts += (p.status.flags & kNetPeerHost) != 0;
        if ((p.status.flags & kNetPeerBattler) != 0) ++battlers[p.status.flags & 1];
      }
      if (connected > kNetMaxPeers || s.word.memberCount > kNetMaxPeers) std::abort();
      if (hosts > 1 || battlers[0] > 1 || battlers[1] > 1) std::abort();
      if (s.local != nullptr &&
          (!s.local->IsConnected() || s.local->pub.userId != users[c]->identity().selfId()))
        std::abort();
      if (s.local != nullptr && s.word.memberCount != connected) std::abort();
      for (const NetPeer& p : s.peers)
        if (p.status.step == 5 || p.status.step > 9 || p.stepRequest == 1 || p.stepRequest == 5 ||
            p.stepRequest > 9)
          std::abort();
    }
  }

  // One battle frame of the exchange; a battler never runs a frame whose opponent input it lacks.
  static void StepBattle() {
    NetCtrl* ctrl = GetNetCtrl();
    if (ctrl->session.local == nullptr) return;
    NetInputRecord out[kNetSides];
    const uint32_t frame = ctrl->battle.battleFrame;
    const int side = ctrl->session.local->GetSide();
    if (StepInputExchange(frame * 7u, frame, out) != 0 && side >= 0 &&
        frame >= ctrl->battle.receivedCount[1 - side])
      std::abort();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < kContexts; ++c) {
        Enter(c);
        RunOnlineTaskList(0);
        walk.Scene(c);
        if (c != kJoiner && AtStep(c, 7)) StepBattle();
        RunOnlineTaskList(1);
        FlushAchievements();
        contexts[c]->platform().runCallbacks();
        contexts[c]->platform().runVerifierCallbacks();
      }
      vt::online::SetCurrentContext(nullptr);
      world.step();
      Check();
    }
  }
};

}  // namespace

// libFuzzer looks for a leak after an input that ends with more blocks allocated than it began
// with, by running it again and then searching the whole heap. Here a room lives on from one input
// to the next, and a packet still waiting in a member's inbox at an input's end is no leak, yet
// about one input in ten was run again and one in seventy had the heap searched; a search goes
// through the four rooms' input histories (70 MB) and cost as much as a hundred inputs. libFuzzer gives that
// search up by itself after its thousandth; this target starts without it. A leak still shows in the search
// at the run's end and in the corpus replay under the address sanitizer. A -detect_leaks given on the command
// line comes later and wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char noLeakSearch[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), noLeakSearch);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

// Input: the room (byte 0: room, character select, battle preparation, battle), then records of
// [selector][length u16][bytes]. The selector names the sender (bit 0: the guest or the
// stranger), the receiver (bits 1-2: host, guest, joiner), the frames that run after the packet
// (bits 3-4) and, with bit 5, that the bytes are a message of type 14 + (first byte % 40) whose
// header and packet prefix the target writes around the rest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct Room {
    std::unique_ptr<Fixture> fixture;
    int inputs = 0;  // since it was made
  };
  static Room rooms[std::size(kSteps)];
  if (size == 0) return 0;
  Room& room = rooms[data[0] % std::size(kSteps)];
  const int step = kSteps[data[0] % std::size(kSteps)];
  ++data;
  --size;
  // Making a room costs as much as some twenty inputs (three online layers start, then the walk),
  // so a room is kept from one input to the next. One that the inputs broke (a member's forged
  // leave, close or step report takes the guest out of the step: a battle room loses its guest
  // in about a third of its inputs) is made again, but no sooner than kBrokenRoomInputs inputs
  // after it was made; every room is made again after kRoomInputs inputs, for the changes the
  // check does not see.
  constexpr int kBrokenRoomInputs = 40, kRoomInputs = 500;
  if (room.fixture == nullptr || room.inputs >= kRoomInputs ||
      (room.inputs >= kBrokenRoomInputs && !room.fixture->Intact())) {
    vt::SetDebugQuiet(true);
    room.fixture.reset();
    room.fixture = std::make_unique<Fixture>(step);
    room.inputs = 0;
  }
  ++room.inputs;
  Fixture& f = *room.fixture;
  f.Join(kJoiner);  // a join that timed out or was refused is asked again
  size_t at = 0;
  int frames = 0;
  while (at + 3 <= size && frames < 16) {
    const uint8_t selector = data[at];
    size_t length = static_cast<size_t>(data[at + 1] | data[at + 2] << 8) % 1300;
    at += 3;
    if (length > size - at) length = size - at;
    const int from = (selector & 1) != 0 ? kStranger : kGuest;
    int to = ((selector >> 1) & 3) % 3;
    if (to == from) to = kHost;
    if ((selector & 0x20) != 0 && length >= 1) {
      // A packet: the u16 length, the header (u16 size, u16 type), the payload.
      const size_t payload = std::min<size_t>(length - 1, 1100);
      const auto bytes = static_cast<uint16_t>(payload + 4);
      const auto type = static_cast<uint16_t>(14 + data[at] % 40);
      std::vector<uint8_t> packet = {static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8),
                                     static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8),
                                     static_cast<uint8_t>(type),  static_cast<uint8_t>(type >> 8)};
      packet.insert(packet.end(), data + at + 1, data + at + 1 + payload);
      f.world.injectForged(f.users[from]->identity().selfId(), f.users[to]->identity().selfId(), packet);
    } else {
      f.world.injectForged(f.users[from]->identity().selfId(), f.users[to]->identity().selfId(),
                           std::span<const uint8_t>(data + at, length));
    }
    at += length;
    const int n = (selector >> 3) & 3;
    f.Frames(n);
    frames += n;
  }
  f.Frames(2);
  return 0;
}
