// Little-endian reads and writes of the direct-netplay wire formats (both channels are
// little-endian and packed). Reads never look past the span; callers check sizes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace net::wire {

inline uint32_t GetU32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline int32_t GetI32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(GetU32(b, at)); }
inline uint16_t GetU16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint64_t GetU64(std::span<const uint8_t> b, size_t at) {
  return uint64_t(GetU32(b, at)) | uint64_t(GetU32(b, at + 4)) << 32;
}

inline void PutU32(std::span<uint8_t> b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
  b[at + 2] = uint8_t(v >> 16);
  b[at + 3] = uint8_t(v >> 24);
}
inline void PutI32(std::span<uint8_t> b, size_t at, int32_t v) { PutU32(b, at, static_cast<uint32_t>(v)); }
inline void PutU16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void PutU64(std::span<uint8_t> b, size_t at, uint64_t v) {
  PutU32(b, at, uint32_t(v));
  PutU32(b, at + 4, uint32_t(v >> 32));
}

}  // namespace net::wire
