// The hello scrambler: a 31-bit generator whose outputs are XORed over the hello block word by
// word, with an additive checksum over the scrambled words.
#pragma once

#include <cstdint>
#include <span>

namespace net {

// x' = (1021 - 354542487 * x) mod 2^31, in wrapping 32-bit arithmetic masked to 31 bits. The
// seed is the starting state as it stands: bit 31 drops out at the first step, so the seeds
// 0x80000000 and 0 give the same keys.
class CRandCalc {
 public:
  explicit CRandCalc(uint32_t seed = 0) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  uint32_t Next();

 private:
  uint32_t state_;
};

class CRandCodeProtect {
 public:
  virtual ~CRandCodeProtect() = default;
  virtual void Init(uint32_t seed, uint32_t checksum);
  uint32_t Checksum() const { return checksum_; }

 protected:
  // The key of the next word: a = next(x), b = next(a), x = b, key = (b & 0xFFFF0000) | (a >> 15).
  uint32_t NextKey();
  uint32_t checksum_ = 0;

 private:
  CRandCalc rand_;
};

// Starts with checksum 0; the final sum travels with the scrambled block.
class CRandEncodeDataProtect : public CRandCodeProtect {
 public:
  uint32_t Encode(uint32_t word);
  void EncodeBlock(std::span<uint32_t> words);
};

// Starts with the received sum; an undamaged block leaves 0.
class CRandDecodeDataProtect : public CRandCodeProtect {
 public:
  uint32_t Decode(uint32_t word);
  void DecodeBlock(std::span<uint32_t> words);
};

}  // namespace net
