// Fuzz target: the hello. The input's first eight bytes are a seed and the own mode and match id
// choice, the next 116 a plain block that is scrambled with that seed, so that every input gets
// past the checksum and into the block's texts and record; the rest of the input is also read as
// a received hello message as it stands. Every text read back must end inside its slot.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "directnet/net_control_codec.h"

namespace {

void CheckTexts(const net::HelloReceived& r) {
  if (std::memchr(r.texts.text, 0, sizeof r.texts.text) == nullptr ||
      std::memchr(r.texts.name, 0, sizeof r.texts.name) == nullptr ||
      std::memchr(r.texts.text2, 0, sizeof r.texts.text2) == nullptr ||
      std::memchr(r.texts.comment, 0, sizeof r.texts.comment) == nullptr)
    __builtin_trap();
}

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t seed = Word(data);
  const int32_t extension = data[4] & 3;
  const int32_t mode = data[5] & 1;
  const int32_t matchId = data[6];
  const int32_t ownMatchId = data[7];
  std::array<uint8_t, net::kHelloBlockWords * 4> block{};
  const size_t blockBytes = std::min(block.size(), size - 8);
  std::memcpy(block.data(), data + 8, blockBytes);
  net::CMatchingMatiukeVSData vs;
  const auto hello = net::BuildHelloFromBlock(block, seed, extension, mode, matchId, vs);
  const net::HelloReceived r = net::ReceiveHello(hello, mode, ownMatchId);
  if (r.verdict == net::kHelloVerdictDamaged) __builtin_trap();  // built whole: the checksum holds
  const bool mismatch = extension == 1 && mode == 1 && matchId != ownMatchId;
  const bool refused = block[0] == 0 && block[1] == 0 && block[2] == 0 && block[3] == 0;
  const int32_t want = mismatch  ? net::kHelloVerdictMismatch
                       : refused ? net::kHelloVerdictRefused
                                 : net::kHelloVerdictAccepted;
  if (r.verdict != want) __builtin_trap();
  CheckTexts(r);

  // The rest as a received message of any size.
  const std::span<const uint8_t> raw(data + 8 + blockBytes, size - 8 - blockBytes);
  const net::HelloReceived any = net::ReceiveHello(raw, mode, ownMatchId);
  if (any.verdict != 6 && any.verdict != 8 && any.verdict != 9 && any.verdict != 10) __builtin_trap();
  CheckTexts(any);
  return 0;
}
