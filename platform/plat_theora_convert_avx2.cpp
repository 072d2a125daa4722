// AVX2 form of the Theora module's BT.601 conversion (see plat_theora_convert.h), 32 pixels at a
// time. This file alone is built for AVX2; the module calls it only on a processor that has it.
//
// The steps run in 16-bit lanes, sixteen pixels to a register. The luma term takes one multiply:
// mulhi((Y - 16) x 128, 4768) equals (Y x 256 x 2384) >> 16 less 149 for every Y (4768 x 128 /
// 65536 = 2384 / 256 = 149 / 16), and Y x 256 is the luma byte unpacked as the high byte of its
// lane. The 149 and the rounding 4 ride on the chroma terms, which serve two rows. The sums stay
// far inside 16 bits, so the final shift is an arithmetic one and the clamp to 0..255 is the pack
// into bytes.
//
// The lanes are laid out so that the final interleaving works within 128-bit halves: the pixels
// are loaded in the order 0-3, 8-11, 16-19, 24-27 | 4-7, 12-15, 20-23, 28-31, so that the first
// register of 16-bit lanes holds pixels 0-3, 8-11 | 4-7, 12-15 and the second the rest, and the
// channel bytes packed from them come back in the load order.
#include "platform/plat_theora_convert.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "platform/plat_theora_convert_rows.h"

namespace {

// The chroma terms (with 4 - 149) of sixteen pixels in each of the two registers of lanes.
struct TERMS {
    __m256i r[2], g[2], b[2];
};

struct TERMS16 {
    __m256i r, g, b;
};

// The terms of sixteen chroma samples in 16-bit lanes.
inline TERMS16 ChromaTerms(__m256i cb, __m256i cr)
{
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(cb, k128), 7);
    const __m256i e = _mm256_slli_epi16(_mm256_sub_epi16(cr, k128), 7);
    const __m256i k = _mm256_set1_epi16(4 - 149);
    TERMS16 t;
    t.r = _mm256_add_epi16(_mm256_mulhi_epi16(e, _mm256_set1_epi16(6537)), k);
    t.g = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(d, _mm256_set1_epi16(-1602)),
                                            _mm256_mulhi_epi16(e, _mm256_set1_epi16(-3330))), k);
    t.b = _mm256_add_epi16(_mm256_mulhi_epi16(d, _mm256_set1_epi16(8266)), k);
    return t;
}

// 32 bytes at p in the load order.
inline __m256i LoadOrdered(const uint8_t* p)
{
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                       _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// One channel's bytes of 32 pixels from their luma terms and chroma terms. The arithmetic shift by
// 3 is taken as mulhi(s, 8192), exactly s >> 3 for every s: it runs on the multiply units, leaving
// the shift and shuffle units (which the interleaving keeps busy) to the shuffles.
inline __m256i Channel(__m256i y0, __m256i y1, __m256i t0, __m256i t1)
{
    const __m256i kEighth = _mm256_set1_epi16(8192);
    return _mm256_packus_epi16(_mm256_mulhi_epi16(_mm256_add_epi16(y0, t0), kEighth),
                               _mm256_mulhi_epi16(_mm256_add_epi16(y1, t1), kEighth));
}

// The terms of 32 pixels that share a sample per pair, from sixteen samples at pCb/pCr: samples
// 0, 1, 4, 5, 8, 9, 12, 13 | 2, 3, 6, 7, 10, 11, 14, 15 in lanes, each then doubled.
inline TERMS HalfTerms(const uint8_t* pCb, const uint8_t* pCr)
{
    const __m256i kOrder = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i cb = _mm256_permutevar8x32_epi32(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pCb))), kOrder);
    const __m256i cr = _mm256_permutevar8x32_epi32(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pCr))), kOrder);
    const TERMS16 t = ChromaTerms(cb, cr);
    TERMS out;
    out.r[0] = _mm256_unpacklo_epi16(t.r, t.r); out.r[1] = _mm256_unpackhi_epi16(t.r, t.r);
    out.g[0] = _mm256_unpacklo_epi16(t.g, t.g); out.g[1] = _mm256_unpackhi_epi16(t.g, t.g);
    out.b[0] = _mm256_unpacklo_epi16(t.b, t.b); out.b[1] = _mm256_unpackhi_epi16(t.b, t.b);
    return out;
}

// The terms of 32 pixels with a sample each at pCb/pCr.
inline TERMS FullTerms(const uint8_t* pCb, const uint8_t* pCr)
{
    const __m256i cb = LoadOrdered(pCb), cr = LoadOrdered(pCr);
    const __m256i zero = _mm256_setzero_si256();
    const TERMS16 lo = ChromaTerms(_mm256_unpacklo_epi8(cb, zero), _mm256_unpacklo_epi8(cr, zero));
    const TERMS16 hi = ChromaTerms(_mm256_unpackhi_epi8(cb, zero), _mm256_unpackhi_epi8(cr, zero));
    TERMS out;
    out.r[0] = lo.r; out.r[1] = hi.r;
    out.g[0] = lo.g; out.g[1] = hi.g;
    out.b[0] = lo.b; out.b[1] = hi.b;
    return out;
}

// 32 pixels from the luma at pY and their chroma terms.
inline void Convert32(const uint8_t* pY, const TERMS& t, uint8_t* pOut)
{
    const __m256i y = LoadOrdered(pY);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k2384 = _mm256_set1_epi16(2384);
    const __m256i y0 = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, y), k2384);
    const __m256i y1 = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, y), k2384);
    const __m256i b = Channel(y0, y1, t.b[0], t.b[1]);
    const __m256i g = Channel(y0, y1, t.g[0], t.g[1]);
    const __m256i r = Channel(y0, y1, t.r[0], t.r[1]);
    // The first half holds pixels 0-3, 8-11, 16-19, 24-27, the second 4-7, 12-15, 20-23, 28-31.
    const __m256i a = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    const __m256i raLo = _mm256_unpacklo_epi8(r, a), raHi = _mm256_unpackhi_epi8(r, a);
    __m256i* po = reinterpret_cast<__m256i*>(pOut);
    _mm256_storeu_si256(po, _mm256_unpacklo_epi16(bgLo, raLo));       // 0-3 | 4-7
    _mm256_storeu_si256(po + 1, _mm256_unpackhi_epi16(bgLo, raLo));   // 8-11 | 12-15
    _mm256_storeu_si256(po + 2, _mm256_unpacklo_epi16(bgHi, raHi));   // 16-19 | 20-23
    _mm256_storeu_si256(po + 3, _mm256_unpackhi_epi16(bgHi, raHi));   // 24-27 | 28-31
}

// This form's width and steps for the shared row loops.
struct FORM {
    static constexpr int kPixels = 32;
    static TERMS HalfTerms(const uint8_t* pCb, const uint8_t* pCr) { return ::HalfTerms(pCb, pCr); }
    static void FullTerms(const uint8_t* pCb, const uint8_t* pCr, TERMS* pFirst, TERMS* pSecond)
    {
        *pFirst = ::FullTerms(pCb, pCr);
        (void)pSecond;
    }
    static void Convert(const uint8_t* pY, const TERMS& t, const TERMS&, uint8_t* pOut) { Convert32(pY, t, pOut); }
};

}  // namespace

int TheoraConvertAvx2(const uint8_t* pY, const uint8_t* pCb, const uint8_t* pCr, int x0, int x, int nWidth, int nShiftX,
                 uint8_t* pOut)
{
    return ConvertRowWith<FORM>(pY, pCb, pCr, x0, x, nWidth, nShiftX, pOut);
}

int TheoraConvertAvx2Pair(const uint8_t* pY0, const uint8_t* pY1, const uint8_t* pCb, const uint8_t* pCr, int x0, int x,
                     int nWidth, uint8_t* pOut0, uint8_t* pOut1)
{
    return ConvertRowPairWith<FORM>(pY0, pY1, pCb, pCr, x0, x, nWidth, pOut0, pOut1);
}

int PlatTheoraHasAvx2(void)
{
    static const int s_bHave = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? 1 : 0;
    }();
    return s_bHave;
}

#else

int TheoraConvertAvx2(const uint8_t*, const uint8_t*, const uint8_t*, int, int x, int, int, uint8_t*) { return x; }
int TheoraConvertAvx2Pair(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int, int x, int, uint8_t*,
                          uint8_t*)
{
    return x;
}
int PlatTheoraHasAvx2(void) { return 0; }

#endif
