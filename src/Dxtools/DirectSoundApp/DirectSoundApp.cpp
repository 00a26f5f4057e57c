// Static and streamed sounds over our mixer's buffers.
#include "Dxtools/DirectSoundApp/DirectSoundApp.h"

#include <algorithm>
#include <cstring>

#include "app/lib_debug.h"

using vt::audio::PositionNotice;
using vt::audio::SoundBuffer;
using vt::audio::WaveFormat;

// A function-local static, so every caller shares one record, built on the first call.
SoundDeviceRecord& GetSoundDeviceRecord() {
  static SoundDeviceRecord record;
  return record;
}

int InitSoundDevice() {
  SoundDeviceRecord& r = GetSoundDeviceRecord();
  // When no device opens, -1 is returned and the record's channel, rate and bit fields keep
  // whatever values they held.
  r.device = vt::audio::OpenDefaultSoundDevice();
  if (!r.device) return -1;
  // The primary format is what the mixer outputs; it is read back into the record.
  r.channels = static_cast<int>(vt::audio::kDeviceChannels);
  r.rate = static_cast<int>(vt::audio::kDeviceRate);
  r.bits = 16;
  return 1;
}

// After this, CreateStaticBuffer and CreateStreamBuffer return null until InitSoundDevice succeeds
// again.
void ReleaseSoundDevice() { GetSoundDeviceRecord().device.reset(); }

std::shared_ptr<SoundBuffer> CreateStaticBuffer(uint32_t bytes, const WaveFormat& format) {
  auto& device = GetSoundDeviceRecord().device;
  if (!device) return nullptr;
  return device->CreateBuffer(format, bytes);
}

std::shared_ptr<SoundBuffer> CreateStreamBuffer(uint32_t bytes, const WaveFormat& format) {
  // A stream uses the same kind of mixer buffer as a static sound; its three segments exist only
  // in how CDSoundStreamBuffer locks and fills the buffer.
  return CreateStaticBuffer(bytes, format);
}

uint32_t StreamBufferBytes(uint64_t dataBytes, const WaveFormat& format) {
  // For 16-bit stereo at 44100 Hz, blockAlign is 4, so six seconds is 4 * 44100 * 6 = 1,058,400
  // bytes. Rounding that down to a multiple of 12 changes nothing, and each segment gets 352,800
  // bytes. A 1,000-byte WAV gives 1,000 - 1,000 % 12 = 996. Data under 12 bytes gives 0, which
  // CreateStreamSound refuses.
  uint64_t sixSeconds = static_cast<uint64_t>(format.blockAlign) * format.samplesPerSec * 6;
  uint64_t bytes = std::min(dataBytes, sixSeconds);
  uint64_t unit = 3ull * format.blockAlign;
  bytes -= bytes % unit;
  return static_cast<uint32_t>(bytes);
}

// ---- CDSoundBuffer ----

CDSoundBuffer::CDSoundBuffer(std::shared_ptr<SoundBuffer> buffer) {
  totalSize_ = buffer->size();
  // The buffer starts centred and at volume 0, matching the pan_ and volume_ defaults.
  buffer->SetPan(0);
  buffer->SetVolume(0);
  buffers_.push_back(std::move(buffer));
}

CDSoundBuffer::~CDSoundBuffer() {
  // Every buffer in the list is stopped here, while Stop only stops the front one.
  for (auto& b : buffers_) b->Stop();
}

void CDSoundBuffer::Stop() {
  if (!buffers_.empty()) buffers_.front()->Stop();
}

int32_t CDSoundBuffer::Play() {
  if (buffers_.empty() || !buffers_.front()) return kSoundNotInitialized;
  // Our buffers are never lost, so there is nothing to restore before playing.
  SoundBuffer& b = *buffers_.front();
  // Stopping and rewinding first is what makes Play restart a sound that is already playing,
  // instead of ignoring the call.
  b.Stop();
  b.SetCurrentPosition(0);
  b.SetVolume(volume_);
  b.SetPan(pan_);
  // A nonzero playFlags_ asks the mixer to loop the buffer. Streams need this so the cursor keeps
  // circling the three segments.
  b.Play(playFlags_ != 0);
  return kSoundOk;
}

int CDSoundBuffer::IsPlaying() const {
  for (const auto& b : buffers_) {
    // Any buffer in the list that is playing counts, not only the front one.
    if (b->GetStatus() & vt::audio::kStatusPlaying) return 1;
  }
  return 0;
}

void CDSoundBuffer::SetVolume(int32_t v) {
  for (auto& b : buffers_) b->SetVolume(v);
  // The value is stored as well as applied, because Play re-applies volume_ each time it starts
  // the sound.
  volume_ = v;
}

// ---- static sounds ----

std::unique_ptr<CDSoundBuffer> CreateWavSound(std::span<const uint8_t> image, const char* name) {
  WavImage wav;
  if (!ParseWavImage(image, name, &wav)) return nullptr;
  WaveFormat format = wav.format;
  // The buffer is sized to the sample bytes exactly, so the single lock of the whole buffer below
  // covers all of them.
  auto buffer = CreateStaticBuffer(static_cast<uint32_t>(wav.samples.size()), format);
  if (!buffer) return nullptr;
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!buffer->Lock(0, buffer->size(), &p1, &n1, &p2, &n2)) return nullptr;
  std::memcpy(p1, wav.samples.data(), n1);
  buffer->Unlock();
  return std::make_unique<CDSoundBuffer>(std::move(buffer));
}

std::unique_ptr<CDSoundBuffer> CreateOggSound(const MemorySourceDesc& desc) {
  COggSource source;
  if (source.Open(desc) != 1) return nullptr;
  uint32_t bytes = source.totalSize();
  auto buffer = CreateStaticBuffer(bytes, source.format());
  if (!buffer) return nullptr;
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!buffer->Lock(0, buffer->size(), &p1, &n1, &p2, &n2)) return nullptr;
  // The whole buffer is decoded in one call with looping off. The source is closed once the data
  // is in the buffer.
  source.Read(p1, n1, false);
  buffer->Unlock();
  source.Close();
  return std::make_unique<CDSoundBuffer>(std::move(buffer));
}

// ---- streams ----

CDSoundStreamBuffer::CDSoundStreamBuffer(std::shared_ptr<SoundBuffer> buffer)
    : CDSoundBuffer(std::move(buffer)) {
  // By default a stream loops its buffer so the cursor keeps cycling through the segments. SetLoop
  // may clear this for a WAV that fits the buffer.
  playFlags_ = 1;
}

CDSoundStreamBuffer::~CDSoundStreamBuffer() {
  // The buffer is stopped and the stop request is set before the wake-up. Event 0 is then set so
  // the thread leaves WaitAny and sees the request, and the Ogg source is closed only after the
  // join, when no fill can still be reading it.
  if (!buffers_.empty()) buffers_.front()->Stop();
  stopRequest_.store(true, std::memory_order_release);
  if (thread_.joinable()) {
    events_->Set(0);
    thread_.join();
  }
  if (ogg_) ogg_->Close();
}

void CDSoundStreamBuffer::SetLoop(bool loop, double loopPos) {
  std::lock_guard<std::mutex> lock(fillMutex_);
  loop_ = loop;
  loopPos_ = loopPos;
  if (ogg_) ogg_->SetLoopPos(loopPos);
  // A WAV that fits the buffer is written once; without looping it plays through once.
  playFlags_ = (wavFits_ && !loop) ? 0 : 1;
}

uint32_t CDSoundStreamBuffer::FillSegmentLocked(int segment) {
  SoundBuffer& b = *buffers_.front();
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // Segment k starts at k * segmentSize_. With 352,800-byte segments, segment 2 is locked from
  // byte 705,600.
  if (!b.Lock(static_cast<uint32_t>(segment) * segmentSize_, segmentSize_, &p1, &n1, &p2, &n2)) return 0;
  uint32_t real = 0;
  if (kind_ == kKindOgg) {
    // Read reports the real bytes decoded, but a whole segment's worth of decodeBuffer_ is copied
    // into the lock.
    real = ogg_->Read(decodeBuffer_.data(), segmentSize_, loop_);
    std::memcpy(p1, decodeBuffer_.data(), n1);
  } else {
    std::span<const uint8_t> data = wav_.samples;
    uint32_t done = 0;
    while (done < n1) {
      if (wavReadPos_ >= data.size()) {
        // Without looping, or with no samples at all, the rest of the segment becomes silence and
        // real stops growing.
        if (!loop_ || data.empty()) {
          std::memset(p1 + done, 0, n1 - done);
          break;
        }
        // When looping, the read position wraps to the start of the samples and copying continues
        // in the same segment.
        wavReadPos_ = 0;
      }
      uint32_t n = std::min<uint32_t>(n1 - done, static_cast<uint32_t>(data.size() - wavReadPos_));
      std::memcpy(p1 + done, data.data() + wavReadPos_, n);
      wavReadPos_ += n;
      done += n;
      real += n;
    }
  }
  b.Unlock();
  // The count rises only for fills whose lock succeeded; fillCount reads it.
  fills_.fetch_add(1, std::memory_order_acq_rel);
  return real;
}

void CDSoundStreamBuffer::PrimeLocked() {
  SoundBuffer& b = *buffers_.front();
  b.Stop();
  b.SetCurrentPosition(0);
  // Notices still pending from an earlier playback are cleared, so none of them triggers a fill
  // against the fresh data.
  events_->Reset();
  nextSegment_ = 0;
  endOffset_ = -1;
  if (kind_ == kKindOgg) {
    ogg_->Rewind();
  } else {
    wavReadPos_ = 0;
  }
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (b.Lock(0, b.size(), &p1, &n1, &p2, &n2)) {
    std::memset(p1, 0, n1);
    // A WAV that fits is copied in whole here. The rest of the buffer stays zeroed, and no segment
    // is ever refilled.
    if (wavFits_) std::memcpy(p1, wav_.samples.data(), std::min<size_t>(n1, wav_.samples.size()));
    b.Unlock();
  }
  if (wavFits_) return;
  // Only segment 0 holds data now, and segments 1 and 2 are silent. The notice at offset 0 fires
  // when playback starts, and it gets segment 1 filled before the cursor reaches it.
  FillSegmentLocked(0);
  nextSegment_ = 1;
}

bool CDSoundStreamBuffer::Reprime() {
  std::lock_guard<std::mutex> lock(fillMutex_);
  PrimeLocked();
  return true;
}

namespace {
std::atomic<int> g_refillPollMs{0};  // 0: kRefillPollMs
}  // namespace

void CDSoundStreamBuffer::SetRefillPollForTests(int ms) { g_refillPollMs.store(ms, std::memory_order_relaxed); }

bool CDSoundStreamBuffer::Start() {
  // The test poll is read here, at Start, so a change affects only streams started after it.
  if (const int poll = g_refillPollMs.load(std::memory_order_relaxed); poll > 0) refillPollMs_ = poll;
  events_ = std::make_shared<vt::audio::EventSet>(4);
  // Each notice sets the event with its index: 0, 1 and 2 at the segment starts, and 3 when the
  // buffer stops.
  PositionNotice notices[4] = {{0, events_, 0},
                               {segmentSize_, events_, 1},
                               {2 * segmentSize_, events_, 2},
                               {vt::audio::kNoticeStop, events_, 3}};
  // The notices are registered before priming and before the thread starts, so no segment boundary
  // passes unseen.
  if (!buffers_.front()->SetNotificationPositions(notices)) return false;
  {
    std::lock_guard<std::mutex> lock(fillMutex_);
    PrimeLocked();
  }
  // The thread starts only after PrimeLocked, so the first notice finds segment 0 filled and
  // nextSegment_ at 1.
  thread_ = std::thread([this] { RefillThread(); });
  return true;
}

void CDSoundStreamBuffer::RefillThread() {
  while (!stopRequest_.load(std::memory_order_acquire)) {
    int e = events_->WaitAny(refillPollMs_);
    // A negative result only loops back to the stop check, and Done is not called for it.
    if (e < 0) continue;
    // Event 3 (the buffer stopped), and the destructor's wake-up of event 0 once the stop request
    // is set, skip the fill but still reach Done.
    if (e <= 2 && !stopRequest_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(fillMutex_);
      if (!wavFits_) {
        // The cursor entered a segment: fill the one after it.
        uint32_t real = FillSegmentLocked(nextSegment_);
        if (real == 0) {
          // The first dry fill marks the end; by the next one the last samples have played.
          if (endOffset_ < 0) {
            // The first dry fill records the byte offset of the empty segment in endOffset_. For
            // example, with 352,800-byte segments and nextSegment_ at 2, that is 705,600.
            endOffset_ = static_cast<int64_t>(nextSegment_) * segmentSize_;
          } else {
            // The second dry fill comes one segment later. By then the last real data has played,
            // so the buffer is stopped.
            buffers_.front()->Stop();
          }
        }
        // Filling stays one segment ahead of the cursor: a notice for segment 0 fills 1, 1 fills
        // 2, and 2 fills 0.
        nextSegment_ = (nextSegment_ + 1) % 3;
      }
    }
    // Done is called after each handled notice; WaitRefillIdle waits on this to see that every
    // pending notice is handled.
    events_->Done();
  }
}

std::unique_ptr<CDSoundStreamBuffer> CreateStreamSound(MemorySourceDesc desc) {
  if (!desc.image) return nullptr;
  std::span<const uint8_t> bytes = desc.image->bytes();
  // The offset is applied only when it lies within the image; otherwise the whole image is
  // examined.
  if (desc.start <= bytes.size()) bytes = bytes.subspan(desc.start);
  const char* name = desc.image->name().c_str();
  bool isOgg = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
  // Fifteen bytes are required, so the "RIFF", "WAVE" and "fmt" tags at offsets 0, 8 and 12 can
  // all be compared.
  bool isWav = bytes.size() >= 15 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
               std::memcmp(bytes.data() + 8, "WAVE", 4) == 0 && std::memcmp(bytes.data() + 12, "fmt", 3) == 0;
  if (!isOgg && !isWav) {
    DebugPrint("sound: %s: neither Ogg nor WAV; no stream\n", name);
    return nullptr;  // desc goes out of scope here: the image is released at once
  }
  std::unique_ptr<COggSource> ogg;
  WavImage wav;
  WaveFormat format;
  uint64_t dataBytes = 0;
  if (isOgg) {
    ogg = std::make_unique<COggSource>();
    if (ogg->Open(desc) != 1) return nullptr;
    format = ogg->format();
    dataBytes = ogg->totalSize();
  } else {
    if (!ParseWavImage(bytes, name, &wav)) return nullptr;
    format = wav.format;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
      format.formatTag = vt::audio::kFormatExtensible;
    dataBytes = wav.samples.size();
  }
  uint32_t bufferBytes = StreamBufferBytes(dataBytes, format);
  if (bufferBytes == 0) {
    DebugPrint("sound: %s: too short for a stream\n", name);
    return nullptr;
  }
  auto buffer = CreateStreamBuffer(bufferBytes, format);
  if (!buffer) return nullptr;
  std::unique_ptr<CDSoundStreamBuffer> stream(new CDSoundStreamBuffer(std::move(buffer)));
  stream->kind_ = isOgg ? CDSoundStreamBuffer::kKindOgg : CDSoundStreamBuffer::kKindWav;
  // bufferBytes is a multiple of 3 * blockAlign, so each segment holds whole blocks. For example,
  // 996 bytes at blockAlign 4 gives 332-byte segments of 83 blocks.
  stream->segmentSize_ = bufferBytes / 3;
  if (isOgg) {
    stream->ogg_ = std::move(ogg);
    stream->decodeBuffer_.resize(stream->segmentSize_);
  } else {
    // The stream keeps the descriptor, so the image the span in wav_ points into stays held for
    // the stream's life.
    stream->wavImage_ = desc;
    stream->wav_ = wav;
    // A WAV fits only when its samples fit the buffer whole. That happens when the data is at most
    // six seconds and a multiple of 3 * blockAlign: 996 bytes fits, but 1,000 bytes streams
    // through a 996-byte buffer.
    stream->wavFits_ = wav.samples.size() <= bufferBytes;
  }
  // If Start fails, the stream is destroyed; no thread has been started to join yet.
  if (!stream->Start()) return nullptr;
  return stream;
}
