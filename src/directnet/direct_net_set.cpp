// The direct-netplay instance sets (see direct_net_set.h).
#include "directnet/direct_net_set.h"

#include "Sound/soundproc.h"
#include "app/save_data.h"
#include "directnet/direct_net_state.h"
#include "directnet/net_connect_settings.h"
#include "scene/stage_bg.h"

namespace net {

int32_t g_DirectNetConnectionFailed = 0;

namespace {
// The environment copies the config's pointers and callbacks and adds the set's own matching
// client and link, which must outlive the manager.
netmatch::NetVSEnvironment Environment(const DirectNetSetConfig& c, netmatch::CAppMatchingClient& matching,
                                       NetVSPeerLink& link) {
  netmatch::NetVSEnvironment e;
  e.clock = c.clock;
  e.settings = c.settings;
  e.pickStage = c.pickStage;
  e.rules = c.rules;
  e.requestSound = c.requestSound;
  e.words = c.words;
  e.matching = &matching;
  e.peer = &link;
  return e;
}
}  // namespace

// Members are built in declaration order, so matching_, peer_ and link_ exist before manage_ takes
// their references; Environment reads the stored copy config_.
DirectNetSet::DirectNetSet(const DirectNetSetConfig& config)
    : config_(config),
      matching_(*config.clock, *config.sockets),
      peer_(*config.clock, *config.sockets),
      link_(peer_),
      manage_(Environment(config_, matching_, link_)) {}

// Shutdown runs before any member is destroyed.
DirectNetSet::~DirectNetSet() { Shutdown(); }

void DirectNetSet::Shutdown() {
  matching_.ShutDown();
  peer_.Shutdown();
}

DirectNetSetConfig DefaultDirectNetSetConfig() {
  DirectNetSetConfig c;
  c.clock = &DefaultDirectNetClock();
  c.sockets = &DefaultSocketFactory();
  c.settings = &GetNetConnectSettings();
  // Only the stage is used; the copy value is dropped.
  c.pickStage = [] {
    int32_t stage = 0;
    uint8_t copy = 0;
    PickRandomStage(VersusStageExcludeList, &stage, &copy);
    return stage;
  };
  // The rules travel as three words of the first mode record.
  c.rules = [] {
    netmatch::NetVSMatchRules r;
    // Without game data the rules stay default-constructed.
    if (g_GameData != nullptr) {
      r.versusWinCount = g_GameData->modes[0].WinCount;
      r.timeSpeed = g_GameData->modes[0].TimeSpeed;
      r.damageLevel = g_GameData->modes[0].DamageLevel;
    }
    return r;
  };
  c.requestSound = [](int slot) {
    // Slots outside 0..kSeSlotCount-1 are ignored.
    if (slot >= 0 && slot < kSeSlotCount) g_SeRequest[slot] = 1;
  };
  c.words = {&g_DirectNetMode, &g_NetworkMatch, &g_DirectNetSession, &g_DirectNetConnectionFailed};
  return c;
}

DirectNetSet& DefaultDirectNetSet() {
  // Built on the first call; C++ makes this local static's initialisation safe across threads.
  static DirectNetSet set(DefaultDirectNetSetConfig());
  return set;
}

}  // namespace net
