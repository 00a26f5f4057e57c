// Fuzz target: packets from several senders (the host, a battler, a seatless member, a stranger)
// into a host's and a guest's online context of a room, then frames of the online layer as the
// game runs them. A handler slot never sees a record that fails its decoder or its sender rule.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "app/lib_debug.h"
#include "app/online_wiring.h"
#include "online/net_authority.h"
#include "online/net_ctrl.h"
#include "online/net_messages.h"
#include "online/online_client.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/online_mode_manager.h"

namespace {

using vt::online::OnlineContext;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;

constexpr int kUsers = 4;     // 0 host, 1 side-1 battler, 2 seatless member, 3 stranger
constexpr int kContexts = 2;  // the host's and the battler's online layer

struct Fixture {
  SimWorld world{{.seed = 1, .controlLatencyFrames = 0, .eventLog = false}};
  SimPlatform* users[kUsers] = {};
  std::unique_ptr<OnlineContext> contexts[kContexts];
  ScriptedOnlineModeManager manager;

  Fixture() {
    const char* names[kUsers] = {"Host", "Rival", "Watch", "Stranger"};
    for (int i = 0; i < kUsers; ++i) users[i] = &world.addUser({.name = names[i], .country = ""});
    manager.active = true;
    InstallOnlineWiring();
    // The members run under a scripted manager in place of the game's.
    SetOnlineModeManager(&manager);
    for (int c = 0; c < kContexts; ++c) {
      contexts[c] = std::make_unique<OnlineContext>(*users[c]);
      vt::online::SetCurrentContext(contexts[c].get());
      InitOnlineSystem();
      for (uint16_t t = 1; t <= kNetMsgLastType; ++t) {
        GetNetCtrl()->dispatcher.SetHandler(t,
                                            [](const NetMessage& m, const NetMsgSender& s) { Check(m, s); });
      }
    }
  }

  ~Fixture() {
    SetOnlineModeManager(nullptr);
    for (auto& context : contexts) {
      vt::online::SetCurrentContext(context.get());
      DeleteOnlineSystem();
      context.reset();
    }
    vt::online::SetCurrentContext(nullptr);
  }

  // The room as every context sees it, each naming itself the local member.
  void Seat() {
    for (int c = 0; c < kContexts; ++c) {
      vt::online::SetCurrentContext(contexts[c].get());
      NetSession& s = GetNetCtrl()->session;
      s.Reset();
      s.phase = kNetPhaseConnected;
      for (int i = 0; i < 3; ++i) {
        NetPeer& p = s.peers[i];
        p.state = 2;
        p.pub.userId = users[i]->identity().selfId();
        if (i != c) p.address = {users[i]->identity().selfId(), kNetChannel, 0};
        p.status.flags = static_cast<uint16_t>(i == 0 ? 0x12 : i == 1 ? 0x15 : 0x4);
      }
      s.local = &s.peers[c];
      s.host = &s.peers[0];
      s.battler[0] = &s.peers[0];
      s.battler[1] = &s.peers[1];
    }
  }

  // What reached a slot must decode again from its own bytes and pass the sender rule against
  // the room as it stands.
  static void Check(const NetMessage& m, const NetMsgSender& sender) {
    std::vector<uint8_t> bytes(kNetMsgMaxBytes);
    bytes.resize(BuildNetMessage(m, bytes));
    NetMessage again;
    if (bytes.empty() || DecodeNetMessage(bytes, again) != NetMsgVerdict::kAccepted || again.type != m.type)
      std::abort();
    if (CheckNetAuthority(ViewOfSession(GetNetCtrl()->session), sender, m) != NetMsgVerdict::kAccepted)
      std::abort();
  }

  void Frame() {
    for (int c = 0; c < kContexts; ++c) {
      vt::online::SetCurrentContext(contexts[c].get());
      RunOnlineTaskList(0);
      RunOnlineTaskList(1);
      FlushAchievements();
      contexts[c]->platform().runCallbacks();
    }
    vt::online::SetCurrentContext(nullptr);
    world.step();
  }
};

}  // namespace

// Input: records of [selector][length u16][bytes]. The selector names the sender (bits 0-1), the
// receiving context (bit 2) and whether frames run after the packet (bits 3-4: 0 to 3 frames).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One world and two contexts serve many inputs; the world's event log grows with every
  // delivery, so they are made afresh now and then.
  static std::unique_ptr<Fixture> fixture;
  static int inputs = 0;
  if (fixture == nullptr || ++inputs % 2000 == 0) {
    vt::SetDebugQuiet(true);  // the start-up and loss lines are not findings
    fixture.reset();
    fixture = std::make_unique<Fixture>();
  }
  Fixture& f = *fixture;
  f.Seat();
  size_t at = 0;
  int frames = 0;
  while (at + 3 <= size && frames < 16) {
    const uint8_t selector = data[at];
    size_t length = static_cast<size_t>(data[at + 1] | data[at + 2] << 8) % 1300;
    at += 3;
    if (length > size - at) length = size - at;
    const int from = selector & 3, to = (selector >> 2) & 1;
    f.world.injectForged(f.users[from]->identity().selfId(), f.users[to]->identity().selfId(),
                         std::span<const uint8_t>(data + at, length));
    at += length;
    for (int i = 0; i < ((selector >> 3) & 3); ++i, ++frames) f.Frame();
  }
  f.Frame();
  f.Frame();
  return 0;
}
