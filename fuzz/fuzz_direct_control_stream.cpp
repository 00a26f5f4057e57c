// Fuzz target: a TCP control stream cut where the input says. The first byte picks the own side,
// the next byte a piece length (0: byte by byte with pieces that grow); the rest is the stream.
// Fed in pieces it must give exactly the messages, and the protocol error, that it gives fed
// whole; code 28 fills the barrier queues and a hello is read through.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "directnet/net_control_codec.h"

namespace {

struct Outcome {
  std::vector<int32_t> codes;
  std::vector<size_t> sizes;
  net::ControlProtocolError error = net::ControlProtocolError::kNone;
};

Outcome Run(std::span<const uint8_t> stream, int32_t ownSide, size_t piece) {
  Outcome out;
  net::ControlReceiveBuffer buf;
  net::StartBarrierQueues queues;
  buf.SetOwnSide(ownSide);
  size_t at = 0, grow = 1;
  while (at < stream.size()) {
    size_t n = piece ? piece : grow++;
    n = std::min(n, stream.size() - at);
    // Reading through the free space as the peer object does.
    const std::span<uint8_t> room = buf.FreeSpace();
    n = std::min(n, room.size());
    if (n == 0) __builtin_trap();  // a buffer holding no whole message always has room
    std::memcpy(room.data(), stream.data() + at, n);
    buf.Commit(n);
    at += n;
    net::ControlMessage m;
    net::ControlReceiveBuffer::Result r;
    while ((r = buf.Next(&m, &out.error)) == net::ControlReceiveBuffer::Result::kMessage) {
      if (m.bytes.size() < 4 || m.bytes.size() > 264) __builtin_trap();
      out.codes.push_back(m.code);
      out.sizes.push_back(m.bytes.size());
      if (m.code == net::kCodeBarrierStep && !queues.Push(m.side, m.step)) {
        out.error = net::ControlProtocolError::kBarrierQueueFull;
        return out;
      }
      if (m.code == net::kCodeHello) (void)net::ReceiveHello(m.bytes, 1, 0);
      while (queues.BothHeadsAre(1) || queues.BothHeadsAre(2)) queues.PopBoth();
    }
    if (r == net::ControlReceiveBuffer::Result::kProtocolError) return out;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t ownSide = data[0] & 1;
  const size_t piece = data[1];
  const std::span<const uint8_t> stream(data + 2, size - 2);
  const Outcome whole = Run(stream, ownSide, 4096);
  const Outcome cut = Run(stream, ownSide, piece);
  if (whole.codes != cut.codes || whole.sizes != cut.sizes || whole.error != cut.error) __builtin_trap();
  return 0;
}
