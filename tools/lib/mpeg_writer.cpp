/*
 * Encodes a generated clip into an MPEG program stream held in memory and returns its bytes, or an
 * empty vector on any failure. WriteMpeg1Movie sets up a muxer and an MPEG-1 video encoder, plus
 * an MP2 encoder when audio is requested. For each frame it converts RGB from the pixel callback
 * (or OgvFrameColour) to YUV 4:2:0, encodes it, and then adds tone audio up to that frame's end
 * time. Drain moves every ready packet from an encoder into the muxer. MUX owns all the libav
 * objects, so every early return releases whatever was allocated.
 */
#include "tools/lib/mpeg_writer.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

#include "platform/plat_ffmpeg.h"
#include "tools/lib/ogv_writer.h"

namespace {

// Clamps to 0..255 and then rounds to nearest, e.g. 300.2 gives 255 and 16.6 gives 17.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v))); }

struct MUX {
    AVFormatContext* pFmt = nullptr;
    AVCodecContext* pVideo = nullptr;
    AVCodecContext* pAudio = nullptr;
    AVStream* pVs = nullptr;
    AVStream* pAs = nullptr;
    AVFrame* pFrame = nullptr;
    AVFrame* pSound = nullptr;
    AVPacket* pPkt = nullptr;
    ~MUX()
    {
        Ff().av_packet_free(&pPkt);
        Ff().av_frame_free(&pFrame);
        Ff().av_frame_free(&pSound);
        Ff().avcodec_free_context(&pVideo);
        Ff().avcodec_free_context(&pAudio);
        if (pFmt) {
            // An output buffer that is still open here comes from an early return; it is closed
            // and its bytes discarded so they are not leaked.
            if (pFmt->pb) {
                uint8_t* p = nullptr;
                Ff().avio_close_dyn_buf(pFmt->pb, &p);
                Ff().av_free(p);
                pFmt->pb = nullptr;
            }
            Ff().avformat_free_context(pFmt);
        }
    }
};

// Returns true once the encoder wants more input or is fully flushed, and false on any encoder or
// write error. Timestamps are rescaled from the encoder time base to the stream time base before
// writing.
bool Drain(MUX* m, AVCodecContext* c, AVStream* s)
{
    for (;;) {
        const int r = Ff().avcodec_receive_packet(c, m->pPkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        Ff().av_packet_rescale_ts(m->pPkt, c->time_base, s->time_base);
        m->pPkt->stream_index = s->index;
        if (Ff().av_interleaved_write_frame(m->pFmt, m->pPkt) < 0) return false;
    }
}

}  // namespace

std::vector<uint8_t> WriteMpeg1Movie(const MPEG_WRITER_OPTIONS& opt)
{
    std::vector<uint8_t> out;
    if (!PlatFfmpeg()) return out;
    Ff().av_log_set_level(AV_LOG_ERROR);
    MUX m;
    // "mpeg" selects the MPEG program stream muxer.
    if (Ff().avformat_alloc_output_context2(&m.pFmt, nullptr, "mpeg", nullptr) < 0 || !m.pFmt) return out;
    const AVCodec* pVCodec = Ff().avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!pVCodec) return out;
    m.pVs = Ff().avformat_new_stream(m.pFmt, nullptr);
    m.pVideo = Ff().avcodec_alloc_context3(pVCodec);
    if (!m.pVs || !m.pVideo) return out;
    m.pVideo->width = opt.nWidth;
    m.pVideo->height = opt.nHeight;
    // A time base of 1/fps makes a frame's pts equal to its index.
    m.pVideo->time_base = AVRational{1, opt.nFps};
    m.pVideo->framerate = AVRational{opt.nFps, 1};
    m.pVideo->pix_fmt = AV_PIX_FMT_YUV420P;
    m.pVideo->bit_rate = opt.nBitRate;
    m.pVideo->gop_size = 12;
    // Without B-frames, the encoder emits packets in the same order as its input.
    m.pVideo->max_b_frames = 0;
    m.pVideo->thread_count = 1;
    m.pVideo->rc_buffer_size = 327680;
    m.pVideo->rc_max_rate = opt.nBitRate * 2;
    if (Ff().avcodec_open2(m.pVideo, pVCodec, nullptr) < 0) return out;
    Ff().avcodec_parameters_from_context(m.pVs->codecpar, m.pVideo);
    m.pVs->time_base = m.pVideo->time_base;

    if (opt.bAudio) {
        const AVCodec* pACodec = Ff().avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!pACodec) return out;
        m.pAs = Ff().avformat_new_stream(m.pFmt, nullptr);
        m.pAudio = Ff().avcodec_alloc_context3(pACodec);
        if (!m.pAs || !m.pAudio) return out;
        m.pAudio->sample_fmt = AV_SAMPLE_FMT_S16;
        m.pAudio->sample_rate = 44100;
        m.pAudio->bit_rate = 128000;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        Ff().av_channel_layout_copy(&m.pAudio->ch_layout, &stereo);
        m.pAudio->time_base = AVRational{1, 44100};
        if (Ff().avcodec_open2(m.pAudio, pACodec, nullptr) < 0) return out;
        Ff().avcodec_parameters_from_context(m.pAs->codecpar, m.pAudio);
        m.pAs->time_base = m.pAudio->time_base;
    }

    // Output goes to a growable memory buffer rather than a file, and it must exist before the
    // header is written.
    if (Ff().avio_open_dyn_buf(&m.pFmt->pb) < 0) return out;
    if (Ff().avformat_write_header(m.pFmt, nullptr) < 0) return out;
    m.pFrame = Ff().av_frame_alloc();
    m.pPkt = Ff().av_packet_alloc();
    if (!m.pFrame || !m.pPkt) return out;
    m.pFrame->format = AV_PIX_FMT_YUV420P;
    m.pFrame->width = opt.nWidth;
    m.pFrame->height = opt.nHeight;
    if (Ff().av_frame_get_buffer(m.pFrame, 0) < 0) return out;

    int64_t llSamples = 0;
    // Audio length matches video duration, e.g. 30 frames at 25 fps gives 30*44100/25 = 52920
    // samples. The 64-bit product keeps large frame counts from overflowing.
    const int nSamplesTotal = static_cast<int>(static_cast<int64_t>(opt.nFrames) * 44100 / opt.nFps);
    for (int f = 0; f < opt.nFrames; ++f) {
        if (Ff().av_frame_make_writable(m.pFrame) < 0) return out;
        for (int y = 0; y < opt.nHeight; ++y)
            for (int x = 0; x < opt.nWidth; ++x) {
                uint8_t rgb[3];
                if (opt.pixel)
                    opt.pixel(f, x, y, rgb);
                else
                    OgvFrameColour(f, rgb);
                const double r = rgb[0], g = rgb[1], b = rgb[2];
                // BT.601 studio-range conversion, e.g. white (255,255,255) gives Y = 16+219 = 235
                // and Cb = Cr = 128.
                m.pFrame->data[0][y * m.pFrame->linesize[0] + x] = Clamp(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
                // Chroma takes the top-left pixel of each 2x2 block rather than an average.
                if (!(x & 1) && !(y & 1)) {
                    m.pFrame->data[1][(y / 2) * m.pFrame->linesize[1] + x / 2] =
                        Clamp(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
                    m.pFrame->data[2][(y / 2) * m.pFrame->linesize[2] + x / 2] =
                        Clamp(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
                }
            }
        m.pFrame->pts = f;
        if (Ff().avcodec_send_frame(m.pVideo, m.pFrame) < 0 || !Drain(&m, m.pVideo, m.pVs)) return out;

        // Audio is sent in whole encoder frames until the sample count reaches this video frame's
        // end time. At 25 fps frame 0 targets 1764 samples, so two 1152-sample MP2 frames (2304
        // samples) are written and audio runs up to one frame ahead.
        while (m.pAudio && llSamples < static_cast<int64_t>(f + 1) * 44100 / opt.nFps && llSamples < nSamplesTotal) {
            if (!m.pSound) {
                m.pSound = Ff().av_frame_alloc();
                if (!m.pSound) return out;
                m.pSound->format = AV_SAMPLE_FMT_S16;
                m.pSound->nb_samples = m.pAudio->frame_size;
                m.pSound->sample_rate = 44100;
                Ff().av_channel_layout_copy(&m.pSound->ch_layout, &m.pAudio->ch_layout);
                if (Ff().av_frame_get_buffer(m.pSound, 0) < 0) return out;
            }
            if (Ff().av_frame_make_writable(m.pSound) < 0) return out;
            int16_t* p = reinterpret_cast<int16_t*>(m.pSound->data[0]);
            for (int i = 0; i < m.pSound->nb_samples; ++i) {
                // A 440 Hz sine at amplitude 12000 stays phase-continuous across frames because it
                // uses the running sample index.
                const int16_t s = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(llSamples + i) / 44100.0));
                // The output is interleaved stereo, with both channels carrying the same sample.
                p[2 * i] = p[2 * i + 1] = s;
            }
            // This pts counts samples, which matches the 1/44100 audio time base.
            m.pSound->pts = llSamples;
            llSamples += m.pSound->nb_samples;
            if (Ff().avcodec_send_frame(m.pAudio, m.pSound) < 0 || !Drain(&m, m.pAudio, m.pAs)) return out;
        }
    }
    // A null frame flushes the encoder so its buffered packets reach the muxer before the trailer.
    if (Ff().avcodec_send_frame(m.pVideo, nullptr) < 0 || !Drain(&m, m.pVideo, m.pVs)) return out;
    if (m.pAudio && (Ff().avcodec_send_frame(m.pAudio, nullptr) < 0 || !Drain(&m, m.pAudio, m.pAs))) return out;
    if (Ff().av_write_trailer(m.pFmt) < 0) return out;
    uint8_t* pBuf = nullptr;
    // This takes ownership of the buffer, and clearing pb stops the MUX destructor from closing it
    // again.
    const int n = Ff().avio_close_dyn_buf(m.pFmt->pb, &pBuf);
    m.pFmt->pb = nullptr;
    if (pBuf && n > 0) out.assign(pBuf, pBuf + n);
    Ff().av_free(pBuf);
    return out;
}
