// A digest of a battle block: settings, seeds, select records, every exchange field and the whole
// input history, for rows that prove a message changed nothing.
#pragma once

#include <cstdint>
#include <cstring>

#include "online/net_records.h"

namespace battle_digest {

class Fnv {
 public:
  template <class T>
  void Add(const T& v) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    AddBytes(bytes, sizeof(T));
  }
  void AddBytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

inline uint64_t BattleDigest(const NetBattleData& b) {
  Fnv f;
  f.Add(b.settings);
  f.Add(b.seed3);
  f.Add(b.select);
  for (size_t i = 0; i < b.history.size(); ++i) f.Add(b.history[i]);
  f.Add(b.receivedCount);
  f.Add(b.sessionTag);
  f.Add(b.requestsSinceReceipt);
  f.Add(b.requestWait);
  f.Add(b.stallFrames);
  f.Add(b.battleFrame);
  f.Add(b.leadFrames);
  f.Add(b.syncFlag);
  f.Add(b.windowCount);
  f.Add(b.stalledWindowCount);
  f.Add(b.lateJoinParams);
  f.Add(b.lateJoinValue);
  return f.value();
}

}  // namespace battle_digest
