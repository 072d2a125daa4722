// The FFmpeg window-movie back end: a decoding thread reads the file with libavformat, decodes with
// libavcodec, scales pictures to the movie rectangle (libswscale, B,G,R,A) and converts sound to
// 16-bit stereo at 48000 Hz (libswresample). Each picture is shown when the clock since the start
// reaches its time: it is drawn into the owner window's retained picture on the window thread and
// presented. Sound streams through a one-second looping voice of the engine's mixer.
extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/plat_audio.h"
#include "platform/plat_ffmpeg.h"
#include "platform/plat_file.h"
#include "platform/plat_movie_backend.h"
#include "platform/plat_text.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "platform/plat_window.h"

namespace {

// The largest width or height a picture is scaled to; ConvertPicture clamps the rectangle's sides
// to 1..kMaxSide.
constexpr int kMaxSide = 8192;
// The output sample rate; at 16-bit stereo one sample frame is 4 bytes, so one second is 192000
// bytes.
constexpr uint32_t kOutRate = 48000;

// A picture ready to show: llDueMs counts milliseconds from the stream's start, px holds w*h
// B,G,R,A pixels row by row with a row length of w.
struct PICTURE {
    int64_t llDueMs;
    int w, h;
    std::vector<uint32_t> px;
};

// Shared by the caller's thread, the decoding thread and the window thread; the groups below say
// which thread may touch which fields.
struct FF_MOVIE {
    AVFormatContext* pFmt = nullptr;
    AVCodecContext* pVideo = nullptr;
    AVCodecContext* pAudio = nullptr;
    int nVideoStream = -1, nAudioStream = -1;
    SwsContext* pSws = nullptr;
    SwrContext* pSwr = nullptr;
    PLAT_HWND hOwner = 0;
    std::thread thread;
    std::atomic<bool> bQuit{false};
    std::atomic<bool> bStopped{false};
    std::atomic<bool> bEnded{false};   // the decoding thread's last act
    // Guarded by lock: the rectangle and the picture shown last.
    std::mutex lock;
    PLAT_RECT rc{};
    // The latest picture handed over for drawing; a newer one replaces it even when it was never
    // drawn.
    PICTURE shown;
    // True while a DrawShownPicture call is queued, so at most one draw waits on the window thread
    // at a time.
    bool bShowQueued = false;
    // Decoding thread only.
    std::deque<PICTURE> pending;
    // PlatGetTime when DecodeLoop started; picture due times are compared against the time since
    // then.
    uint32_t dwStart = 0;
    bool bEof = false;
    // Sound.
    PLAT_DS_BUFFER* pVoice = nullptr;
    uint32_t nVoiceBytes = 0;
    // Interleaved left and right int16 samples; nFifoRead is the index of the first sample not yet
    // copied into the voice, counted in int16s (bytes are twice that).
    std::vector<int16_t> fifo;
    size_t nFifoRead = 0;
    // Running byte counts that never wrap: written into the voice and played by it; llRealEnd is
    // the count where real sound stops after the end of file, -1 until known.
    int64_t llWritten = 0, llPlayed = 0, llRealEnd = -1;
    uint32_t dwLastPlay = 0;
};

// The open movie; the window thread's drawing call finds it here under g_movieLock.
std::mutex g_movieLock;
FF_MOVIE* g_pMovie = nullptr;

int64_t ToMs(int64_t pts, AVRational tb)
{
    // -1 means no time; callers treat a negative result as unknown. For example pts 90000 with
    // time base 1/90000 gives 1000.
    if (pts == AV_NOPTS_VALUE) return -1;
    return Ff().av_rescale_q(pts, tb, AVRational{1, 1000});
}

// Window thread: the picture into the owner's retained picture at the rectangle, then presented.
void DrawShownPicture(void*)
{
    // Held for the whole draw: FfRelease clears g_pMovie under this lock before freeing, so m
    // stays alive here.
    std::lock_guard<std::mutex> g(g_movieLock);
    FF_MOVIE* m = g_pMovie;
    if (!m) return;
    uint32_t* pFb = nullptr;
    int fw = 0, fh = 0, nPitch = 0;
    {
        std::lock_guard<std::mutex> g2(m->lock);
        // Cleared before any early return so the next ShowPicture queues a new draw.
        m->bShowQueued = false;
        if (m->shown.px.empty()) return;
        if (PlatGetWindowFramebuffer(m->hOwner, &pFb, &fw, &fh, &nPitch) != 0 || !pFb) return;
        const int x0 = m->rc.left, y0 = m->rc.top;
        for (int y = 0; y < m->shown.h; ++y) {
            const int ty = y0 + y;
            if (ty < 0 || ty >= fh) continue;
            // Horizontal clipping: with x0 = -10, a 100-pixel-wide picture and a framebuffer 80
            // wide, xs = 10 and xe = 90, so columns 10..89 land at x 0..79.
            const int xs = std::max(0, -x0), xe = std::min(m->shown.w, fw - x0);
            if (xe <= xs) continue;
            // nPitch is in bytes, hence the byte arithmetic before stepping in pixels.
            uint32_t* pRow = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pFb) + static_cast<size_t>(ty) * nPitch);
            std::memcpy(pRow + x0 + xs, m->shown.px.data() + static_cast<size_t>(y) * m->shown.w + xs,
                        static_cast<size_t>(xe - xs) * 4);
        }
    }
    PlatPresentWindow(m->hOwner);
}

// Converts a decoded picture to the rectangle's size.
bool ConvertPicture(FF_MOVIE* m, const AVFrame* f, PICTURE* pOut)
{
    int w, h;
    {
        std::lock_guard<std::mutex> g(m->lock);
        // Read under the lock because FfSetRect may change the rectangle from another thread
        // meanwhile.
        w = std::clamp(m->rc.right - m->rc.left, 1, kMaxSide);
        h = std::clamp(m->rc.bottom - m->rc.top, 1, kMaxSide);
    }
    // The cached context is reused while source size, format and target size stay the same, and
    // rebuilt when the rectangle changes.
    m->pSws = Ff().sws_getCachedContext(m->pSws, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m->pSws) return false;
    pOut->w = w;
    pOut->h = h;
    pOut->px.assign(static_cast<size_t>(w) * h, 0);
    uint8_t* apDst[4] = {reinterpret_cast<uint8_t*>(pOut->px.data()), nullptr, nullptr, nullptr};
    // The destination row pitch is w*4 bytes: one uint32 per pixel, no padding.
    int anDst[4] = {w * 4, 0, 0, 0};
    Ff().sws_scale(m->pSws, f->data, f->linesize, 0, f->height, apDst, anDst);
    return true;
}

void TakeVideoFrames(FF_MOVIE* m)
{
    AVFrame* f = Ff().av_frame_alloc();
    if (!f) return;
    // One packet can yield several frames; this drains every frame the decoder has ready.
    while (Ff().avcodec_receive_frame(m->pVideo, f) == 0) {
        PICTURE pic;
        // Times count from the stream's start (program streams start after a preload delay).
        const AVStream* pStream = m->pFmt->streams[m->nVideoStream];
        int64_t ms = ToMs(f->best_effort_timestamp, pStream->time_base);
        // Example: a start time of 1 s and a frame at 1.5 s give 500 ms; times before the start
        // become 0.
        if (ms >= 0 && pStream->start_time != AV_NOPTS_VALUE) ms = std::max<int64_t>(ms - ToMs(pStream->start_time, pStream->time_base), 0);
        // A frame without a time is due with the last pending picture, or at once when none is
        // pending.
        if (ms < 0) ms = m->pending.empty() ? 0 : m->pending.back().llDueMs;
        pic.llDueMs = ms;
        // A frame that cannot be converted is dropped.
        if (ConvertPicture(m, f, &pic)) m->pending.push_back(std::move(pic));
        Ff().av_frame_unref(f);
    }
    Ff().av_frame_free(&f);
}

void TakeAudioFrames(FF_MOVIE* m)
{
    AVFrame* f = Ff().av_frame_alloc();
    if (!f) return;
    while (Ff().avcodec_receive_frame(m->pAudio, f) == 0) {
        if (m->pSwr) {
            // An upper bound for the output samples per channel, including any the converter still
            // holds.
            const int nOut = Ff().swr_get_out_samples(m->pSwr, f->nb_samples);
            if (nOut > 0) {
                // Once every sample has been read, the buffer restarts from its beginning so it
                // does not grow for the whole movie.
                if (m->nFifoRead > 0 && m->nFifoRead == m->fifo.size()) {
                    m->fifo.clear();
                    m->nFifoRead = 0;
                }
                const size_t nOld = m->fifo.size();
                m->fifo.resize(nOld + static_cast<size_t>(nOut) * 2);
                uint8_t* pOut = reinterpret_cast<uint8_t*>(m->fifo.data() + nOld);
                const int n = Ff().swr_convert(m->pSwr, &pOut, nOut, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
                // Trimmed to what was really converted; a negative result adds nothing.
                m->fifo.resize(nOld + static_cast<size_t>(std::max(n, 0)) * 2);
            }
        }
        Ff().av_frame_unref(f);
    }
    Ff().av_frame_free(&f);
}

// Keeps the voice filled behind its play cursor; silence once the sound ran out.
void ServiceVoice(FF_MOVIE* m)
{
    if (!m->pVoice) return;
    uint32_t dwPlay = 0;
    if (PlatDsBufferGetCurrentPosition(m->pVoice, &dwPlay, nullptr) != PLAT_DS_OK) return;
    // The cursor's advance modulo the buffer: size 192000, last 190000, now 4000 gives 6000 bytes
    // played. More than one buffer between calls would be miscounted.
    m->llPlayed += (dwPlay + m->nVoiceBytes - m->dwLastPlay) % m->nVoiceBytes;
    m->dwLastPlay = dwPlay;
    // After an underrun the write position moves up to the play cursor so new sound is not written
    // behind it.
    if (m->llPlayed > m->llWritten) m->llWritten = m->llPlayed;
    const int64_t llLead = m->llWritten - m->llPlayed;
    // The room not yet ahead of the cursor, rounded down to whole 4-byte frames.
    uint32_t nFree = static_cast<uint32_t>(m->nVoiceBytes - llLead) & ~3u;
    // Decoded sound goes in as it comes; silence only where the voice would otherwise run into old
    // sound (a lead below a tenth of a second), and after the end.
    if (!m->bEof) {
        const int64_t llAvail = static_cast<int64_t>((m->fifo.size() - m->nFifoRead) * 2) & ~int64_t(3);
        // kOutRate * 4 / 10 is 19200 bytes. With a lead of 5000 and 8000 bytes decoded, llWant is
        // max(8000, 14200) = 14200, the rest being silence.
        const int64_t llWant = std::max<int64_t>(llAvail, static_cast<int64_t>(kOutRate) * 4 / 10 - llLead);
        nFree = static_cast<uint32_t>(std::clamp<int64_t>(llWant, 0, nFree)) & ~3u;
    }
    if (nFree == 0) return;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The locked range can wrap past the buffer's end, coming back as two parts.
    if (PlatDsBufferLock(m->pVoice, static_cast<uint32_t>(m->llWritten % m->nVoiceBytes), nFree, &p1, &n1, &p2, &n2, 0) != PLAT_DS_OK)
        return;
    uint8_t* apDest[2] = {static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p2)};
    const uint32_t anBytes[2] = {n1, n2};
    int64_t llAt = m->llWritten;
    for (int i = 0; i < 2; ++i) {
        if (!apDest[i]) continue;
        const size_t nAvail = (m->fifo.size() - m->nFifoRead) * 2;
        const size_t nCopy = std::min<size_t>(anBytes[i], nAvail);
        if (nCopy) std::memcpy(apDest[i], m->fifo.data() + m->nFifoRead, nCopy);
        m->nFifoRead += nCopy / 2;
        std::memset(apDest[i] + nCopy, 0, anBytes[i] - nCopy);
        // The first silence written after the end of file marks where real sound stops; llAt is
        // where part i starts in the running count.
        if (nCopy < anBytes[i] && m->bEof && m->llRealEnd < 0) m->llRealEnd = llAt + static_cast<int64_t>(nCopy);
        llAt += anBytes[i];
    }
    PlatDsBufferUnlock(m->pVoice, p1, n1, p2, n2);
    // Advances by everything written, silence included, matching what the voice will play.
    m->llWritten += nFree;
}

void ShowPicture(FF_MOVIE* m, PICTURE&& pic)
{
    bool bQueue;
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->shown = std::move(pic);
        bQueue = !m->bShowQueued;
        m->bShowQueued = true;
    }
    // When the draw could not be queued, the flag is cleared so a later picture tries again.
    if (bQueue && PlatRunOnWindowThread(DrawShownPicture, nullptr, 0) != 0) {
        std::lock_guard<std::mutex> g(m->lock);
        m->bShowQueued = false;
    }
}

void DecodeLoop(FF_MOVIE* m)
{
    AVPacket* pkt = Ff().av_packet_alloc();
    if (!pkt) {
        PlatMovieQueueEvent(PLAT_MOVIE_EVENT_ERRORABORT);
        return;
    }
    m->dwStart = PlatGetTime();
    bool bError = false;
    while (!m->bQuit.load()) {
        if (m->bStopped.load()) {
            PlatSleep(10);
            continue;
        }
        ServiceVoice(m);
        // The cast keeps the elapsed time right when the millisecond clock wraps past 32 bits.
        const int64_t llNow = static_cast<uint32_t>(PlatGetTime() - m->dwStart);
        if (!m->pending.empty()) {
            if (m->pending.front().llDueMs <= llNow) {
                ShowPicture(m, std::move(m->pending.front()));
                m->pending.pop_front();
                continue;
            }
            // Enough read ahead: wait for the picture's time (sound keeps flowing).
            if (m->pending.size() >= 2 || m->bEof) {
                // Sleeps at most 4 ms so ServiceVoice keeps running; with one picture pending and
                // no end of file the loop reads on instead.
                PlatSleep(static_cast<uint32_t>(std::min<int64_t>(m->pending.front().llDueMs - llNow, 4)));
                continue;
            }
        }
        if (m->bEof) {
            // Every picture shown: the movie ends when its sound has been heard.
            const bool bSoundDone = !m->pVoice || (m->fifo.size() == m->nFifoRead && m->llRealEnd >= 0 && m->llPlayed >= m->llRealEnd);
            if (bSoundDone) break;
            PlatSleep(4);
            continue;
        }
        const int r = Ff().av_read_frame(m->pFmt, pkt);
        if (r < 0) {
            // An error that is neither end of file nor end of the I/O stream ends playback as an
            // error.
            if (r != AVERROR_EOF && !(m->pFmt->pb && Ff().avio_feof(m->pFmt->pb))) {
                bError = true;
                break;
            }
            m->bEof = true;
            // A null packet flushes the decoder so its last frames come out.
            if (m->pVideo && Ff().avcodec_send_packet(m->pVideo, nullptr) == 0) TakeVideoFrames(m);
            if (m->pAudio && Ff().avcodec_send_packet(m->pAudio, nullptr) == 0) TakeAudioFrames(m);
            continue;
        }
        // Packets of other streams are only released.
        if (pkt->stream_index == m->nVideoStream && m->pVideo) {
            if (Ff().avcodec_send_packet(m->pVideo, pkt) == 0) TakeVideoFrames(m);
        } else if (pkt->stream_index == m->nAudioStream && m->pAudio) {
            if (Ff().avcodec_send_packet(m->pAudio, pkt) == 0) TakeAudioFrames(m);
        }
        Ff().av_packet_unref(pkt);
    }
    Ff().av_packet_free(&pkt);
    if (m->pVoice) PlatDsBufferStop(m->pVoice);
    // A quit from FfRelease posts no event; otherwise the engine learns whether the movie ended or
    // failed.
    if (!m->bQuit.load()) PlatMovieQueueEvent(bError ? PLAT_MOVIE_EVENT_ERRORABORT : PLAT_MOVIE_EVENT_COMPLETE);
}

AVCodecContext* OpenDecoder(AVFormatContext* pFmt, int nStream)
{
    const AVCodecParameters* par = pFmt->streams[nStream]->codecpar;
    const AVCodec* pCodec = Ff().avcodec_find_decoder(par->codec_id);
    if (!pCodec) return nullptr;
    AVCodecContext* c = Ff().avcodec_alloc_context3(pCodec);
    if (!c) return nullptr;
    c->thread_count = 1;   // one core: the engine's frame thread and workers have the others
    if (Ff().avcodec_parameters_to_context(c, par) < 0 || Ff().avcodec_open2(c, pCodec, nullptr) < 0) {
        Ff().avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

void FreeMovie(FF_MOVIE* m)
{
    // Each FFmpeg free here accepts a null, so a movie that was only partly opened can be freed
    // here.
    if (m->pVoice) PlatDsBufferRelease(m->pVoice);
    Ff().sws_freeContext(m->pSws);
    Ff().swr_free(&m->pSwr);
    Ff().avcodec_free_context(&m->pVideo);
    Ff().avcodec_free_context(&m->pAudio);
    Ff().avformat_close_input(&m->pFmt);
    delete m;
}

void StartVoice(FF_MOVIE* m, PLAT_DS* pDs, int32_t nVolume)
{
    // Without a sound device or an audio stream pVoice stays null, and DecodeLoop treats the sound
    // as finished.
    if (!pDs || !m->pAudio) return;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (Ff().swr_alloc_set_opts2(&m->pSwr, &stereo, AV_SAMPLE_FMT_S16, kOutRate, &m->pAudio->ch_layout,
                            m->pAudio->sample_fmt, m->pAudio->sample_rate, 0, nullptr) < 0 ||
        Ff().swr_init(m->pSwr) < 0) {
        Ff().swr_free(&m->pSwr);
        return;
    }
    PLAT_WAVEFORMATEX wfx{};
    wfx.wFormatTag = PLAT_WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = kOutRate;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = kOutRate * 4;
    PLAT_DSBUFFERDESC desc{};
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    // One second of sound; the size the mixer really made is read back below.
    desc.dwBufferBytes = wfx.nAvgBytesPerSec;
    desc.lpwfxFormat = &wfx;
    if (PlatDsCreateBuffer(pDs, &desc, &m->pVoice) != PLAT_DS_OK) {
        m->pVoice = nullptr;
        return;
    }
    PlatDsBufferGetSize(m->pVoice, &m->nVoiceBytes);
    PlatDsBufferSetVolume(m->pVoice, nVolume);
    PlatDsBufferPlay(m->pVoice, DSBPLAY_LOOPING);   // silence until the first sound is written
}

int FfOpen(const PLAT_MOVIE_OPEN* p)
{
    if (!PlatFfmpeg()) return -2;
    Ff().av_log_set_level(AV_LOG_ERROR);
    std::string strNative;
    // Only a path that exists (result 0) is opened.
    if (PlatResolvePath(p->pszFile, &strNative) != 0) return -2;
    FF_MOVIE* m = new FF_MOVIE();
    m->hOwner = p->hOwner;
    m->rc = PLAT_RECT{p->x, p->y, p->x + std::max(p->w, 1), p->y + std::max(p->h, 1)};
    if (Ff().avformat_open_input(&m->pFmt, strNative.c_str(), nullptr, nullptr) < 0 ||
        Ff().avformat_find_stream_info(m->pFmt, nullptr) < 0) {
        FreeMovie(m);
        return -2;
    }
    m->nVideoStream = Ff().av_find_best_stream(m->pFmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    m->nAudioStream = Ff().av_find_best_stream(m->pFmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m->nVideoStream >= 0) m->pVideo = OpenDecoder(m->pFmt, m->nVideoStream);
    if (m->nAudioStream >= 0) m->pAudio = OpenDecoder(m->pFmt, m->nAudioStream);
    // Either stream alone is enough to play.
    if (!m->pVideo && !m->pAudio) {
        FreeMovie(m);
        return -2;
    }
    // Made before the thread starts, since the decoding thread reads pVoice without a lock.
    StartVoice(m, p->pAudio, p->nVolume);
    {
        std::lock_guard<std::mutex> g(g_movieLock);
        // Published before the thread starts so its first draw finds the movie.
        g_pMovie = m;
    }
    try {
        m->thread = std::thread([m] {
            DecodeLoop(m);
            // Set only after DecodeLoop returns; FfRelease waits for this before joining.
            m->bEnded = true;
        });
    } catch (const std::system_error& e) {
        // A limit on threads (ulimit -u) refuses the decoder: the movie fails to open, with the reason.
        {
            std::lock_guard<std::mutex> g(g_movieLock);
            g_pMovie = nullptr;
        }
        const std::string strWhy = p->pszFile ? PlatCp932ToUtf8String(p->pszFile) : std::string("?");
        std::fprintf(stderr, "kolvex: the movie %s cannot be played: the system refused the thread that decodes it (%s)\n",
                     strWhy.c_str(), std::strerror(e.code().value()));
        std::fflush(stderr);
        FreeMovie(m);
        return -2;
    }
    return 0;
}

void FfSetRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    std::lock_guard<std::mutex> g(g_movieLock);
    if (!g_pMovie) return;
    std::lock_guard<std::mutex> g2(g_pMovie->lock);
    g_pMovie->rc = PLAT_RECT{x, y, x + std::max(w, 1), y + std::max(h, 1)};
}

void FfSetVolume(int32_t nVolume)
{
    std::lock_guard<std::mutex> g(g_movieLock);
    if (g_pMovie && g_pMovie->pVoice) PlatDsBufferSetVolume(g_pMovie->pVoice, nVolume);
}

void FfStop(void)
{
    std::lock_guard<std::mutex> g(g_movieLock);
    if (!g_pMovie) return;
    // DecodeLoop then only sleeps until the movie is released.
    g_pMovie->bStopped = true;
    if (g_pMovie->pVoice) PlatDsBufferStop(g_pMovie->pVoice);
}

void FfRelease(void)
{
    FF_MOVIE* m;
    {
        std::lock_guard<std::mutex> g(g_movieLock);
        m = g_pMovie;
        // Cleared first so the draw call and the other calls no longer find the movie while it is
        // being freed.
        g_pMovie = nullptr;
    }
    if (!m) return;
    m->bQuit = true;
    // Waited for as every wait between threads is: on the window thread, serving it.
    if (m->thread.joinable()) {
        // The predicate is polled while the window thread keeps serving its calls, so the join
        // below returns at once.
        PlatWaitUntil([](void* p) { return static_cast<FF_MOVIE*>(p)->bEnded.load() ? 1 : 0; }, m, 1);
        m->thread.join();
    }
    FreeMovie(m);
}

}  // namespace

// The back end's entry points in the order of PLAT_MOVIE_BACKEND_OPS.
const PLAT_MOVIE_BACKEND_OPS g_FfmpegMovieOps = {FfOpen, FfSetRect, FfSetVolume, FfStop, FfRelease};
