// Two direct-netplay instance sets and the matching-server double on 127.0.0.1 and one manual
// clock, run frame by frame as the scenes would: the sequence's live tests and the benchmark use
// it. Header-only test code.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "direct_fixtures.h"
#include "directnet/direct_net_set.h"
#include "lossy_shim.h"

namespace sequence_rig {

using direct_fixtures::LoopbackSockets;
using direct_fixtures::ManualClock;
using direct_fixtures::MatchingDouble;
using netmatch::CNetVSMatiukeManage;

// One side: its words, settings and set.
struct Side {
  int32_t directMode = 1, networkMatch = 1, directSession = 0, connectionFailed = 0;
  int zeros = 0;
  int32_t stage = 0;
  netmatch::NetVSMatchRules rules;
  net::NetConnectSettings settings;
  std::unique_ptr<net::DirectNetSet> set;
  bool started = false;   // StartConnection called
  bool frozen = false;    // no frames run (a silent side)
  bool autoStart = true;  // StartConnection once matched, as the scenes do
  // Only answers the VS boot once matched (no connection): the other side then meets a raw peer
  // or nothing at the address it was given.
  bool answerOnly = false;

  CNetVSMatiukeManage& manage() { return set->Manage(); }
  net::CWSServerClient& peer() { return set->Peer(); }
};

class Rig {
 public:
  Rig() {
    for (int i = 0; i < 2; ++i) {
      Side& s = side[i];
      s.stage = i == 0 ? 3 : 9;
      s.rules = i == 0 ? netmatch::NetVSMatchRules{2, 3, 4} : netmatch::NetVSMatchRules{1, 1, 1};
      net::DirectNetSetConfig c;
      c.clock = &clock;
      c.sockets = &sockets;
      c.settings = &s.settings;
      c.pickStage = [&s] { return s.stage; };
      c.rules = [&s] { return s.rules; };
      c.words = {&s.directMode, &s.networkMatch, &s.directSession, &s.connectionFailed};
      s.set = std::make_unique<net::DirectNetSet>(c);
    }
    hostTcp = sockets.Reserve(SOCK_STREAM);
    hostUdp = sockets.Reserve(SOCK_DGRAM);
    side[0].manage().SetOwnPorts(hostTcp, hostUdp);
    side[1].manage().SetOwnPorts(0, 0);
  }
  ~Rig() {
    ::close(taken);
    ::close(deadUdp);
    for (Side& s : side) s.set->Shutdown();
    for (Side& s : side) s.set.reset();
  }

  // Log-in and user information answered on both (accepted unless the server refuses), matching
  // started.
  void StartMatching() {
    for (int i = 0; i < 2; ++i) {
      auto& m = side[i].set->Matching();
      ASSERT_EQ(m.LogIn("127.0.0.1", std::to_string(server.port())), 1);
      m.SetActive(1);
      for (int f = 0; f < 20 && m.result() != 5 && m.result() != 6; ++f) Frame();
      ASSERT_TRUE(m.result() == 5 || m.result() == 6) << i << ": " << m.result();
      ASSERT_EQ(side[i].manage().StartMatching(), 1);
    }
  }
  // The server answers, the clients have taken in what they were sent, and the peers' sockets
  // had a moment to deliver.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      server.Pump();
      if (pump) pump();
      for (size_t i = 0; i < 2 && i < server.clients.size(); ++i) {
        auto& m = side[i].set->Matching();
        ASSERT_TRUE(direct_fixtures::WaitUntil([&] { return m.DatagramsSeen() >= server.clients[i].sent; }));
      }
    }
    if (settleSleepUs != 0) std::this_thread::sleep_for(std::chrono::microseconds(settleSleepUs));
  }
  void Frame(uint64_t ms = 17) { FrameNs(ms * 1'000'000u); }
  void FrameNs(uint64_t ns) {
    PeersCaughtUp();
    clock.AdvanceNs(ns);
    for (Side& s : side) {
      if (s.frozen) continue;
      if (s.manage().UpdateNetVSConnection() == 0) {
        ++s.zeros;
        s.connectionFailed = 0;  // as the scenes do
      }
      if (!s.started && s.manage().State() == netmatch::kVSConnect) {
        if (s.answerOnly) {
          s.started = true;
          s.set->Matching().AnswerPendingVSBoot();
        } else if (s.autoStart) {
          s.started = true;
          s.manage().StartConnection();
        }
      }
    }
    Settle();
  }
  // Each live side has handled what the other sent to its UDP port before the clock moves, so a
  // ping's round trip measures the rig's frames and not how long a loaded machine took to run
  // the receive threads. Bounded and not an error: a side may stop reading on purpose.
  void PeersCaughtUp() {
    direct_fixtures::WaitUntil(
        [&] {
          for (int i = 0; i < 2; ++i) {
            Side& to = side[1 - i];
            const uint16_t port = to.peer().OwnUDPPort();
            if (port != 0 &&
                direct_fixtures::DatagramsHandled(to.peer()) < side[i].peer().DatagramsSentTo(port))
              return false;
          }
          return true;
        },
        500);
  }
  // Frames until `done` or `limit` frames.
  bool RunUntil(const std::function<bool()>& done, int limit = 1500) {
    for (int f = 0; f < limit; ++f) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  bool BothReady() {
    return side[0].manage().State() == netmatch::kVSReady && side[1].manage().State() == netmatch::kVSReady;
  }
  bool Failed(int i) { return side[i].manage().State() == netmatch::kVSError; }

  // The failure check of a side: its code, the message its class selects, 0 once, nothing open.
  void ExpectFailure(int i, int32_t code) {
    SCOPED_TRACE(i);
    Side& s = side[i];
    EXPECT_EQ(s.manage().State(), netmatch::kVSError);
    EXPECT_EQ(s.manage().ErrorCode(), code) << std::hex << s.manage().ErrorCode();
    EXPECT_EQ(s.zeros, 1);
    EXPECT_EQ(s.peer().ConnectionWord(), net::kConnectionNone) << "connection closed";
    EXPECT_EQ(s.peer().ListenPort(), 0) << "listening socket closed";
    EXPECT_EQ(s.peer().OwnUDPPort(), 0) << "key-data channel closed";
  }

  LoopbackSockets sockets;
  ManualClock clock;
  MatchingDouble server;
  Side side[2];
  uint16_t hostTcp = 0, hostUdp = 0;
  // A moment for the peers' sockets to deliver after each frame (0: frames back to back).
  uint64_t settleSleepUs = 500;
  // More to pump with the server each frame (a relay between the peers).
  std::function<void()> pump;
  // A TCP port bound elsewhere, for the host that cannot listen.
  int taken = LoopbackSockets::Bind(SOCK_STREAM, 0, "127.0.0.1");
  // A UDP port that nothing reads, for the host whose probes never arrive.
  int deadUdp = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.1");
};

}  // namespace sequence_rig
