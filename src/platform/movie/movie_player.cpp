// The FFmpeg movie player: video decoded on demand up to the clock's position, the sound track
// decoded whole at open into one mixer buffer that plays beside the clock.
#include "platform/movie/movie_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>

#include "app/lib_debug.h"
#include "platform/audio/sound_mixer.h"
#include "platform/movie/ffmpeg_api.h"

namespace vt::movie {
namespace {

// Open refuses any picture wider or taller than this. That bounds the converted buffer: 4096 ×
// 4096 × 4 bytes is 64 MiB at 32 bits.
constexpr int kMaxSide = 4096;
// Longer sound tracks are cut: the whole track sits in memory (10 minutes is 106 MB).
constexpr double kMaxAudioSeconds = 600.0;

// The fallback clock, in nanoseconds, used when the player was given no Clock.
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The buffer starts zeroed, so the text is terminated even if av_strerror writes nothing.
std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(err, text, sizeof text);
  return text;
}

struct MovieScan {
  // An empty pcm means the movie has no usable sound track, or none was wanted.
  std::vector<int16_t> pcm;  // the sound track at 44100 Hz stereo 16-bit, from the movie's start
  double videoEnd = 0.0;     // seconds after the start where the last picture ends
};

// One pass over the file: the end of its pictures (program streams carry no reliable length)
// and, when wanted, the whole sound track decoded.
MovieScan ScanMovie(const std::string& path, int videoStream, double movieStart, double frameTime,
                    bool wantSound) {
  MovieScan scan;
  std::vector<int16_t>& pcm = scan.pcm;
  AVFormatContext* fmt = nullptr;
  // A file that cannot be opened yields videoEnd 0 and no sound.
  if (Av().avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return scan;
  AVCodecContext* dec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pkt = Av().av_packet_alloc();
  AVFrame* frame = Av().av_frame_alloc();
  int stream = -1;
  // A sound track is looked for only when the caller wants sound and the stream information was
  // found.
  if (Av().avformat_find_stream_info(fmt, nullptr) >= 0 && wantSound) {
    stream = Av().av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  }
  if (stream >= 0) {
    const AVCodec* codec = Av().avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    dec = codec ? Av().avcodec_alloc_context3(codec) : nullptr;
    if (dec == nullptr || Av().avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0 ||
        Av().avcodec_open2(dec, codec, nullptr) < 0) {
      // Clearing stream leaves a video-only scan; the read loop still runs so that videoEnd is
      // measured.
      stream = -1;
    }
  }
  if (stream >= 0) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Converts any source layout, sample format and rate to packed stereo S16 at 44100 Hz, the
    // format Open gives the mixer buffer.
    if (Av().swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &dec->ch_layout, dec->sample_fmt,
                                 dec->sample_rate, 0, nullptr) < 0 ||
        Av().swr_init(swr) < 0) {
      stream = -1;
    }
  }
  // Counts int16 values, two per stereo frame: 600 × 44100 × 2 is 52,920,000 values, or about 106
  // MB.
  const size_t maxSamples = static_cast<size_t>(kMaxAudioSeconds * 44100) * 2;
  bool first = true;
  // The number of int16 values to cut from the head once decoding is done.
  size_t skip = 0;
  AVRational tb = stream >= 0 ? fmt->streams[stream]->time_base : AVRational{1, 1};
  auto drain = [&]() {
    while (Av().avcodec_receive_frame(dec, frame) == 0) {
      if (first) {
        first = false;
        // A track that starts after the picture gets silence in front; one that starts
        // before it loses its head.
        if (frame->pts != AV_NOPTS_VALUE) {
          // Example: the first sound frame at 1.5 s with movieStart 1.0 gives lead 0.5, so 44,100
          // zero values go in front. A lead of -0.25 sets skip to 22,050. A lead of 10 s or more
          // either way is ignored.
          double lead = frame->pts * av_q2d(tb) - movieStart;
          if (lead > 0 && lead < 10.0) pcm.resize(static_cast<size_t>(lead * 44100) * 2, 0);
          if (lead < 0 && lead > -10.0) skip = static_cast<size_t>(-lead * 44100) * 2;
        }
      }
      // swr_get_out_samples gives an upper bound on output frames per channel. pcm grows by that
      // bound and is then cut back to what swr_convert actually wrote.
      int room = Av().swr_get_out_samples(swr, frame->nb_samples);
      if (room <= 0) continue;
      size_t at = pcm.size();
      pcm.resize(at + static_cast<size_t>(room) * 2);
      // Packed S16 output has a single plane, so one pointer serves both channels.
      uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data() + at);
      int got = Av().swr_convert(swr, &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
      // A negative result (an error) counts as no samples.
      pcm.resize(at + static_cast<size_t>(std::max(got, 0)) * 2);
      Av().av_frame_unref(frame);
    }
  };
  // A videoStream out of range keeps the time base 1/1, and no packet ever matches it.
  AVRational vtb = (videoStream >= 0 && videoStream < static_cast<int>(fmt->nb_streams))
                       ? fmt->streams[videoStream]->time_base
                       : AVRational{1, 1};
  // Not every picture carries a time stamp: those without one follow the last stamped one.
  double lastStamp = -1.0;
  int sinceStamp = 0;
  while (Av().av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == videoStream) {
      // The presentation stamp is preferred, with the decode stamp as a fallback.
      int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (ts != AV_NOPTS_VALUE) {
        lastStamp = ts * av_q2d(vtb) - movieStart;
        sinceStamp = 0;
      } else {
        ++sinceStamp;
      }
      // Example: with frameTime 1/30, a stamp at 2.0 followed by two unstamped packets gives 2.0 +
      // 3/30 = 2.1. A stamp before movieStart counts from 0.
      scan.videoEnd = std::max(scan.videoEnd, std::max(lastStamp, 0.0) + (sinceStamp + 1) * frameTime);
    }
    // Once pcm reaches maxSamples, no more sound packets are decoded. A packet the decoder refuses
    // is skipped.
    if (stream >= 0 && pkt->stream_index == stream && pcm.size() < maxSamples &&
        Av().avcodec_send_packet(dec, pkt) >= 0) {
      drain();
    }
    Av().av_packet_unref(pkt);
  }
  if (stream >= 0) {
    // The null packet flushes the decoder so its last frames come out.
    Av().avcodec_send_packet(dec, nullptr);
    drain();
    // The head is cut once from the whole track; the min keeps the cut within the decoded size.
    pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(std::min(skip, pcm.size())));
    // The final drain can pass the limit, so the track is trimmed to it here.
    if (pcm.size() > maxSamples) pcm.resize(maxSamples);
  }
  Av().swr_free(&swr);
  Av().av_frame_free(&frame);
  Av().av_packet_free(&pkt);
  Av().avcodec_free_context(&dec);
  Av().avformat_close_input(&fmt);
  return scan;
}

}  // namespace

// True only when FFmpeg loads, the file opens, its stream information is found and it has a video
// stream. Nothing is decoded.
bool ProbeMovieFile(const std::string& path) {
  if (!LoadFfmpeg()) return false;
  AVFormatContext* fmt = nullptr;
  if (Av().avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return false;
  bool ok = Av().avformat_find_stream_info(fmt, nullptr) >= 0 &&
            Av().av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
  Av().avformat_close_input(&fmt);
  return ok;
}

// The methods that change the player's state take mutex first and then use the helpers below.
struct MoviePlayer::Impl {
  std::mutex mutex;
  Clock clock;
  std::shared_ptr<vt::audio::SoundDevice> device;

  AVFormatContext* fmt = nullptr;
  AVCodecContext* vdec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* cur = nullptr;      // the frame showing (decoded, not yet converted when curDirty)
  AVFrame* pending = nullptr;  // the next decoded frame, after the position
  int vstream = -1;
  AVRational tb{1, 1};
  // rowBytes is w × bpp / 8 with no padding: 640 pixels at 24 bits give 1920 bytes.
  int w = 0, h = 0, bpp = 24, rowBytes = 0;
  double frameTime = 1.0 / 60.0;
  // startTime is the first picture's time in seconds. All positions and decoded stamps are counted
  // from it.
  double duration = 0, startTime = 0;
  // eof is set once no more frames will come. flushed is set once the null packet has been sent at
  // the end of the file.
  bool haveCur = false, havePending = false, eof = false, flushed = false;
  // lastPts is the stamp of the last decoded frame; a frame without a stamp gets lastPts +
  // frameTime.
  double curPts = -1, pendingPts = 0, lastPts = -1;
  std::vector<uint8_t> converted;
  bool convertedValid = false;

  PlayState state = PlayState::kStopped;
  // basePos is the position at the last Run, Pause, Stop or Seek. runStart is the clock reading,
  // in nanoseconds, from which a running movie counts.
  double basePos = 0;
  int64_t runStart = 0;
  // completeQueued lets kEventComplete be queued only once per arrival at the end.
  bool completeQueued = false;
  std::deque<int> events;
  std::function<void()> notify;
  std::shared_ptr<vt::audio::SoundBuffer> audio;
  // Kept in hundredths of a decibel so that a buffer created later by Open gets it too.
  int32_t volume = 0;

  int64_t Now() const { return clock ? clock() : SteadyNs(); }

  // Used by Close and by each failure path of Open, so it copes with any subset of the resources
  // having been allocated. It also drops any undelivered events.
  void CloseLocked() {
    if (audio) audio->Stop();
    audio.reset();
    Av().sws_freeContext(sws);
    sws = nullptr;
    Av().av_frame_free(&cur);
    Av().av_frame_free(&pending);
    Av().av_packet_free(&pkt);
    Av().avcodec_free_context(&vdec);
    if (fmt != nullptr) Av().avformat_close_input(&fmt);
    vstream = -1;
    haveCur = havePending = eof = flushed = convertedValid = false;
    state = PlayState::kStopped;
    basePos = 0;
    completeQueued = false;
    events.clear();
    converted.clear();
    w = h = 0;
  }

  double PositionLocked() {
    double pos = basePos;
    // While running, the position is basePos plus the elapsed time: basePos 2.0 and 1.5e9 ns
    // elapsed give 3.5.
    if (state == PlayState::kRunning) pos += static_cast<double>(Now() - runStart) / 1e9;
    pos = std::clamp(pos, 0.0, duration);
    // Reading the position has a side effect. The first read at or past the end while running
    // queues kEventComplete and calls notify with the mutex held, so notify must not call back
    // into this player.
    if (state == PlayState::kRunning && pos >= duration && !completeQueued) {
      completeQueued = true;
      events.push_back(kEventComplete);
      if (notify) notify();
    }
    return pos;
  }

  void PlaceAudio(double pos) {
    if (!audio) return;
    // Four bytes per stereo 16-bit frame: 2.5 s gives 110,250 × 4 = 441,000. A position past the
    // buffer stops the sound instead.
    uint32_t byte = static_cast<uint32_t>(pos * 44100.0) * 4;
    if (byte >= audio->size()) {
      audio->Stop();
      return;
    }
    audio->SetCurrentPosition(byte);
  }

  // Next decoded frame into `out`; false at the end or on a read error.
  bool DecodeNext(AVFrame* out, double* pts) {
    // The guard bounds the loop, so a stream that never yields a frame ends as eof.
    for (int guard = 0; guard < 100000; ++guard) {
      int r = Av().avcodec_receive_frame(vdec, out);
      if (r == 0) {
        int64_t ts = out->best_effort_timestamp;
        *pts = (ts == AV_NOPTS_VALUE) ? lastPts + frameTime : ts * av_q2d(tb) - startTime;
        lastPts = *pts;
        return true;
      }
      // Any result other than EAGAIN, including the end after the flush, ends decoding for good.
      if (r != AVERROR(EAGAIN)) {
        eof = true;
        return false;
      }
      if (flushed) {
        eof = true;
        return false;
      }
      // At the end of the file a null packet is sent and the loop keeps receiving until the
      // decoder reports its end.
      int rr = Av().av_read_frame(fmt, pkt);
      if (rr < 0) {
        Av().avcodec_send_packet(vdec, nullptr);
        flushed = true;
        continue;
      }
      // Packets of other streams are dropped.
      if (pkt->stream_index == vstream) Av().avcodec_send_packet(vdec, pkt);  // a damaged packet is skipped
      Av().av_packet_unref(pkt);
    }
    eof = true;
    return false;
  }

  void SeekDecoder(double target) {
    // The target goes back into stream units. AVSEEK_FLAG_BACKWARD lands on a keyframe at or
    // before it, and the flush discards frames decoded before the seek.
    int64_t ts = static_cast<int64_t>((target + startTime) / av_q2d(tb));
    Av().av_seek_frame(fmt, vstream, ts, AVSEEK_FLAG_BACKWARD);
    Av().avcodec_flush_buffers(vdec);
    haveCur = havePending = eof = flushed = convertedValid = false;
    // Set so that an unstamped first frame after the seek gets the target as its stamp.
    lastPts = target - frameTime;
  }

  // Leaves cur as the last frame stamped at or before target, and pending as the next one.
  // Example: with curPts 1.0, target 1.1 and 0.04 s frames, cur becomes the 1.08 frame and the
  // 1.12 frame stays pending. Going backwards, or more than 2 s ahead, seeks first.
  void DecodeTo(double target) {
    const double eps = 1e-6;
    if (haveCur && target + eps < curPts) SeekDecoder(target);
    // A jump far ahead goes through a seek rather than decoding every frame between.
    if (haveCur && target - curPts > 2.0) SeekDecoder(target);
    while (true) {
      if (!havePending) {
        if (eof || !DecodeNext(pending, &pendingPts)) break;
        havePending = true;
      }
      // A pending frame later than the target waits for a later call.
      if (haveCur && pendingPts > target + eps) break;
      std::swap(cur, pending);
      curPts = pendingPts;
      haveCur = true;
      havePending = false;
      convertedValid = false;
      // With no current frame yet, as after Open or a seek, the first decoded frame is taken even
      // though it lies past the target.
      if (pendingPts > target + eps) break;  // the first frame shows even before its time
    }
  }

  // Scales cur to w × h as BGR24, or BGR0 with an unused fourth byte. The result stays valid until
  // a new frame becomes current.
  bool Convert() {
    if (!haveCur) return false;
    if (convertedValid) return true;
    AVPixelFormat dst = bpp == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
    // sws_getCachedContext reuses the context while the parameters are unchanged. A frame whose
    // size differs from the stream's is still scaled to w × h.
    sws = Av().sws_getCachedContext(sws, cur->width, cur->height, static_cast<AVPixelFormat>(cur->format), w,
                                    h, dst, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr) return false;
    converted.assign(static_cast<size_t>(rowBytes) * h, 0);
    // Written bottom-up: the last picture row lands first, as a grabbed bitmap has it.
    uint8_t* dstData[4] = {converted.data() + static_cast<size_t>(rowBytes) * (h - 1), nullptr, nullptr,
                           nullptr};
    // The negative stride, with the pointer at the last row, makes the rows go in bottom-up.
    int dstStride[4] = {-rowBytes, 0, 0, 0};
    Av().sws_scale(sws, cur->data, cur->linesize, 0, cur->height, dstData, dstStride);
    convertedValid = true;
    return true;
  }
};

MoviePlayer::MoviePlayer(Clock clock, std::shared_ptr<vt::audio::SoundDevice> device)
    : impl_(std::make_unique<Impl>()) {
  impl_->clock = std::move(clock);
  impl_->device = std::move(device);
}

MoviePlayer::~MoviePlayer() { Close(); }

// Closes any previous movie first. Each failure closes again and returns false. The lock is held
// for the whole open, including ScanMovie's second pass over the file.
bool MoviePlayer::Open(const std::string& path, int bitsPerPixel) {
  if (!LoadFfmpeg()) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  m.CloseLocked();
  int r = Av().avformat_open_input(&m.fmt, path.c_str(), nullptr, nullptr);
  if (r != 0) {
    DebugPrint("movie: %s: cannot open (%s)\n", path.c_str(), AvError(r).c_str());
    m.fmt = nullptr;
    return false;
  }
  if (Av().avformat_find_stream_info(m.fmt, nullptr) < 0) {
    DebugPrint("movie: %s: no stream information\n", path.c_str());
    m.CloseLocked();
    return false;
  }
  m.vstream = Av().av_find_best_stream(m.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (m.vstream < 0) {
    DebugPrint("movie: %s: no video stream\n", path.c_str());
    m.CloseLocked();
    return false;
  }
  AVStream* st = m.fmt->streams[m.vstream];
  const AVCodec* codec = Av().avcodec_find_decoder(st->codecpar->codec_id);
  m.vdec = codec ? Av().avcodec_alloc_context3(codec) : nullptr;
  if (m.vdec == nullptr || Av().avcodec_parameters_to_context(m.vdec, st->codecpar) < 0 ||
      Av().avcodec_open2(m.vdec, codec, nullptr) < 0) {
    DebugPrint("movie: %s: no decoder for its video\n", path.c_str());
    m.CloseLocked();
    return false;
  }
  m.w = st->codecpar->width;
  m.h = st->codecpar->height;
  if (m.w <= 0 || m.h <= 0 || m.w > kMaxSide || m.h > kMaxSide) {
    DebugPrint("movie: %s: frame size %d x %d refused\n", path.c_str(), m.w, m.h);
    m.CloseLocked();
    return false;
  }
  // Any depth other than 32 means 24.
  m.bpp = bitsPerPixel == 32 ? 32 : 24;
  m.rowBytes = m.w * (m.bpp / 8);
  m.tb = st->time_base;
  // The average rate is preferred. frameTime is its inverse: 30000/1001 gives about 0.0334 s. A
  // rate that is missing, not positive, NaN or over 10 s falls back to 1/60.
  AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  m.frameTime = (rate.num > 0 && rate.den > 0) ? av_q2d(av_inv_q(rate)) : 1.0 / 60.0;
  if (!(m.frameTime > 0.0) || m.frameTime > 10.0) m.frameTime = 1.0 / 60.0;
  // Position 0 is the first picture; the sound track is aligned to it.
  if (st->start_time != AV_NOPTS_VALUE) {
    // The stream's start is in its own time base, and the file's start is in AV_TIME_BASE units.
    m.startTime = st->start_time * av_q2d(st->time_base);
  } else if (m.fmt->start_time != AV_NOPTS_VALUE) {
    m.startTime = m.fmt->start_time / static_cast<double>(AV_TIME_BASE);
  }
  m.pkt = Av().av_packet_alloc();
  m.cur = Av().av_frame_alloc();
  m.pending = Av().av_frame_alloc();
  // Set so that an unstamped first frame gets stamp 0.
  m.lastPts = -m.frameTime;
  // The first frame decodes now: a file whose video does not decode fails here, not later.
  m.DecodeTo(0.0);
  // Convert must also succeed, so an unconvertible pixel format fails here.
  if (!m.haveCur || !m.Convert()) {
    DebugPrint("movie: %s: its video does not decode\n", path.c_str());
    m.CloseLocked();
    return false;
  }
  // The file is opened a second time for the scan. Sound is wanted only when the player has a
  // sound device.
  MovieScan scan = ScanMovie(path, m.vstream, m.startTime, m.frameTime, m.device != nullptr);
  // The longer of the picture and the sound, as the length of the whole movie.
  m.duration = std::max({m.frameTime, scan.videoEnd, scan.pcm.size() / 2 / 44100.0});
  if (!scan.pcm.empty()) {
    std::vector<int16_t>& pcm = scan.pcm;
    m.audio =
        m.device->CreateBuffer(vt::audio::MakePcmFormat(2, 44100, 16), static_cast<uint32_t>(pcm.size() * 2));
    if (m.audio) {
      uint8_t* p1;
      uint8_t* p2;
      uint32_t n1, n2;
      // The buffer is locked from 0 over its whole size, and the track is copied into the first
      // region.
      if (m.audio->Lock(0, m.audio->size(), &p1, &n1, &p2, &n2)) {
        std::memcpy(p1, pcm.data(), n1);
        m.audio->Unlock();
      }
      // Applies the stored volume, so a SetVolume call made before Open takes effect.
      m.audio->SetVolume(m.volume);
    }
  }
  return true;
}

void MoviePlayer::Close() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->CloseLocked();
}

bool MoviePlayer::IsOpen() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->fmt != nullptr;
}
// These getters read without the mutex.
int MoviePlayer::width() const { return impl_->w; }
int MoviePlayer::height() const { return impl_->h; }
int MoviePlayer::bitsPerPixel() const { return impl_->bpp; }
int MoviePlayer::bytesPerRow() const { return impl_->rowBytes; }
double MoviePlayer::AverageFrameTime() const { return impl_->frameTime; }
double MoviePlayer::Duration() const { return impl_->duration; }

// -1 when no movie is open.
double MoviePlayer::Position() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->fmt == nullptr) return -1.0;
  return impl_->PositionLocked();
}

// Resumes from the current position; calling it while already running does nothing and returns
// true. completeQueued is cleared only before the end, so running at the end does not queue the
// event again.
bool MoviePlayer::Run() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  if (m.fmt == nullptr) return false;
  if (m.state == PlayState::kRunning) return true;
  m.basePos = m.PositionLocked();
  m.runStart = m.Now();
  m.state = PlayState::kRunning;
  if (m.basePos < m.duration) m.completeQueued = false;
  if (m.audio) {
    m.PlaceAudio(m.basePos);
    // The sound starts only when the position lies inside the buffer; otherwise PlaceAudio has
    // already stopped it.
    if (static_cast<uint32_t>(m.basePos * 44100.0) * 4 < m.audio->size()) m.audio->Play(false);
  }
  return true;
}

// Freezes the position in basePos and stops the sound.
bool MoviePlayer::Pause() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  if (m.fmt == nullptr) return false;
  m.basePos = m.PositionLocked();
  m.state = PlayState::kPaused;
  if (m.audio) m.audio->Stop();
  return true;
}

// Behaves like Pause apart from the state it sets: the position is kept, not rewound.
bool MoviePlayer::Stop() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  if (m.fmt == nullptr) return false;
  m.basePos = m.PositionLocked();
  m.state = PlayState::kStopped;
  if (m.audio) m.audio->Stop();
  return true;
}

// Rejects NaN and infinity and clamps the target into the movie. It restarts the running count
// from the new position. A paused movie's sound is placed later, by Run.
bool MoviePlayer::Seek(double seconds) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  if (m.fmt == nullptr || !std::isfinite(seconds)) return false;
  m.basePos = std::clamp(seconds, 0.0, m.duration);
  m.runStart = m.Now();
  if (m.basePos < m.duration) m.completeQueued = false;
  if (m.state == PlayState::kRunning) m.PlaceAudio(m.basePos);
  return true;
}

// Reads the position for its side effect of queueing completion. The state itself stays kRunning
// at the end.
PlayState MoviePlayer::GetState() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->PositionLocked();
  return impl_->state;
}

// Decodes up to the current position and copies the converted picture out: h rows of bytesPerRow
// bytes, bottom row first.
bool MoviePlayer::GetCurrentFrame(std::vector<uint8_t>* out) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  if (m.fmt == nullptr || out == nullptr) return false;
  m.DecodeTo(m.PositionLocked());
  if (!m.Convert()) return false;
  *out = m.converted;
  return true;
}

// Events come out in the order they were queued; false when none wait.
bool MoviePlayer::GetEvent(int* code) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->events.empty() || code == nullptr) return false;
  *code = impl_->events.front();
  impl_->events.pop_front();
  return true;
}

// notify is called from PositionLocked while the mutex is held.
void MoviePlayer::SetNotify(std::function<void()> notify) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->notify = std::move(notify);
}

// Applies now to the existing buffer, and to any buffer a later Open creates.
void MoviePlayer::SetVolume(int32_t hundredthsDb) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->volume = hundredthsDb;
  if (impl_->audio) impl_->audio->SetVolume(hundredthsDb);
}

}  // namespace vt::movie
