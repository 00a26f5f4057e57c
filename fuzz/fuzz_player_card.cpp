// Fuzz target: the player card's validator and the disconnect-counter reader over any bytes. The
// first byte picks the reader. A card whose sums were written by the card itself validates, and
// then fails once any one body byte changes; a counter record is taken only at 4 bytes and never
// reads above 5.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "online/player_card.h"
#include "online/storage_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      // As it came off storage.
      const bool valid = IsValidPlayerCard(rest);
      if (valid && (rest.size() < kPlayerCardBytes || rest[0] != kPlayerCardMarker)) std::abort();
      break;
    }
    case 1: {
      // The bytes as a body, sealed by the card, then one byte changed.
      PlayerCard card;
      std::memcpy(card.bytes, rest.data(), std::min(rest.size(), sizeof card.bytes));
      card.UpdateSums();
      if (!IsValidPlayerCard(card.bytes)) std::abort();
      if (rest.size() >= 2) {
        const size_t at = kPlayerCardBodyOffset + (rest[0] | rest[1] << 8) % kPlayerCardBodyBytes;
        card.bytes[at] = static_cast<uint8_t>(card.bytes[at] + 1);
        if (IsValidPlayerCard(card.bytes)) std::abort();
      }
      break;
    }
    default: {
      uint32_t count = 99;
      const bool taken = ReadDisconnectCountBytes(rest, count);
      if (taken != (rest.size() == 4)) std::abort();
      if (taken && count > kDisconnectCountMax) std::abort();
      if (!taken && count != 99) std::abort();
      break;
    }
  }
  return 0;
}
