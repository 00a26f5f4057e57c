// Fuzz target: bytes as one peer message through its type's decoder; an accepted message must
// re-encode to the same bytes (the disconnect count of 39 re-encodes clamped).
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "online/net_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  NetMessage m;
  if (DecodeNetMessage(bytes, m) != NetMsgVerdict::kAccepted) return 0;
  if (m.size != size) __builtin_trap();
  std::vector<uint8_t> expected(data, data + size);
  if (m.type == kNetMsgDisconnectCount && expected[4] > 5) expected[4] = 5;
  std::vector<uint8_t> again(kNetMsgMaxBytes);
  again.resize(BuildNetMessage(m, again));
  if (again != expected) __builtin_trap();
  return 0;
}
