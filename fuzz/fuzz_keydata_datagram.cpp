// Fuzz target: key-data datagrams of types 0 to 6 as the receiver takes them. The input is a
// sequence of datagrams, each led by a two-byte length; the first byte picks which side the peer
// is. Accepted frames go through the receive ring into the peer's key list, resend requests to a
// sender holding a few frames, ping replies to the ping tracker; an accepted datagram must
// re-encode to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "directnet/net_keydata_codec.h"
#include "directnet/net_ping.h"

namespace {

std::vector<uint8_t> Reencode(const net::KeyDatagram& d) {
  switch (d.type) {
    case net::kKeyTypeFrame:
    case net::kKeyTypeResentFrame:
      return net::BuildKeyFrameDatagram(d.side, d.type, d.frame, d.kind,
                                        std::span(d.records).first(static_cast<size_t>(d.count)));
    case net::kKeyTypeProbe:
      return {};  // the probe's four bytes are not kept
    case net::kKeyTypePing:
    case net::kKeyTypePingReply: {
      const auto a = net::BuildPingDatagram(d.side, d.type, d.ping);
      return {a.begin(), a.end()};
    }
    default: {
      const auto a = net::BuildFrameNumberDatagram(d.side, d.type, d.frame);
      return {a.begin(), a.end()};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t peerSide = data[0] & 1;
  const int32_t ownSide = 1 - peerSide;
  static net::KeyDataReceiver receiver;
  static net::KeyDataSender sender;
  static net::KeyList peerList;
  static net::PingTracker tracker;
  static net::NetPingList pingList;
  static net::PingSamples samples;
  receiver.Reset();
  sender.Reset();
  peerList.Clear();
  tracker.Reset();
  pingList.Reset(0);
  samples.Reset();
  for (int i = 0; i < 60; ++i) {
    const net::KeyRecord r{{i, 0, 0, 0}, 0, 0};
    sender.BuildNextFrame(ownSide, net::kKeyKindRecords, {&r, 1});
  }
  uint64_t now = 1'000'000'000;
  for (int i = 0; i <= 10; ++i) tracker.MakePing(i, now);

  size_t at = 1;
  std::vector<net::KeyRecord> handed;
  std::vector<uint8_t> answer;
  while (at + 2 <= size) {
    const size_t len = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
    const std::span<const uint8_t> bytes(data + at + 2, len);
    at += 2 + len;
    now += 16'667'000;
    net::KeyDatagram d;
    if (net::DecodeKeyDatagram(bytes, peerSide, &d) != net::KeyDatagramError::kNone) continue;
    if (d.type < 0 || d.type > 6 || d.side != peerSide || d.count < 0 || d.count > net::kKeyFrameMaxRecords)
      __builtin_trap();
    const std::vector<uint8_t> again = Reencode(d);
    if (d.type != net::kKeyTypeProbe &&
        (again.size() != len || std::memcmp(again.data(), bytes.data(), len) != 0))
      __builtin_trap();
    switch (d.type) {
      case net::kKeyTypeFrame:
      case net::kKeyTypeResentFrame:
        handed.clear();
        receiver.OnFrame(d, now, &handed);
        if (!peerList.Append(handed)) peerList.Clear();  // the link would end here
        break;
      case net::kKeyTypeResendRequest:
        answer.clear();
        sender.OnResendRequest(ownSide, d.frame, &answer);
        break;
      case net::kKeyTypeFrameNotYet:
        receiver.OnFrameNotYet(now);
        break;
      case net::kKeyTypePingReply: {
        const int64_t rtt = tracker.CountReply(d.ping, now);
        if (rtt < -1 || rtt > net::kMaxRoundTrip10us) __builtin_trap();
        if (rtt >= 0) {
          if (d.ping.index == 0) pingList.Add(rtt);
          samples.Store(d.ping.index, rtt);
        }
        break;
      }
      default:
        break;
    }
    int32_t frame = 0;
    receiver.PollResendRequest(now, &frame);
    if (peerList.Count() > net::KeyList::kMax) __builtin_trap();
  }
  (void)net::ComputePingResult(samples.Samples());
  for (int i = 0; i < 3; ++i) (void)pingList.OverlayValue(i);
  return 0;
}
