// The FFmpeg libraries, loaded when a movie or a fixture first needs them: a program that plays no
// movie never maps them (they and what they pull in are over a hundred shared libraries, which
// every start of every program would otherwise load and relocate).
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The functions used, each with the library that holds it.
#define KX_FFMPEG_FUNCTIONS(X)                                                                      \
    X(avutil, av_log_set_level)                                                                     \
    X(avutil, av_rescale_q)                                                                         \
    X(avutil, av_frame_alloc)                                                                       \
    X(avutil, av_frame_free)                                                                        \
    X(avutil, av_frame_unref)                                                                       \
    X(avutil, av_frame_get_buffer)                                                                  \
    X(avutil, av_frame_make_writable)                                                               \
    X(avutil, av_channel_layout_copy)                                                               \
    X(avutil, av_free)                                                                              \
    X(avcodec, av_packet_alloc)                                                                     \
    X(avcodec, av_packet_free)                                                                      \
    X(avcodec, av_packet_unref)                                                                     \
    X(avcodec, av_packet_rescale_ts)                                                                \
    X(avcodec, avcodec_find_decoder)                                                                \
    X(avcodec, avcodec_find_encoder)                                                                \
    X(avcodec, avcodec_alloc_context3)                                                              \
    X(avcodec, avcodec_free_context)                                                                \
    X(avcodec, avcodec_open2)                                                                       \
    X(avcodec, avcodec_parameters_to_context)                                                       \
    X(avcodec, avcodec_parameters_from_context)                                                     \
    X(avcodec, avcodec_send_packet)                                                                 \
    X(avcodec, avcodec_receive_frame)                                                               \
    X(avcodec, avcodec_send_frame)                                                                  \
    X(avcodec, avcodec_receive_packet)                                                              \
    X(avformat, avformat_open_input)                                                                \
    X(avformat, avformat_find_stream_info)                                                          \
    X(avformat, avformat_close_input)                                                               \
    X(avformat, av_find_best_stream)                                                                \
    X(avformat, av_read_frame)                                                                      \
    X(avformat, avio_feof)                                                                          \
    X(avformat, avformat_alloc_output_context2)                                                     \
    X(avformat, avformat_free_context)                                                              \
    X(avformat, avformat_new_stream)                                                                \
    X(avformat, avformat_write_header)                                                              \
    X(avformat, av_interleaved_write_frame)                                                         \
    X(avformat, av_write_trailer)                                                                   \
    X(avformat, avio_open_dyn_buf)                                                                  \
    X(avformat, avio_close_dyn_buf)                                                                 \
    X(swscale, sws_getCachedContext)                                                                \
    X(swscale, sws_scale)                                                                           \
    X(swscale, sws_freeContext)                                                                     \
    X(swresample, swr_alloc_set_opts2)                                                              \
    X(swresample, swr_init)                                                                         \
    X(swresample, swr_free)                                                                         \
    X(swresample, swr_get_out_samples)                                                              \
    X(swresample, swr_convert)

// One function pointer per entry of KX_FFMPEG_FUNCTIONS, each field named after the function it
// points to, so callers write Ff().avcodec_open2(...) where they would call the function directly.
// Adding an X line to the list adds the matching field here with no other change to this struct.
struct PLAT_FFMPEG {
// decltype(&::name) takes the pointer type from the prototype in the included FFmpeg headers, so
// each field follows those headers' signature and a call with the wrong arguments fails to
// compile. The leading :: names the global function rather than the field of the same name being
// declared.
#define KX_FFMPEG_POINTER(lib, name) decltype(&::name) name;
    // Expands the list once, giving one field per entry in the list's order; the library argument
    // is ignored in this expansion. The helper macro is undefined right after, so another
    // expansion of the same list can define that name again.
    KX_FFMPEG_FUNCTIONS(KX_FFMPEG_POINTER)
#undef KX_FFMPEG_POINTER
};

// The loaded functions, or nullptr where a library or a function is missing (a line on standard
// error says which, once). Loaded once, on the first call, from any thread.
const PLAT_FFMPEG* PlatFfmpeg(void);
// The loaded functions, for code that has already seen PlatFfmpeg() answer.
inline const PLAT_FFMPEG& Ff(void) { return *PlatFfmpeg(); }
