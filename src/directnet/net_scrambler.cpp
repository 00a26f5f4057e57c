// The hello scrambler's generator, encoder and decoder.
#include "directnet/net_scrambler.h"

namespace net {

// Implements the scrambler: each key costs two generator steps, and encoding XORs it onto a word
// and adds the result to the checksum. Decoding subtracts the received word and XORs the same key
// back. Both sides must Init with the same seed and process words in the same order.
uint32_t CRandCalc::Next() {
  state_ = (1021u - 354542487u * state_) & 0x7FFFFFFFu;
  return state_;
}

void CRandCodeProtect::Init(uint32_t seed, uint32_t checksum) {
  rand_.Seed(seed);
  checksum_ = checksum;
}

uint32_t CRandCodeProtect::NextKey() {
  const uint32_t a = rand_.Next();
  const uint32_t b = rand_.Next();
  // Since a holds 31 bits, a >> 15 fills only the low 16 bits, and b supplies the high 16.
  return (b & 0xFFFF0000u) | (a >> 15);
}

uint32_t CRandEncodeDataProtect::Encode(uint32_t word) {
  const uint32_t out = word ^ NextKey();
  checksum_ += out;
  return out;
}

void CRandEncodeDataProtect::EncodeBlock(std::span<uint32_t> words) {
  for (uint32_t& w : words) w = Encode(w);
}

uint32_t CRandDecodeDataProtect::Decode(uint32_t word) {
  checksum_ -= word;
  return word ^ NextKey();
}

void CRandDecodeDataProtect::DecodeBlock(std::span<uint32_t> words) {
  for (uint32_t& w : words) w = Decode(w);
}

}  // namespace net
