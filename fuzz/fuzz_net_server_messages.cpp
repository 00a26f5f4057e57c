// Fuzz target: bytes as one session server message (types 55 to 66) through its decoder; an
// accepted message must build again to the same bytes (the join answer's reserved tail builds as
// zeros) and decode again to the same record.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "online/server_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  NetServerMessage m;
  if (DecodeNetServerMessage(bytes, m) != NetMsgVerdict::kAccepted) return 0;
  if (size != NetServerMsgSizeOf(m.type)) __builtin_trap();
  std::vector<uint8_t> expected(data, data + size);
  if (m.type == kNetMsgJoinAccepted) std::fill(expected.begin() + 684, expected.end(), 0);
  std::vector<uint8_t> again(2048);
  again.resize(BuildNetServerMessage(m, again));
  if (again != expected) __builtin_trap();
  NetServerMessage twice;
  if (DecodeNetServerMessage(again, twice) != NetMsgVerdict::kAccepted || twice.type != m.type)
    __builtin_trap();
  std::vector<uint8_t> third(2048);
  third.resize(BuildNetServerMessage(twice, third));
  if (third != again) __builtin_trap();
  return 0;
}
