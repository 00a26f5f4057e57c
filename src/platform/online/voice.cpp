// Opus encoding and decoding of the voice stream.
#include "platform/online/voice.h"

#include <opus.h>

#include <cmath>
#include <cstring>

namespace vt::online {

namespace {
// A frame quieter than this RMS (of 32767) is silence and is not sent.
constexpr double kGateRms = 300.0;
// The largest packet one Opus frame can take. It sizes the encode buffer and is the upper bound
// DecompressVoice accepts for a record's length.
constexpr size_t kMaxOpusPacket = 1275;
}  // namespace

// Makes a mono speech encoder at kVoiceRate, at 24 kbit/s with discontinuous transmission. If
// creation fails, encoder_ stays null: feed ignores samples, and available and get report
// NotInitialized.
VoiceRecorder::VoiceRecorder() {
  int error = 0;
  encoder_ = opus_encoder_create(kVoiceRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (encoder_ != nullptr) {
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(24000));
    opus_encoder_ctl(encoder_, OPUS_SET_DTX(1));
  }
}

VoiceRecorder::~VoiceRecorder() { opus_encoder_destroy(encoder_); }

void VoiceRecorder::start() {
  std::lock_guard<std::mutex> guard(mutex_);
  recording_ = true;
}

void VoiceRecorder::stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  recording_ = false;
  // Stopping discards the partial frame in pending_, so samples from before a restart never share
  // a frame with later ones. Records already encoded stay readable.
  pending_.clear();
}

bool VoiceRecorder::recording() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return recording_;
}

uint64_t VoiceRecorder::dropped() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return dropped_;
}

// Appends the samples, then encodes each complete frame in order. For example, with 320-sample
// frames, 700 pending samples give two frames and leave 60 for the next feed.
void VoiceRecorder::feed(std::span<const int16_t> samples) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!recording_ || encoder_ == nullptr) return;
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  size_t used = 0;
  for (; pending_.size() - used >= kVoiceFrameSamples; used += kVoiceFrameSamples)
    encodeFrame(pending_.data() + used);
  // Erasing only once the loop ends keeps the pointers handed to encodeFrame valid while it runs.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

// Gates on RMS: the square root of the mean of squared samples. A frame of constant amplitude 299
// falls under 300 and never reaches the encoder.
void VoiceRecorder::encodeFrame(const int16_t* pcm) {
  double energy = 0;
  for (uint32_t i = 0; i < kVoiceFrameSamples; ++i) energy += static_cast<double>(pcm[i]) * pcm[i];
  if (std::sqrt(energy / kVoiceFrameSamples) < kGateRms) return;
  uint8_t packet[kMaxOpusPacket];
  const opus_int32 n = opus_encode(encoder_, pcm, kVoiceFrameSamples, packet, sizeof(packet));
  if (n <= 2) return;  // DTX: nothing worth sending
  // A record is a two-byte little-endian length followed by the packet, which is the framing
  // DecompressVoice parses. A 300-byte packet gets the header bytes 0x2C, 0x01.
  std::vector<uint8_t> record(2 + static_cast<size_t>(n));
  record[0] = static_cast<uint8_t>(n);
  record[1] = static_cast<uint8_t>(n >> 8);
  std::memcpy(record.data() + 2, packet, static_cast<size_t>(n));
  // At most kVoiceBufferedFrames records are kept. The oldest is discarded and counted in dropped_
  // to make room.
  if (records_.size() >= kVoiceBufferedFrames) {
    records_.pop_front();
    ++dropped_;
  }
  records_.push_back(std::move(record));
}

// Sums the bytes of every queued record, so a buffer of that size lets one get() drain them all.
VoiceResult VoiceRecorder::available(uint32_t& bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  bytes = 0;
  if (encoder_ == nullptr) return VoiceResult::NotInitialized;
  for (const auto& r : records_) bytes += static_cast<uint32_t>(r.size());
  if (bytes != 0) return VoiceResult::Ok;
  return recording_ ? VoiceResult::NoData : VoiceResult::NotRecording;
}

VoiceResult VoiceRecorder::get(std::span<uint8_t> buffer, uint32_t& written) {
  std::lock_guard<std::mutex> guard(mutex_);
  written = 0;
  if (encoder_ == nullptr) return VoiceResult::NotInitialized;
  if (records_.empty()) return recording_ ? VoiceResult::NoData : VoiceResult::NotRecording;
  // Nothing is copied when the first record alone cannot fit. Otherwise whole records are copied
  // until the next would overflow, so a record is never split.
  if (records_.front().size() > buffer.size()) return VoiceResult::BufferTooSmall;
  while (!records_.empty() && written + records_.front().size() <= buffer.size()) {
    std::memcpy(buffer.data() + written, records_.front().data(), records_.front().size());
    written += static_cast<uint32_t>(records_.front().size());
    records_.pop_front();
  }
  return VoiceResult::Ok;
}

VoiceResult DecompressVoice(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t& written,
                            uint32_t rate) {
  written = 0;
  // An output rate outside 1000–192000 is reported as BufferTooSmall, with nothing written.
  if (rate < 1000 || rate > 192000) return VoiceResult::BufferTooSmall;
  int error = 0;
  // A fresh decoder per call makes the output depend only on the bytes given.
  OpusDecoder* decoder = opus_decoder_create(kVoiceRate, 1, &error);
  if (decoder == nullptr) return VoiceResult::NotInitialized;
  std::vector<int16_t> pcm;
  VoiceResult result = VoiceResult::Ok;
  for (size_t at = 0; at < in.size();) {
    if (in.size() - at < 2) {
      result = VoiceResult::DataCorrupted;
      break;
    }
    const size_t n = size_t{in[at]} | size_t{in[at + 1]} << 8;
    at += 2;
    if (n == 0 || n > kMaxOpusPacket || n > in.size() - at) {
      result = VoiceResult::DataCorrupted;
      break;
    }
    int16_t frame[kVoiceFrameSamples * 6];  // Opus frames are at most 120 ms
    const int samples = opus_decode(decoder, in.data() + at, static_cast<opus_int32>(n), frame,
                                    static_cast<int>(std::size(frame)), 0);
    if (samples < 0) {
      result = VoiceResult::DataCorrupted;
      break;
    }
    pcm.insert(pcm.end(), frame, frame + samples);
    at += n;
  }
  opus_decoder_destroy(decoder);
  // One corrupt record discards the whole output, including frames decoded before it.
  if (result != VoiceResult::Ok) return result;
  if (pcm.empty()) return VoiceResult::Ok;
  // Linear resampling in one pass: n codec samples give n x rate / 16000 samples (rounded down),
  // all of them, whatever the number of frames in the stream.
  const uint64_t count = pcm.size() * uint64_t{rate} / kVoiceRate;
  // 320 codec samples at rate 48000 give 960 output samples, which need 1920 bytes of buffer.
  if (count * sizeof(int16_t) > out.size()) return VoiceResult::BufferTooSmall;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t position = i * kVoiceRate;  // in 1/rate of a codec sample
    // At rate 48000, i=1 gives position 16000, so k=0 and fraction 16000, and the sample is a +
    // (b−a)/3.
    const size_t k = static_cast<size_t>(position / rate);
    const int64_t fraction = static_cast<int64_t>(position % rate);
    // The final codec sample has no right neighbour, so it is held rather than interpolated.
    const int64_t a = pcm[k], b = k + 1 < pcm.size() ? pcm[k + 1] : pcm[k];
    const auto sample = static_cast<int16_t>(a + (b - a) * fraction / static_cast<int64_t>(rate));
    std::memcpy(out.data() + i * sizeof(int16_t), &sample, sizeof sample);
  }
  written = static_cast<uint32_t>(count * sizeof(int16_t));
  return VoiceResult::Ok;
}

}  // namespace vt::online
