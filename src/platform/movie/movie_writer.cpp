// MPEG-1/MP2 program-stream writer over libavformat and libavcodec.
#include "platform/movie/movie_writer.h"

#include <cmath>
#include <vector>

#include "app/lib_debug.h"
#include "platform/movie/ffmpeg_api.h"

namespace vt::movie {
namespace {

// Owns every FFmpeg object for one write; the destructor frees whatever was made, so each early
// return in WriteMpegMovie releases it and closes the file if it was opened.
struct Writer {
  AVFormatContext* oc = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* vframe = nullptr;
  AVFrame* aframe = nullptr;
  AVPacket* pkt = nullptr;

  ~Writer() {
    Av().sws_freeContext(sws);
    Av().av_frame_free(&vframe);
    Av().av_frame_free(&aframe);
    Av().av_packet_free(&pkt);
    Av().avcodec_free_context(&venc);
    Av().avcodec_free_context(&aenc);
    if (oc != nullptr) {
      if (oc->pb != nullptr) Av().avio_closep(&oc->pb);
      Av().avformat_free_context(oc);
    }
  }

  // Writes out every packet the encoder has ready, rescaled from the encoder's time base to the
  // stream's; EAGAIN (it needs more input) and EOF (fully flushed) both end with success.
  bool Drain(AVCodecContext* enc, AVStream* st) {
    while (true) {
      int r = Av().avcodec_receive_packet(enc, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      Av().av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (Av().av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
  }
};

}  // namespace

bool WriteMpegMovie(const std::string& path, const MovieRecipe& recipe) {
  if (!LoadFfmpeg()) return false;
  Writer w;
  if (Av().avformat_alloc_output_context2(&w.oc, nullptr, "mpeg", path.c_str()) < 0 || w.oc == nullptr)
    return false;
  // Bit-exact flags on the muxer, the encoders and the scaler keep the output bytes the same from
  // run to run.
  w.oc->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* vcodec = Av().avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  if (vcodec == nullptr) return false;
  w.vst = Av().avformat_new_stream(w.oc, nullptr);
  w.venc = Av().avcodec_alloc_context3(vcodec);
  w.venc->width = recipe.width;
  w.venc->height = recipe.height;
  // With a 1/fps time base a frame's pts is its index: at 30 fps, frame 30 sits at 1 s.
  w.venc->time_base = AVRational{1, recipe.fps};
  w.venc->framerate = AVRational{recipe.fps, 1};
  w.venc->pix_fmt = AV_PIX_FMT_YUV420P;
  w.venc->gop_size = 12;
  // Without B-frames, packets leave the encoder in the order the frames went in.
  w.venc->max_b_frames = 0;
  w.venc->bit_rate = 600000;
  w.venc->thread_count = 1;
  w.venc->flags |= AV_CODEC_FLAG_BITEXACT;
  if (Av().avcodec_open2(w.venc, vcodec, nullptr) < 0) return false;
  // Copied after avcodec_open2, so the stream gets the values the encoder set up when it opened.
  Av().avcodec_parameters_from_context(w.vst->codecpar, w.venc);
  w.vst->time_base = w.venc->time_base;

  if (recipe.sound) {
    const AVCodec* acodec = Av().avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (acodec == nullptr) return false;
    w.ast = Av().avformat_new_stream(w.oc, nullptr);
    w.aenc = Av().avcodec_alloc_context3(acodec);
    w.aenc->sample_fmt = AV_SAMPLE_FMT_S16;
    w.aenc->sample_rate = 44100;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    Av().av_channel_layout_copy(&w.aenc->ch_layout, &stereo);
    w.aenc->bit_rate = 128000;
    // A 1/44100 time base makes an audio pts a sample count.
    w.aenc->time_base = AVRational{1, 44100};
    w.aenc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (Av().avcodec_open2(w.aenc, acodec, nullptr) < 0) return false;
    Av().avcodec_parameters_from_context(w.ast->codecpar, w.aenc);
    w.ast->time_base = w.aenc->time_base;
  }
  // The file is created only after both encoders opened, so an earlier failure leaves no file
  // behind.
  if (Av().avio_open(&w.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    DebugPrint("movie writer: cannot create %s\n", path.c_str());
    return false;
  }
  if (Av().avformat_write_header(w.oc, nullptr) < 0) return false;

  w.pkt = Av().av_packet_alloc();
  w.vframe = Av().av_frame_alloc();
  w.vframe->format = AV_PIX_FMT_YUV420P;
  w.vframe->width = recipe.width;
  w.vframe->height = recipe.height;
  if (Av().av_frame_get_buffer(w.vframe, 0) < 0) return false;
  w.sws = Av().sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGB24, recipe.width, recipe.height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                              nullptr, nullptr);
  if (w.sws == nullptr) return false;
  if (w.aenc != nullptr) {
    w.aframe = Av().av_frame_alloc();
    w.aframe->format = AV_SAMPLE_FMT_S16;
    // The encoder takes whole frames of its own frame_size samples, so each audio frame carries
    // exactly that many.
    w.aframe->nb_samples = w.aenc->frame_size;
    Av().av_channel_layout_copy(&w.aframe->ch_layout, &w.aenc->ch_layout);
    w.aframe->sample_rate = 44100;
    if (Av().av_frame_get_buffer(w.aframe, 0) < 0) return false;
  }

  // Rounded totals: 2.5 s at 30 fps gives 75 frames and 110250 samples.
  const int frames = static_cast<int>(std::lround(recipe.seconds * recipe.fps));
  const int64_t samples = static_cast<int64_t>(std::lround(recipe.seconds * 44100));
  std::vector<uint8_t> rgb(static_cast<size_t>(recipe.width) * recipe.height * 3);
  int nextFrame = 0;
  int64_t nextSample = 0;
  while (nextFrame < frames || (w.aenc != nullptr && nextSample < samples)) {
    // Whichever stream's next timestamp is earlier goes first, video on a tie. At 30 fps with
    // nextFrame 1 (0.0333 s) and nextSample 1152 (0.0261 s), audio goes next.
    bool videoFirst = w.aenc == nullptr || nextSample >= samples ||
                      (nextFrame < frames && static_cast<double>(nextFrame) / recipe.fps <=
                                                 static_cast<double>(nextSample) / 44100.0);
    if (videoFirst) {
      // Without paint, the buffer keeps its last picture, black at the start.
      if (recipe.paint) recipe.paint(nextFrame, rgb.data());
      // The encoder may still hold the frame's buffer; this gives the frame a buffer it can write
      // before sws_scale fills it.
      if (Av().av_frame_make_writable(w.vframe) < 0) return false;
      const uint8_t* src[1] = {rgb.data()};
      int stride[1] = {recipe.width * 3};
      Av().sws_scale(w.sws, src, stride, 0, recipe.height, w.vframe->data, w.vframe->linesize);
      w.vframe->pts = nextFrame++;
      if (Av().avcodec_send_frame(w.venc, w.vframe) < 0 || !w.Drain(w.venc, w.vst)) return false;
    } else {
      if (Av().av_frame_make_writable(w.aframe) < 0) return false;
      // S16 is packed, so samples are interleaved left, right.
      auto* lr = reinterpret_cast<int16_t*>(w.aframe->data[0]);
      for (int i = 0; i < w.aframe->nb_samples; ++i) {
        int64_t at = nextSample + i;
        if (recipe.tone) {
          recipe.tone(at, lr + 2 * i);
        } else {
          // The default sound is a 440 Hz sine at amplitude 3000, the same on both channels.
          int16_t v = static_cast<int16_t>(3000 * std::sin(2 * 3.14159265358979 * 440.0 * at / 44100.0));
          lr[2 * i] = lr[2 * i + 1] = v;
        }
      }
      w.aframe->pts = nextSample;
      nextSample += w.aframe->nb_samples;
      if (Av().avcodec_send_frame(w.aenc, w.aframe) < 0 || !w.Drain(w.aenc, w.ast)) return false;
    }
  }
  // A null frame starts the encoder's flush; Drain then writes the held packets until EOF.
  Av().avcodec_send_frame(w.venc, nullptr);
  if (!w.Drain(w.venc, w.vst)) return false;
  if (w.aenc != nullptr) {
    Av().avcodec_send_frame(w.aenc, nullptr);
    if (!w.Drain(w.aenc, w.ast)) return false;
  }
  // Success rests on the trailer; the Writer's destructor then closes the file.
  return Av().av_write_trailer(w.oc) == 0;
}

}  // namespace vt::movie
