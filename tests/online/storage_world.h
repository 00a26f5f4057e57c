// Users of a simulated world, each with its own online context, moving files through user storage:
// the fixture of the storage and player-card tests. A frame lets each member's worker settle (so
// that the frames a transfer takes do not depend on thread timing), drains the member's callbacks
// and then steps the world.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "online/player_card.h"
#include "online/storage_transfer.h"
#include "online/task_thread.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"

namespace storage_world {

using vt::online::OnlineContext;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;

// A session server that knows the members' card handles and runs the battle-started order the
// way a player room does: once ordered it stays done.
class CardServer : public GAME_CNetworkServer {
 public:
  std::map<uint64_t, uint64_t> handles;  // user id -> shared card handle
  int battleStarted = -1;                // the poll's answer; -1 until ordered
  int orders = 0;

  void FillCardDescriptor(uint64_t& cardHandle, const NetPeerPublic& member) override {
    auto it = handles.find(member.userId);
    if (it != handles.end()) cardHandle = it->second;
  }
  int OrderSetBattleStarted() override {
    ++orders;
    battleStarted = 0;
    return 0;
  }
  int PollSetBattleStarted() override { return battleStarted; }
};

class StorageWorld {
 public:
  explicit StorageWorld(int controlLatencyFrames = 1)
      : world_({.seed = 11, .controlLatencyFrames = controlLatencyFrames}) {
    InstallOnlineSeams();
  }
  ~StorageWorld() {
    for (auto& m : members_) {
      vt::online::SetCurrentContext(m.context.get());
      m.context.reset();
    }
    vt::online::SetCurrentContext(nullptr);
  }

  int add(const std::string& name) {
    vt::online::sim::UserOptions options;
    options.name = name;
    SimPlatform& user = world_.addUser(options);
    members_.push_back({&user, std::make_unique<OnlineContext>(user), nullptr});
    const int i = static_cast<int>(members_.size()) - 1;
    enter(i);
    auto server = std::make_unique<CardServer>();
    members_.back().server = server.get();
    GetOnlineObjects()->networkServer = std::move(server);
    NetCtrl* ctrl = GetNetCtrl();
    ctrl->cardInfo.userId = user.id();
    std::strncpy(ctrl->cardInfo.name, name.c_str(), 31);
    return i;
  }
  void enter(int i) { vt::online::SetCurrentContext(members_[static_cast<size_t>(i)].context.get()); }
  SimPlatform& user(int i) { return *members_[static_cast<size_t>(i)].user; }
  CardServer& server(int i) { return *members_[static_cast<size_t>(i)].server; }
  SimWorld& world() { return world_; }
  GAMESTEAM_COnlineStorageTransfer& transfer(int i) {
    enter(i);
    return *GetOnlineStorageTransfer();
  }

  void settle(int i) {
    enter(i);
    ASSERT_TRUE(SettleContextWorker(std::chrono::seconds(20)));
  }
  void frame() {
    for (size_t i = 0; i < members_.size(); ++i) {
      settle(static_cast<int>(i));
      members_[i].user->runCallbacks();
    }
    vt::online::SetCurrentContext(nullptr);
    world_.step();
    ++frames_;
  }
  // Calls `poll` in member i's context once a frame until it stops answering -100; its last answer
  // (-100 when `maxFrames` passed).
  int pollUntil(int i, const std::function<int()>& poll, int maxFrames = 600) {
    for (int f = 0; f < maxFrames; ++f) {
      settle(i);
      const int r = poll();
      if (r != -100) return r;
      frame();
    }
    return -100;
  }
  int frames() const { return frames_; }

  // The member's stored file, as the service holds it.
  std::optional<std::vector<uint8_t>> file(int i, const std::string& name) {
    return world_.store().file(user(i).id(), name);
  }
  void putFile(int i, const std::string& name, std::vector<uint8_t> bytes) {
    world_.store().putFile(user(i).id(), name, std::move(bytes));
  }

 private:
  struct Member {
    SimPlatform* user;
    std::unique_ptr<OnlineContext> context;
    CardServer* server;
  };
  SimWorld world_;
  std::vector<Member> members_;
  int frames_ = 0;
};

// A card with a body made from `seed` and its sums written.
inline PlayerCard SealedCard(uint8_t seed) {
  PlayerCard card;
  for (size_t i = 0; i < kPlayerCardBodyBytes; ++i) card.Body()[i] = static_cast<uint8_t>(seed + i * 7);
  card.UpdateSums();
  return card;
}
// Writes the card as the member's "DCARD.UMS" (and shares it): the poll's last answer, 102 when
// the request was refused.
inline int WriteCard(StorageWorld& w, int member, const PlayerCard& card) {
  GAMESTEAM_COnlineStorageTransfer& t = w.transfer(member);
  if (t.Write(0, PlayerCardDescriptor{}, card.bytes, kPlayerCardBytes, kStorageCard) != 0) return 102;
  return w.pollUntil(member, [&] { return t.GetUserManagedStorage()->Poll(card.bytes); });
}
// The member's last shared card handle.
inline uint64_t SharedHandle(StorageWorld& w, int member) {
  return w.transfer(member).GetUserManagedStorage()->lastSharedHandle;
}
inline std::vector<uint8_t> Bytes(const PlayerCard& card) {
  return {card.bytes, card.bytes + kPlayerCardBytes};
}
inline std::vector<uint8_t> U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

}  // namespace storage_world
