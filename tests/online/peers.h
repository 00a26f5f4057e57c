// Several members of one room in one test process: each member is an online context over a user
// of a test world (simulated or the real service), built by the game's own InitOnlineSystem and
// wired as the game wires it. A frame makes each context current in member order and runs task
// list A, the member's scene stub, task list B, the achievement flush and the platform's two
// drains; then the world moves on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/lib_debug.h"
#include "app/online_wiring.h"
#include "online/net_ctrl.h"
#include "online/net_records.h"
#include "online/online_client.h"
#include "online/online_objects.h"
#include "online/task_thread.h"
#include "platform/online/online_context.h"
#include "platform/online/world.h"
#include "scene/online_mode_manager.h"

namespace online_peers {

using vt::online::OnlineContext;
using vt::online::Platform;
using vt::online::test::World;

class Peers {
 public:
  explicit Peers(World& world) : world_(world) {
    vt::SetDebugQuiet(true);  // start-up and loss lines of six contexts are not the test's output
    manager_.active = true;   // the control update runs only while the online mode is on
    InstallOnlineWiring();
    // The members' scenes run under a scripted manager in place of the game's.
    SetOnlineModeManager(&manager_);
    // The world drains its users' queues again in its frame; a member's callbacks run in its own
    // context there too, a user that is no member's in none.
    world_.beforeDrain = [this](Platform& p) {
      OnlineContext* context = nullptr;
      for (Member& m : members_)
        if (m.platform == &p) context = m.context.get();
      vt::online::SetCurrentContext(context);
    };
    // Callbacks the simulated world delivers may wake a worker: it settles before the world moves.
    if (auto* sim = dynamic_cast<vt::online::test::SimBackend*>(&world_)) {
      sim->beforeWorldStep = [this] { settleAll(); };
      // A body runs to its first wait before the frame goes on: its platform calls come in one
      // order with the logic thread's.
      QZSTEAM_CAsyncTaskThread::afterEnqueue = [](QZSTEAM_CAsyncTaskThread& worker) {
        EXPECT_TRUE(worker.WaitUntilSettled(std::chrono::seconds(20)));
      };
    }
  }
  ~Peers() {
    world_.beforeDrain = nullptr;
    QZSTEAM_CAsyncTaskThread::afterEnqueue = nullptr;
    for (auto& m : members_) {
      vt::online::SetCurrentContext(m.context.get());
      DeleteOnlineSystem();
      m.context.reset();
    }
    vt::online::SetCurrentContext(nullptr);
    SetOnlineModeManager(nullptr);
    vt::SetDebugQuiet(false);
  }
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  // A member over a new user of the world; its index.
  int add(const vt::online::test::UserOptions& options) {
    Platform& platform = world_.addUser(options);
    members_.push_back({&platform, std::make_unique<OnlineContext>(platform)});
    enter(static_cast<int>(members_.size()) - 1);
    InitOnlineSystem();
    return static_cast<int>(members_.size()) - 1;
  }
  int size() const { return static_cast<int>(members_.size()); }
  Platform& platform(int i) { return *members_[static_cast<size_t>(i)].platform; }
  vt::online::UserId id(int i) { return platform(i).identity().selfId(); }
  // Makes the member's context current (what its accessors answer from).
  void enter(int i) { vt::online::SetCurrentContext(members_[static_cast<size_t>(i)].context.get()); }

  // One frame of every member, then the world's. Each member's worker first settles (it can go on
  // no further without the logic thread), so that the frames its transfers take do not depend on
  // thread timing.
  void frame(const std::function<void(int member)>& scene = {}) {
    for (int i = 0; i < size(); ++i) {
      if (members_[static_cast<size_t>(i)].held) continue;
      enter(i);
      if (OnlineObjects* o = GetOnlineObjects(); o != nullptr && o->taskThreadManager != nullptr) {
        EXPECT_TRUE(o->taskThreadManager->worker().WaitUntilSettled(std::chrono::seconds(20)));
      }
      RunOnlineTaskList(0);
      if (scene) scene(i);
      RunOnlineTaskList(1);
      FlushAchievements();
      platform(i).runCallbacks();
      platform(i).runVerifierCallbacks();
    }
    settleAll();
    vt::online::SetCurrentContext(nullptr);
    world_.step();
    vt::online::SetCurrentContext(nullptr);
    ++frame_;
  }
  int frameNumber() const { return frame_; }
  // A held member runs no frame, as a game that stands still (a slow frame, a stopped process):
  // what reaches it waits on its platform until it runs again. The world goes on.
  void hold(int i, bool held) { members_[static_cast<size_t>(i)].held = held; }
  // Every member's worker settles.
  void settleAll() {
    for (int i = 0; i < size(); ++i) {
      enter(i);
      EXPECT_TRUE(SettleContextWorker(std::chrono::seconds(20)));
    }
    vt::online::SetCurrentContext(nullptr);
  }

  // The room fixture until members join through the session server: member 0 hosts and fights
  // on side 0, member 1 on side 1, every other member is a connected guest without a seat (or,
  // when the host passed its seat, members 1 and 2 fight); each member's session names itself
  // as the local member.
  void seatRoom(bool hostFights = true) {
    const int side0 = hostFights ? 0 : 1;
    for (int self = 0; self < size(); ++self) {
      enter(self);
      NetSession& s = GetNetCtrl()->session;
      s.Reset();
      s.phase = kNetPhaseConnected;
      for (int i = 0; i < size() && i < kNetMaxPeers; ++i) {
        NetPeer& p = s.peers[i];
        p.state = 2;
        p.pub.userId = id(i);
        p.address = {id(i), kNetChannel, 0};
        p.status.flags = static_cast<uint16_t>(i == 0 ? 0x2 : 0x4);
        if (i == side0) p.status.flags |= 0x10;
        if (i == side0 + 1) p.status.flags |= 0x10 | 0x1;
      }
      s.word.memberCount = static_cast<uint8_t>(size());
      s.local = &s.peers[self];
      s.host = &s.peers[0];
      if (size() > side0) s.battler[0] = &s.peers[side0];
      if (size() > side0 + 1) s.battler[1] = &s.peers[side0 + 1];
    }
    vt::online::SetCurrentContext(nullptr);
  }

 private:
  struct Member {
    Platform* platform;
    std::unique_ptr<OnlineContext> context;
    bool held = false;
  };
  World& world_;
  ScriptedOnlineModeManager manager_;
  std::vector<Member> members_;
  int frame_ = 0;
};

// Every relayed packet between two members of a simulated world passes `params` (latency, loss).
inline void SetEveryLink(vt::online::test::SimBackend& world, Peers& peers,
                         const vt::lobby::LinkParams& params) {
  for (int a = 0; a < peers.size(); ++a)
    for (int b = 0; b < peers.size(); ++b)
      if (a != b)
        world.sim()
            .link(static_cast<vt::online::sim::SimPlatform&>(peers.platform(a)),
                  static_cast<vt::online::sim::SimPlatform&>(peers.platform(b)))
            .set(params);
}

}  // namespace online_peers
