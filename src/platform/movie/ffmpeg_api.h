// FFmpeg, opened on first use. Its libraries are not linked: they pull about 130 others into
// every process, and loading those cost each start of the game and of every test program a
// sixth of a second (half a second under the address sanitizer), though only movies need them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vt::movie {

// Every FFmpeg function the movie player and writer call, with the library that holds it.
// (av_q2d and av_inv_q are inline in the headers and need no entry.)
#define VT_FFMPEG_FUNCTIONS(X)                \
  X(avutil, av_channel_layout_copy)           \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_get_buffer)              \
  X(avutil, av_frame_make_writable)           \
  X(avutil, av_frame_unref)                   \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_strerror)                      \
  X(swresample, swr_alloc_set_opts2)          \
  X(swresample, swr_convert)                  \
  X(swresample, swr_free)                     \
  X(swresample, swr_get_out_samples)          \
  X(swresample, swr_init)                     \
  X(swscale, sws_freeContext)                 \
  X(swscale, sws_getCachedContext)            \
  X(swscale, sws_getContext)                  \
  X(swscale, sws_scale)                       \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_rescale_ts)            \
  X(avcodec, av_packet_unref)                 \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_find_decoder)            \
  X(avcodec, avcodec_find_encoder)            \
  X(avcodec, avcodec_flush_buffers)           \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_parameters_to_context)   \
  X(avcodec, avcodec_receive_frame)           \
  X(avcodec, avcodec_receive_packet)          \
  X(avcodec, avcodec_send_frame)              \
  X(avcodec, avcodec_send_packet)             \
  X(avformat, av_find_best_stream)            \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_read_frame)                  \
  X(avformat, av_seek_frame)                  \
  X(avformat, av_write_trailer)               \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_close_input)           \
  X(avformat, avformat_find_stream_info)      \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_open_input)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avio_closep)                    \
  X(avformat, avio_open)

struct FfmpegApi {
#define VT_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
  VT_FFMPEG_FUNCTIONS(VT_FFMPEG_MEMBER)
#undef VT_FFMPEG_MEMBER
};

// Opens the libraries once (the versions the game was built against) and quiets their log.
// False when a library or a function is missing; the reason is logged once.
bool LoadFfmpeg();

// The functions; only after LoadFfmpeg() answered true.
const FfmpegApi& Av();

}  // namespace vt::movie
