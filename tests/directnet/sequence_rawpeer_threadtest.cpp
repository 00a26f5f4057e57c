// The sequence against a raw peer on live sockets: a host refusing clients of another match and
// listening again until the third, a host answering another protocol version with code 3 and
// listening again, a client retrying a busy host 2,000 ms apart until the third busy answer, and a
// client refusing a damaged hello, and a client taking only a ping result the host's table can
// give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "direct_fixtures.h"
#include "raw_peer.h"
#include "sequence_rig.h"

namespace sequence_rawpeer_threadtest {
namespace {

using direct_fixtures::RawPeer;
using sequence_rig::Rig;

// Builds a hello with mode word 1 and the given match id, using a fixed second argument to
// BuildHello. The tests pass the host's own id to be accepted, or that id plus one to draw code 5.
std::vector<uint8_t> Hello(int32_t matchId) {
  net::HelloContent c;
  c.modeWord = 1;
  c.matchId = matchId;
  const auto hello = net::BuildHello(c, 0x1234567u);
  return {hello.begin(), hello.end()};
}

// Copies a fixed-size built message into the vector form that RawPeer::Write takes.
template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

// Looks up the codes the raw peer has read so far. asSide is 1 where the raw peer plays the client
// and 0 where it plays the host.
bool Has(const RawPeer& raw, int32_t code, int32_t asSide) {
  const std::vector<int32_t> codes = raw.ReceivedCodes(asSide);
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Frames until the raw peer received `code` (or `limit` frames).
bool FramesUntilCode(Rig& rig, RawPeer& raw, int32_t code, int32_t asSide, int limit = 200) {
  // Reads before checking and runs a frame only after a miss, so a code already waiting is found
  // without advancing the clock. With the default limit of 200 frames at 17 ms, it gives up after
  // about 3,400 ms of rig time.
  for (int f = 0; f < limit; ++f) {
    raw.ReadAvailable();
    if (Has(raw, code, asSide)) return true;
    rig.Frame();
  }
  return false;
}

// A host: the raw peer connects as client once it listens.
struct HostRig {
  Rig rig;
  // Side 1 only answers the boot and never connects, so the raw peer is the only client that
  // reaches the host's port.
  HostRig() {
    rig.side[1].answerOnly = true;
    rig.StartMatching();
  }
  // The host's match id from its VS boot part; adding one to it gives a hello from another match.
  int32_t MatchId() { return rig.side[0].set->Matching().VSBootPart().matchId; }
  // Rechecks the sub-state after RunUntil, because RunUntil also returns true when the host failed
  // within the 300 frames.
  bool Listening() {
    return rig.RunUntil([&] { return rig.side[0].manage().SubState() == 4 || rig.Failed(0); }, 300) &&
           rig.side[0].manage().SubState() == 4;
  }
};

// Each round makes a fresh connection with a wrong match id. The first two refusals leave the host
// in kVSHost with its retry counter at 1 and then 2, and close the client. The third refusal ends
// in kErrThirdRefusal, whose message selector is 4.
TEST(NetVSRawPeer, HostRefusesClientsOfAnotherMatchUntilTheThird) {
  HostRig h;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(h.Listening());
    RawPeer raw;
    ASSERT_TRUE(raw.Connect(h.rig.hostTcp));
    ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeHello, 1));
    raw.Write(Hello(h.MatchId() + 1));
    ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeModeMismatch, 1)) << "code 5";
    // One more frame lets the host close the refused connection before the raw peer checks for end
    // of file.
    h.rig.Frame();
    raw.ReadAvailable();
    if (i < 2) {
      EXPECT_EQ(h.rig.side[0].manage().State(), netmatch::kVSHost);
      EXPECT_EQ(h.rig.side[0].manage().RetryCounter(), i + 1);
      EXPECT_TRUE(raw.SawEof()) << "the refused client's connection is closed";
    }
  }
  h.rig.ExpectFailure(0, netmatch::kErrThirdRefusal);
  EXPECT_EQ(netmatch::NetVSErrorMessage(netmatch::kErrThirdRefusal), 4);
}

// A refused client between does not restart the host's 30,000 ms wait for a client.
TEST(NetVSRawPeer, HostWithoutAClientFor30000MsFailsDespiteARefusedOne) {
  // 20,000 ms, then the frames of the refusal, then 9,700 ms keep the host listening. The next 300
  // ms pass 30,000 ms from the first listen. If the refusal had restarted the wait, only about
  // 10,000 ms would have passed and the host would still be in kVSHost.
  HostRig h;
  ASSERT_TRUE(h.Listening());
  h.rig.Frame(20'000);
  {
    RawPeer raw;
    ASSERT_TRUE(raw.Connect(h.rig.hostTcp));
    ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeHello, 1));
    raw.Write(Hello(h.MatchId() + 1));
    ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeModeMismatch, 1));
  }
  ASSERT_TRUE(h.Listening());
  h.rig.Frame(9'700);
  EXPECT_EQ(h.rig.side[0].manage().State(), netmatch::kVSHost);
  h.rig.Frame(300);
  h.rig.Frame();
  h.rig.ExpectFailure(0, netmatch::kErrNoClient);
}

// A matching hello is accepted, version 10705 draws code 3 and a closed connection, and the host
// listens again. A second client sending kNetVSProtocolVersion gets the version accepted and
// leaves the host in kVSHost at sub-state 7.
TEST(NetVSRawPeer, HostAnswersVersion10705WithCode3AndListensAgain) {
  HostRig h;
  ASSERT_TRUE(h.Listening());
  {
    RawPeer raw;
    ASSERT_TRUE(raw.Connect(h.rig.hostTcp));
    ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeHello, 1));
    raw.Write(Hello(h.MatchId()));
    ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeHelloAccepted, 1));
    raw.Write(Bytes(net::BuildCodeValueMessage(net::kCodeVersion, 10705)));
    ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeVersionMismatch, 1));
    h.rig.Frame();
    raw.ReadAvailable();
    EXPECT_TRUE(raw.SawEof());
  }
  ASSERT_TRUE(h.Listening()) << "listening again";
  RawPeer raw;
  ASSERT_TRUE(raw.Connect(h.rig.hostTcp));
  ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeHello, 1));
  raw.Write(Hello(h.MatchId()));
  ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeHelloAccepted, 1));
  raw.Write(Bytes(net::BuildCodeValueMessage(net::kCodeVersion, netmatch::kNetVSProtocolVersion)));
  ASSERT_TRUE(FramesUntilCode(h.rig, raw, net::kCodeVersionAccepted, 1));
  EXPECT_EQ(h.rig.side[0].manage().State(), netmatch::kVSHost);
  EXPECT_EQ(h.rig.side[0].manage().SubState(), 7);
  // Closes the host's live connection before the rig shuts the sets down.
  h.rig.side[0].peer().CloseConnection();
}

// A client: the raw peer listens where the client is told the host is.
struct ClientRig {
  Rig rig;
  RawPeer raw;
  // Side 0 only answers the boot. The server's record for the host gets the raw peer's listening
  // port, so the client dials the raw peer.
  ClientRig() {
    rig.side[0].answerOnly = true;
    rig.StartMatching();
    rig.server.clients[0].tcpPort = raw.Listen();
  }
  bool Accept() {
    // Runs rig frames while waiting, so the client gets the chance to connect.
    return raw.Accept([&] { rig.Frame(); });
  }
};

// Each round checks that at least kReconnectWaitMs passed since the previous accept, then answers
// busy and closes. Sub-state 18 with a retry counter of i + 1 marks a pending retry. The third
// busy answer ends in kErrHostBusy.
TEST(NetVSRawPeer, ClientRetriesABusyHost2000MsApartUntilTheThird) {
  ClientRig c;
  uint64_t lastAcceptMs = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(c.Accept());
    const uint64_t now = c.rig.clock.NowMs();
    if (i > 0) {
      EXPECT_GE(now - lastAcceptMs, netmatch::kReconnectWaitMs);
    }
    lastAcceptMs = now;
    c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeBusy)));
    c.raw.CloseTcp();
    for (int f = 0; f < 20 && c.rig.side[1].manage().SubState() != 18 && !c.rig.Failed(1); ++f) c.rig.Frame();
    if (i < 2) {
      EXPECT_EQ(c.rig.side[1].manage().SubState(), 18);
      EXPECT_EQ(c.rig.side[1].manage().RetryCounter(), i + 1);
      c.rig.Frame(1'000);
    }
  }
  c.rig.ExpectFailure(1, netmatch::kErrHostBusy);
}

// The client answers a hello with one altered byte with code 12. A few frames later it is in
// kErrHello with nothing left open.
TEST(NetVSRawPeer, ClientRefusesAHelloWithAFlippedBit) {
  ClientRig c;
  ASSERT_TRUE(c.Accept());
  std::vector<uint8_t> hello = Hello(c.rig.side[1].set->Matching().VSBootPart().matchId);
  hello[12 + 40] ^= 0x04;  // inside the scrambled block
  c.raw.Write(hello);
  ASSERT_TRUE(FramesUntilCode(c.rig, c.raw, net::kCodeHelloDamagedByClient, 0)) << "code 12";
  for (int f = 0; f < 3; ++f) c.rig.Frame();
  c.rig.ExpectFailure(1, netmatch::kErrHello);
}

// A raw host answering the client's version with code 3.
TEST(NetVSRawPeer, ClientFailsOnAVersionMismatch) {
  // The raw host sends a matching hello and accepts the client's hello. It checks that the client
  // sent kNetVSProtocolVersion exactly once, then answers code 3.
  ClientRig c;
  ASSERT_TRUE(c.Accept());
  c.raw.Write(Hello(c.rig.side[1].set->Matching().VSBootPart().matchId));
  ASSERT_TRUE(FramesUntilCode(c.rig, c.raw, net::kCodeHello, 0));
  c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeHelloAccepted)));
  ASSERT_TRUE(FramesUntilCode(c.rig, c.raw, net::kCodeVersion, 0));
  EXPECT_EQ(c.raw.ReceivedValues(net::kCodeVersion), std::vector<int32_t>{netmatch::kNetVSProtocolVersion});
  c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeVersionMismatch)));
  for (int f = 0; f < 5; ++f) c.rig.Frame();
  c.rig.ExpectFailure(1, netmatch::kErrVersion);
}

// A raw host that plays the host's side up to code 25 with the level and margin a row gives.
TEST(NetVSRawPeer, ClientRefusesAPingResultOutsideTheTable) {
  // A row holds the level and margin of the ping result, and whether the client should take it.
  struct Row {
    int32_t level, margin;
    bool taken;
  };
  const Row rows[] = {{0, 0, false}, {19, 1000, false}, {41, 1000, false}, {2, 1950, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    ClientRig c;
    // The raw peer's UDP port goes into the server's record for the host, so the client's probes
    // reach it.
    const uint16_t rawUdp = c.raw.OpenUdp();
    c.rig.server.clients[0].udpPort = rawUdp;
    ASSERT_TRUE(c.Accept());
    c.raw.Write(Hello(c.rig.side[1].set->Matching().VSBootPart().matchId));
    size_t handled = 0;
    bool resultSent = false;
    // handled indexes into the full list ReceivedCodes returns, so each code is answered once. The
    // loop ends on failure, on the start barrier, or after 400 frames.
    for (int f = 0; f < 400 && !c.rig.Failed(1) && c.rig.side[1].manage().State() != netmatch::kVSStartBarrier; ++f) {
      c.rig.Frame();
      c.raw.ReadAvailable();
      const std::vector<int32_t> codes = c.raw.ReceivedCodes(0);
      for (; handled < codes.size(); ++handled) {
        switch (codes[handled]) {
          case net::kCodeHello:
            c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeHelloAccepted)));
            break;
          case net::kCodeVersion:
            c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeVersionAccepted)));
            break;
          case net::kCodeVersionAccepted:
            c.raw.Write(Bytes(net::BuildMatchRulesMessage(net::MatchRulesMessage{})));
            break;
          case net::kCodeUdpPort:
            c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeUdpTestStart)));
            break;
          case net::kCodeUdpTestProbeSent:  // the client's probe: taken as received
            c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeUdpTestReceived)));
            break;
          case net::kCodeUdpTestStart:  // the client listens: probe it
            c.raw.SendUdp(net::BuildProbeDatagram(0), c.rig.side[1].peer().OwnUDPPort());
            c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeUdpTestProbeSent)));
            break;
          // Once the client confirms it received the probe, the raw host ends the tests and sends
          // the row's ping result.
          case net::kCodeUdpTestReceived: {
            c.raw.Write(Bytes(net::BuildCodeMessage(net::kCodeUdpTestsDone)));
            net::PingResultMessage result;
            result.level = row.level;
            result.margin = row.margin;
            c.raw.Write(Bytes(net::BuildPingResultMessage(result)));
            resultSent = true;
            break;
          }
          default:
            break;
        }
      }
    }
    ASSERT_TRUE(resultSent);
    // Three frames let the client act on the ping result.
    for (int f = 0; f < 3; ++f) c.rig.Frame();
    if (row.taken) {
      EXPECT_EQ(c.rig.side[1].manage().State(), netmatch::kVSStartBarrier);
      EXPECT_EQ(c.rig.side[1].manage().DelayLevel(), row.level);
      // Closes the accepted client's connection before the next row builds a new rig.
      c.rig.side[1].peer().CloseConnection();
    } else {
      c.rig.ExpectFailure(1, netmatch::kErrPingClient);
    }
  }
}

}  // namespace
}  // namespace sequence_rawpeer_threadtest
