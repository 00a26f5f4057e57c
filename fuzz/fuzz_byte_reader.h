// What several fuzz targets share: a failed check aborts (libFuzzer reports the input), and a
// reader that takes little-endian values from the input front to back, zeros past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_support {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t U8() { return at < size ? data[at++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16() | (static_cast<uint32_t>(U16()) << 16)); }
  void Bytes(void* out, size_t n) {
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) o[i] = U8();
  }
};

}  // namespace fuzz_support
