// Matching-server datagrams come from the network: none may fault the client or leave it half
// changed. The first byte chooses the state the client is brought to (waiting for its log-in, for
// its user information, for a status reply, for a boot request, assigned a match); the rest is a
// run of datagrams, each after a length byte whose top bits ask for the log-in token to be put
// in place (so that the fuzzer reaches past the token check) and for frames to pass first.
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/lib_debug.h"
#include "directnet/matching_client.h"

namespace {

sockaddr_in Server() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(46000);
  a.sin_addr.s_addr = htonl(0x7F000001);
  return a;
}

// Sockets are never opened here: every send fails quietly.
class NoSockets : public net::SocketFactory {
 public:
  int OpenBound(int, uint16_t) override { return net::kSocketCreateFailed; }
  int OpenUnbound(int) override { return net::kSocketCreateFailed; }
  void Release(int) override {}
  bool AllowDestination(const sockaddr_in&) override { return false; }
};

void Feed(netmatch::CMatchingClient& c, std::vector<uint8_t> d) {
  c.HandleDatagram(d.data(), d.size(), Server());
}

std::vector<uint8_t> WithToken(std::vector<uint8_t> d, uint32_t token) {
  const size_t at = (d.size() >= 8 && d[0] == 3 && d[1] == 0) ? 4 : 2;
  if (d.size() >= at + 4) std::memcpy(d.data() + at, &token, 4);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vt::SetDebugQuiet(true);
  if (size == 0) return 0;
  net::ManualDirectNetClock clock(5'000'000'000u);
  NoSockets sockets;
  netmatch::CAppMatchingClient client(clock, sockets);
  client.ArmWithoutSocket(Server());
  const uint32_t token = client.LogInToken();
  const int state = data[0] % 6;
  client.Update();  // the log-in is sent: waiting for its reply
  if (state >= 1) {
    std::vector<uint8_t> reply = {0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 127, 0, 0};
    Feed(client, WithToken(reply, token));
    client.Update();
    client.Update();  // user information sent
  }
  if (state >= 2) {
    std::vector<uint8_t> info = {2, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    info.resize(34, 1);
    Feed(client, WithToken(info, token));
    client.Update();
    client.BeginMatch();
    client.SetMode(netmatch::kModeReady);
    client.Update();  // ready status change sent
  }
  if (state >= 3) {
    const uint16_t number = client.VSBootPart().requestNumber;
    std::vector<uint8_t> reply = {
        7, 0, 0, 0, 0, 0, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 1, 0};
    reply.resize(24, 0);
    Feed(client, WithToken(reply, token));
    client.Update();
    client.SetMode(netmatch::kModeVSBoot);
  }
  if (state >= 4) {
    const uint16_t n = client.VSBootPart().bootCounter;
    std::vector<uint8_t> boot = {5,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 3,
                                 0,
                                 0,
                                 0,
                                 9,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(n),
                                 static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(state == 5),
                                 0};
    boot.resize(30, 2);
    Feed(client, WithToken(boot, token));
    client.Update();
    client.AnswerPendingVSBoot();
  }
  size_t at = 1;
  while (at < size) {
    const uint8_t head = data[at++];
    const size_t length = std::min<size_t>(head & 0x3F, size - at);
    std::vector<uint8_t> d(data + at, data + at + length);
    at += length;
    if (head & 0x40) d = WithToken(std::move(d), token);
    Feed(client, std::move(d));
    if (head & 0x80) {
      clock.AdvanceMs(static_cast<uint64_t>(length) * 1000u);
      client.Update();
      client.AnswerPendingVSBoot();
      client.ReportVSBootError();
    }
  }
  char peer[16];
  client.FormatPeerAddress(peer);
  int32_t wins = 0, losses = 0;
  client.CountMatchResult(0, 1, wins, losses);
  return 0;
}
