// Image loading: every loader against an independent decode of the same file, the damaged files of
// every format, and the dispatch by file type.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "core/codecs.h"
#include "core/engine_globals.h"
#include "core/file_location.h"
#include "core/kx_texts.h"
#include "core/pack_archive.h"
#include "image/image_load.h"
#include "platform/plat_file.h"
#include "platform/plat_jpeg.h"
#include "tests/image/picture_fixture.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/gif_writer.h"
#include "tools/lib/jpeg_writer.h"

namespace {

// Byte buffer for whole files, as written into the test folder and as built or changed by the
// tests.
typedef std::vector<uint8_t> BYTES;

// Deterministic pseudo-random pixels.
uint32_t NextRandom(uint32_t* pState)
{
    *pState = *pState * 1664525u + 1013904223u;
    return *pState >> 8;
}

// Pixels are 0xAARRGGBB values. With bAlpha each pixel draws three numbers: colour, alpha, and a
// 1-in-4 chance of alpha 0. Without it, only the colour is drawn and alpha is 0xFF. The same seed
// always gives the same picture.
std::vector<uint32_t> RandomPixels(int w, int h, uint32_t seed, bool bAlpha)
{
    std::vector<uint32_t> v(size_t(w) * h);
    for (auto& p : v) {
        p = NextRandom(&seed) & 0xFFFFFF;
        uint32_t a = bAlpha ? (NextRandom(&seed) & 0xFF) : 0xFF;
        if (bAlpha && (NextRandom(&seed) & 3) == 0)
            a = 0;   // plenty of fully transparent pixels
        p |= a << 24;
    }
    return v;
}

// A smooth picture: JPEG keeps it close, so an independent decode can be compared exactly.
std::vector<uint32_t> SmoothPixels(int w, int h)
{
    // Red rises with x, green with y, blue with x + y, and alpha is always opaque. With w = 45, x
    // = 44 gives red 44 * 255 / 45 = 249.
    std::vector<uint32_t> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] = 0xFF000000u | (uint32_t((x * 255) / w) << 16) | (uint32_t((y * 255) / h) << 8) |
                                   uint32_t(((x + y) * 127) / (w + h));
    return v;
}

// ---- independent encoders and decoders (the libraries used directly) ----

struct TEST_JPEG_ERR {
    // Must stay the first member: libjpeg hands back only the jpeg_error_mgr pointer, and
    // TestJpegErrorExit casts it to the enclosing struct to reach jb.
    jpeg_error_mgr pub;
    jmp_buf jb;
};
// Replaces libjpeg's default error_exit, which ends the process. The jump returns to the setjmp in
// DecodeJpegSamples with value 1.
void TestJpegErrorExit(j_common_ptr p)
{
    longjmp(reinterpret_cast<TEST_JPEG_ERR*>(p->err)->jb, 1);
}

// Decodes to RGB (or grey, or for four components the library's own C,M,Y,K) samples with the
// library's defaults; empty on failure.
std::vector<uint8_t> DecodeJpegSamples(const BYTES& file, int* pW, int* pH, int* pComp)
{
    // Gives the reference samples the loader's output is compared with. *pW, *pH and *pComp are
    // set only when the decode gets past jpeg_start_decompress. Four-component files, YCCK
    // included, come out as CMYK samples.
    jpeg_decompress_struct d;
    TEST_JPEG_ERR err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestJpegErrorExit;
    // The output lives on the heap behind a pointer set before setjmp and never reassigned, so the
    // error branch can still free it after a longjmp lands here.
    std::vector<uint8_t>* pOut = new std::vector<uint8_t>();
    // Any libjpeg error after this point, from the header onward, comes back here and gives an
    // empty result.
    if (setjmp(err.jb)) {
        jpeg_destroy_decompress(&d);
        delete pOut;
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // Chooses the output space from the component count: 1 stays grey, 4 is CMYK (libjpeg converts
    // YCCK to it), and anything else is RGB.
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : d.num_components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d);
    *pW = d.output_width;
    *pH = d.output_height;
    *pComp = d.output_components;
    // Rows are packed with no padding: width * components bytes each.
    pOut->resize(size_t(d.output_width) * d.output_height * d.output_components);
    // output_scanline advances with each call, so each pass reads the next row into its own slot.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pOut->data() + size_t(d.output_scanline) * d.output_width * d.output_components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // Moves the samples out before freeing the heap vector that held them.
    std::vector<uint8_t> v = std::move(*pOut);
    delete pOut;
    return v;
}

// Builds a PNG file through libpng's simplified writer. Returns empty on failure.
BYTES EncodePng(const std::vector<uint32_t>& px, int w, int h, bool bAlpha)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    // The byte order matches the loop below. Each 0xAARRGGBB value is stored as B, G, R and, with
    // alpha, A.
    img.format = bAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<uint8_t> raw;
    for (uint32_t p : px) {
        raw.push_back(uint8_t(p));
        raw.push_back(uint8_t(p >> 8));
        raw.push_back(uint8_t(p >> 16));
        if (bAlpha)
            raw.push_back(uint8_t(p >> 24));
    }
    // The first call, with no buffer, only reports the needed size in n. The second call writes
    // into a buffer of that size and sets n to the bytes actually used.
    png_alloc_size_t n = 0;
    if (!png_image_write_to_memory(&img, nullptr, &n, 0, raw.data(), 0, nullptr))
        return {};
    BYTES v(n);
    if (!png_image_write_to_memory(&img, v.data(), &n, 0, raw.data(), 0, nullptr))
        return {};
    v.resize(n);
    return v;
}

// B,G,R,A pixels as 32-bit values, through libpng's own simplified reader.
std::vector<uint32_t> DecodePngIndependently(const BYTES& file, int* pW, int* pH)
{
    // The simplified reader converts any PNG layout to the requested format. BGRA bytes read as
    // one 32-bit value give 0xAARRGGBB on a little-endian machine.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size()))
        return {};
    img.format = PNG_FORMAT_BGRA;
    // Row stride 0 tells libpng the rows are packed, so width * height 32-bit slots are exactly
    // enough.
    std::vector<uint32_t> v(size_t(img.width) * img.height);
    if (!png_image_finish_read(&img, nullptr, v.data(), 0, nullptr))
        return {};
    *pW = img.width;
    *pH = img.height;
    return v;
}

// Encodes lossless WebP from the pixels' own bytes (B,G,R,A in memory), with a stride of w * 4. If
// encoding fails, n is 0 and the result is empty, which callers check.
BYTES EncodeWebPLossless(const std::vector<uint32_t>& px, int w, int h)
{
    uint8_t* pOut = nullptr;
    const size_t n = WebPEncodeLosslessBGRA(reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4, &pOut);
    BYTES v(pOut, pOut + n);
    WebPFree(pOut);
    return v;
}

// ---- the fixture: a game folder, the codec modules bound, one layer ----

class ImageLoadTest : public PictureLayerTest {
protected:
    // Writes the bytes under the given name in the test folder, then loads that name into the
    // fixture's layer. Returns the loader's result: 0 on success, non-zero (here -1) on failure.
    int Load(const char* pszFile, const BYTES& data)
    {
        dir.Write(pszFile, data);
        return LoadImageFile(pLayer, pszFile);
    }
    // The layer's pixels equal the expected ones after the transparent normal form.
    void ExpectPixels(const std::vector<uint32_t>& expected, int w, int h)
    {
        // On top of the base check, the layer's buffer must be exactly h rows high.
        PictureLayerTest::ExpectPixels(expected, w, h);
        EXPECT_EQ(pLayer->nBufHeight, h);
    }
    // The previous 3 x 2 image is still there.
    void ExpectUnchanged()
    {
        // The checks expect a layer that still holds a 3 x 2 picture whose pixel (2, 1) is
        // 0xFF112233. A failed load must leave it untouched.
        ASSERT_EQ(pLayer->nWidth, 3);
        ASSERT_EQ(pLayer->nHeight, 2);
        EXPECT_EQ(Px(2, 1), 0xFF112233u);
    }
    // True if any report recorded since the last clear has this ID, wherever it stands in the
    // list.
    bool Reported(int nId) const
    {
        for (const auto& r : errors.reports)
            if (r.nId == nId)
                return true;
        return false;
    }
    // Matches only the whole text exactly.
    bool BoxShown(const std::string& strText) const
    {
        for (const auto& b : boxes.boxes)
            if (b.strText == strText)
                return true;
        return false;
    }
};

// ---------------------------------------------------------------------------------------------
// BMP

TEST_F(ImageLoadTest, BmpEveryDepthMatchesTheWrittenPixels)
{
    // Row padding by depth: at 24 bits a row is 39 bytes, padded to 40. At 1 bit it is 13 bits, 2
    // bytes, padded to 4.
    const int w = 13, h = 5;   // odd width: every row needs padding
    // One BMP variant: bit depth, colours-used field (0 means the full palette), info header size,
    // and whether the pixels carry alpha.
    struct CASE {
        int nBits;
        uint32_t nColorsUsed;
        uint32_t nInfoSize;
        bool bAlpha;
    } cases[] = {
        {1, 0, 40, false}, {4, 0, 40, false}, {4, 5, 40, false}, {8, 0, 40, false},
        {8, 0, 108, false},   // a V4 header: the palette follows it
        {24, 0, 40, false}, {32, 0, 40, true}, {32, 0, 124, true},
        // OS/2 headers: the 12-byte core header with 3-byte B,G,R palette entries and 16-bit
        // sizes, and OS/2 2.x headers of 16 bytes (cut short: no colours-used field) and 64 bytes
        // with 4-byte entries; each reads its own palette layout.
        {1, 0, 12, false}, {4, 0, 12, false}, {8, 0, 12, false}, {24, 0, 12, false},
        {1, 0, 16, false}, {4, 0, 16, false}, {8, 0, 16, false}, {24, 0, 16, false},
        {4, 0, 64, false}, {8, 0, 64, false}, {8, 9, 64, false}, {24, 0, 64, false}, {32, 0, 64, true},
    };
    // The seed advances per case and through the palette and index draws, so every case gets
    // different but repeatable data.
    uint32_t seed = 7;
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBits << " bits, colours used " << c.nColorsUsed << ", header " << c.nInfoSize);
        BMP_WRITER_OPTIONS opt;
        opt.nBits = c.nBits;
        opt.nColorsUsed = c.nColorsUsed;
        opt.nInfoSize = c.nInfoSize;
        std::vector<uint8_t> indices(size_t(w) * h);
        std::vector<uint32_t> expected(size_t(w) * h);
        std::vector<uint32_t> px = RandomPixels(w, h, seed++, c.bAlpha);
        // Palette depths take their colour from indices into a random 24-bit palette, and the px
        // values are ignored. Example {4, 5, 40}: 16 entries are written but 5 are read, so index
        // 9 is expected as 0xFF000000.
        if (c.nBits <= 8) {
            const uint32_t nPal = 1u << c.nBits;
            for (uint32_t i = 0; i < nPal; ++i)
                opt.palette.push_back(NextRandom(&seed) & 0xFFFFFF);
            const uint32_t nRead = c.nColorsUsed ? c.nColorsUsed : nPal;
            for (size_t i = 0; i < indices.size(); ++i) {
                indices[i] = uint8_t(NextRandom(&seed) % nPal);
                // Entries beyond colours-used are not read: opaque black.
                expected[i] = 0xFF000000u | (indices[i] < nRead ? opt.palette[indices[i]] : 0);
            }
        } else {
            // At 24 bits alpha is not stored, so the loader must make every pixel opaque. At 32
            // bits the alpha is kept as written.
            for (size_t i = 0; i < px.size(); ++i)
                expected[i] = c.nBits == 24 ? (px[i] | 0xFF000000u) : px[i];
        }
        ASSERT_EQ(Load("a.bmp", WriteBmp(w, h, opt, px.data(), indices.data())), 0);
        ExpectPixels(expected, w, h);
        // Only 32-bit files mark the layer as having alpha.
        EXPECT_EQ(pLayer->bHasAlpha, c.nBits == 32 ? 1 : 0);
    }
    // No case in the table may leave any report behind.
    EXPECT_TRUE(errors.reports.empty());
}

// A header of a size that is neither a Windows nor an OS/2 form is refused.
TEST_F(ImageLoadTest, BmpHeadersOfAnUnknownSizeAreRefused)
{
    // Sizes around the 12- and 16-byte OS/2 forms, plus 0 and 4.
    for (uint32_t nSize : {0u, 4u, 11u, 13u, 15u}) {
        SCOPED_TRACE(nSize);
        BMP_WRITER_OPTIONS opt;
        BYTES v = WriteBmp(6, 4, opt, RandomPixels(6, 4, 5, false).data(), nullptr);
        // The info header size is the little-endian field right after the 14-byte file header.
        // Only its low byte is rewritten here.
        v[14] = static_cast<uint8_t>(nSize);
        errors.reports.clear();
        EXPECT_EQ(Load("bad.bmp", v), -1);
        EXPECT_TRUE(Reported(KX_ERR_BMP_OFFSET));
    }
}

// 8192 is the largest side accepted, so it must load in full, with the last pixel correct.
TEST_F(ImageLoadTest, BmpWidthLimitIsCheckedBeforeAllocating)
{
    BMP_WRITER_OPTIONS opt;
    std::vector<uint32_t> px(8192, 0xFF0000FFu);
    ASSERT_EQ(Load("wide.bmp", WriteBmp(8192, 1, opt, px.data(), nullptr)), 0);
    EXPECT_EQ(pLayer->nWidth, 8192);
    EXPECT_EQ(Px(8191, 0), 0xFF0000FFu);
    // 8193 wide: refused by its header, without the allocator's box.
    opt.bWidthOverride = true;
    // The header claims 8193 while the rows written are for 8192. The loader must refuse on the
    // header before it asks for memory.
    opt.nWidthOverride = 8193;
    EXPECT_EQ(Load("wider.bmp", WriteBmp(8192, 1, opt, px.data(), nullptr)), -1);
    ASSERT_FALSE(errors.reports.empty());
    EXPECT_EQ(errors.reports[0].nId, KX_ERR_IMAGE_SIZE);
    EXPECT_FALSE(Reported(KX_ERR_LAYER_NO_MEMORY));
    // The refused load leaves the earlier 8192-wide picture in place.
    EXPECT_EQ(pLayer->nWidth, 8192);
}

// No pixels are supplied, and 16 bits is not decoded: all 12 pixels come out as 0.
TEST_F(ImageLoadTest, BmpUndecodedDepthGivesTransparentPixels)
{
    BMP_WRITER_OPTIONS opt;
    opt.nBits = 16;
    ASSERT_EQ(Load("a.bmp", WriteBmp(4, 3, opt, nullptr, nullptr)), 0);
    ExpectPixels(std::vector<uint32_t>(12, 0), 4, 3);
}

TEST_F(ImageLoadTest, DamagedBmpEndsInItsError)
{
    std::vector<uint32_t> px = RandomPixels(6, 4, 3, false);
    // Index 1 everywhere, for the palette depths.
    std::vector<uint8_t> idx(24, 1);
    struct CASE {
        const char* pszWhat;
        BMP_WRITER_OPTIONS opt;
        int nId;
    };
    std::vector<CASE> cases;
    // Adds one case built from a fresh option set with the given depth, changed by fn. The
    // expected ID is the first report the loader must give.
    auto add = [&](const char* what, int bits, auto fn, int id) {
        CASE c{what, {}, id};
        c.opt.nBits = bits;
        fn(c.opt);
        cases.push_back(c);
    };
    add("bad signature", 24, [](BMP_WRITER_OPTIONS& o) { o.bBadSignature = true; }, KX_ERR_BMP_SIGNATURE);
    // A single byte cannot even hold the two-byte signature, so the signature check is what fails.
    add("one byte", 24, [](BMP_WRITER_OPTIONS& o) { o.nTruncateTo = 1; }, KX_ERR_BMP_SIGNATURE);
    add("headers cut", 24, [](BMP_WRITER_OPTIONS& o) { o.nTruncateTo = 30; }, KX_ERR_BMP_OFFSET);
    add("offset below 11", 24, [](BMP_WRITER_OPTIONS& o) { o.llOffsetOverride = 10; }, KX_ERR_BMP_OFFSET);
    add("offset past the end", 24, [](BMP_WRITER_OPTIONS& o) { o.llOffsetOverride = 0x7FFFFFF0; }, KX_ERR_BMP_OFFSET);
    // 54 header bytes and then 40 of the 80 pixel bytes: a 6 x 4 24-bit picture has 18-byte rows
    // padded to 20.
    add("rows cut", 24, [](BMP_WRITER_OPTIONS& o) { o.nTruncateTo = 54 + 40; }, KX_ERR_BMP_OFFSET);
    add("palette cut", 8, [](BMP_WRITER_OPTIONS& o) { o.nTruncateTo = 54 + 100; }, KX_ERR_BMP_OFFSET);
    add("width 0", 24, [](BMP_WRITER_OPTIONS& o) { o.bWidthOverride = true; o.nWidthOverride = 0; }, KX_ERR_IMAGE_SIZE);
    add("width negative", 24, [](BMP_WRITER_OPTIONS& o) { o.bWidthOverride = true; o.nWidthOverride = -6; }, KX_ERR_IMAGE_SIZE);
    add("height 0", 24, [](BMP_WRITER_OPTIONS& o) { o.bHeightOverride = true; o.nHeightOverride = 0; }, KX_ERR_IMAGE_SIZE);
    add("height 8193", 24, [](BMP_WRITER_OPTIONS& o) { o.bHeightOverride = true; o.nHeightOverride = 8193; }, KX_ERR_IMAGE_SIZE);
    add("huge height", 24, [](BMP_WRITER_OPTIONS& o) { o.bHeightOverride = true; o.nHeightOverride = 0x7FFFFFFF; }, KX_ERR_IMAGE_SIZE);
    add("top-down", 24, [](BMP_WRITER_OPTIONS& o) { o.bTopDown = true; }, KX_ERR_BMP_TOP_DOWN);
    add("RLE 8", 8, [](BMP_WRITER_OPTIONS& o) { o.nCompression = 1; }, KX_ERR_BMP_COMPRESSED);
    add("RLE 4", 4, [](BMP_WRITER_OPTIONS& o) { o.nCompression = 2; }, KX_ERR_BMP_COMPRESSED);
    // The header claims 5 rows of 6 * 4 bytes (120 bytes), but only 4 rows (96 bytes) follow.
    add("rows of a taller picture", 32, [](BMP_WRITER_OPTIONS& o) { o.bHeightOverride = true; o.nHeightOverride = 5; }, KX_ERR_BMP_OFFSET);
    // Each damaged file must fail with -1, report its own ID first and as fatal, and leave the
    // previous picture in place.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        errors.reports.clear();
        ASSERT_EQ(Load("bad.bmp", WriteBmp(6, 4, c.opt, px.data(), idx.data())), -1);
        ASSERT_FALSE(errors.reports.empty());
        EXPECT_EQ(errors.reports[0].nId, c.nId);
        EXPECT_EQ(errors.reports[0].bFatal, 1);
        ExpectUnchanged();
    }
    // The header's own size reaching past the file.
    BMP_WRITER_OPTIONS opt;
    BYTES v = WriteBmp(6, 4, opt, px.data(), nullptr);
    // Sets the header size to 0x7FFFFFFF, far past the end of a file of a few dozen bytes.
    v[14] = 0xFF; v[15] = 0xFF; v[16] = 0xFF; v[17] = 0x7F;
    errors.reports.clear();
    EXPECT_EQ(Load("bad.bmp", v), -1);
    EXPECT_TRUE(Reported(KX_ERR_BMP_OFFSET));
    ExpectUnchanged();
}

// ---------------------------------------------------------------------------------------------
// PNG

TEST_F(ImageLoadTest, PngMatchesLibpngsOwnDecode)
{
    // An odd width (37 * 4 = 148-byte rows) and random alpha, with many fully transparent pixels.
    const int w = 37, h = 11;
    for (bool bAlpha : {true, false}) {
        SCOPED_TRACE(bAlpha ? "RGBA" : "RGB");
        const BYTES file = EncodePng(RandomPixels(w, h, 11, bAlpha), w, h, bAlpha);
        ASSERT_FALSE(file.empty());
        int rw = 0, rh = 0;
        const std::vector<uint32_t> ref = DecodePngIndependently(file, &rw, &rh);
        // Checks that the reference decode succeeded before comparing with it.
        ASSERT_EQ(rw, w);
        ASSERT_EQ(Load("a.png", file), 0);
        ExpectPixels(ref, w, h);
        // A PNG written without alpha must not mark the layer as having alpha.
        EXPECT_EQ(pLayer->bHasAlpha, bAlpha ? 1 : 0);
    }
    EXPECT_TRUE(errors.reports.empty());
}

// A damaged PNG is told as damaged, wherever the damage lies; only a side above 8192 is told as a
// picture too large.
TEST_F(ImageLoadTest, DamagedPngEndsInItsError)
{
    // The good file all cases are derived from.
    const int w = 37, h = 11;
    const BYTES file = EncodePng(RandomPixels(w, h, 12, true), w, h, true);
    ASSERT_FALSE(file.empty());
    // The first IDAT type tag. The chunk's data starts 4 bytes after it.
    const size_t nIdat = std::string(file.begin(), file.end()).find("IDAT");
    ASSERT_NE(nIdat, std::string::npos);
    struct CASE {
        const char* pszWhat;
        BYTES bytes;
        int nId;
    };
    std::vector<CASE> cases;
    auto add = [&](const char* pszWhat, auto fn, int nId) {
        BYTES v = file;
        fn(v);
        cases.push_back({pszWhat, v, nId});
    };
    add("bad signature", [](BYTES& v) { v[1] = 'Q'; }, KX_ERR_PNG_DAMAGED);
    add("header cut", [](BYTES& v) { v.resize(20); }, KX_ERR_PNG_DAMAGED);
    // nIdat + 6 is the third byte of the compressed data, past the two-byte zlib header. Flipping
    // a bit there also breaks the chunk's CRC.
    add("image data damaged", [&](BYTES& v) { v[nIdat + 6] ^= 0x40; }, KX_ERR_PNG_DAMAGED);
    add("image data cut", [&](BYTES& v) { v.resize(nIdat + 30); }, KX_ERR_PNG_DAMAGED);
    // A valid file whose only fault is its size, so the size report, not the damage report, is
    // expected.
    cases.push_back({"8193 wide", EncodePng(std::vector<uint32_t>(8193, 0xFF102030u), 8193, 1, false),
                     KX_ERR_IMAGE_SIZE});
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        errors.reports.clear();
        EXPECT_NE(Load("bad.png", c.bytes), 0);
        // Exactly one report per failure: the library's own errors must not add a second one.
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0].nId, c.nId);
        EXPECT_EQ(errors.reports[0].bFatal, 1);
        ExpectUnchanged();
    }
}

namespace {

// Writes the most significant byte first, as PNG stores lengths and CRCs.
void PutBigEndian32(BYTES* pOut, uint32_t v)
{
    for (int i = 3; i >= 0; --i) pOut->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A chunk as it stands in a file: length (nLength, which need not be the data's), type, data, CRC.
void PutPngChunk(BYTES* pOut, const char* pszType, const BYTES& data, uint32_t nLength)
{
    // The CRC covers type and data but not the length, so it starts from nFrom, just past the
    // length.
    PutBigEndian32(pOut, nLength);
    const size_t nFrom = pOut->size();
    pOut->insert(pOut->end(), pszType, pszType + 4);
    pOut->insert(pOut->end(), data.begin(), data.end());
    PutBigEndian32(pOut, static_cast<uint32_t>(crc32(0, pOut->data() + nFrom, static_cast<uInt>(pOut->size() - nFrom))));
}

}  // namespace

// A chunk that claims more bytes than the file holds is refused at once as damage: libpng would
// first allocate the claimed length (2 GB for text and palette chunks, seconds of clearing) and only
// then find the file's end. Chunks that fit, and bytes after the end chunk, still load.
TEST_F(ImageLoadTest, APngChunkLongerThanTheFileIsRefusedAtOnce)
{
    // 33 bytes are the 8-byte signature plus the 25-byte header chunk: a 4-byte length, a 4-byte
    // type, 13 data bytes and a 4-byte CRC.
    const BYTES good = EncodePng({0xFF102030u}, 1, 1, false);
    ASSERT_GE(good.size(), 33u);
    const BYTES head(good.begin(), good.begin() + 33);   // the signature and the header chunk
    // Text, palette and profile chunks, an unknown ancillary type and image data. All must be
    // refused the same way.
    for (const char* pszType : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "abCd", "IDAT"}) {
        SCOPED_TRACE(pszType);
        BYTES v = head;
        PutPngChunk(&v, pszType, BYTES{'k', 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}, 0x7FFFFFF0u);
        // 33 + 4 length + 4 type + 12 data + 4 CRC = 57 bytes, against a claimed length of
        // 0x7FFFFFF0.
        ASSERT_EQ(v.size(), 57u);
        errors.reports.clear();
        EXPECT_NE(Load("hostile.png", v), 0);
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0].nId, KX_ERR_PNG_DAMAGED);
        EXPECT_EQ(errors.reports[0].bFatal, 1);
        ExpectUnchanged();
    }

    // A text chunk that fits, and bytes after the end chunk, are no damage.
    BYTES fits = head;
    // A well-formed text chunk is placed before the good file's remaining chunks, from its image
    // data to its end chunk. Then 5 stray bytes follow.
    PutPngChunk(&fits, "tEXt", BYTES{'k', 0, 'v'}, 3);
    fits.insert(fits.end(), good.begin() + 33, good.end());
    fits.insert(fits.end(), {1, 2, 3, 4, 5});
    errors.reports.clear();
    ASSERT_EQ(Load("fits.png", fits), 0);
    EXPECT_TRUE(errors.reports.empty());
    EXPECT_EQ(pLayer->nWidth, 1);
}

// The library's one-call decoder and the preload, load and end steps give the same layer, the
// transparent pixels in the normal form either way.
TEST_F(ImageLoadTest, PngDecodesAlikeWithAndWithoutTheOneCallDecoder)
{
    // Every third pixel gets alpha 0 but keeps its colour, so the normal form has real work to do.
    const int w = 23, h = 9;
    std::vector<uint32_t> px = RandomPixels(w, h, 5, true);
    for (size_t i = 0; i < px.size(); i += 3) px[i] &= 0x00FFFFFFu;   // transparent, colour kept
    const BYTES file = EncodePng(px, w, h, true);
    ASSERT_NE(g_pfnPngDecodeInto, nullptr);
    ASSERT_EQ(Load("a.png", file), 0);
    // Snapshot of the first load, made through the one-call decoder.
    const std::vector<uint32_t> oneCall(reinterpret_cast<const uint32_t*>(pLayer->pDisplayPixels),
                                        reinterpret_cast<const uint32_t*>(pLayer->pDisplayPixels) + size_t(w) * h);
    const KX_PNG_DECODE_INTO_FN pfnSaved = g_pfnPngDecodeInto;
    // Clearing the pointer sends the load through the stepped path. It is put back before any
    // ASSERT, so a failed check cannot leave it cleared for later tests.
    g_pfnPngDecodeInto = nullptr;
    const int nSteps = Load("a.png", file);
    g_pfnPngDecodeInto = pfnSaved;
    ASSERT_EQ(nSteps, 0);
    ExpectPixels(oneCall, w, h);
    for (size_t i = 0; i < oneCall.size(); ++i) {
        // Expected from the source: any pixel with alpha 0 becomes KX_TRANSPARENT_PIXEL, and all
        // others stay as written.
        const uint32_t want = (px[i] & 0xFF000000u) == 0 ? uint32_t(KX_TRANSPARENT_PIXEL) : px[i];
        ASSERT_EQ(oneCall[i], want) << i;
    }
    EXPECT_TRUE(errors.reports.empty());
}

// The normal form, sixteen pixels at a time, against the plain rule for every length and place of a
// transparent pixel around the blocks.
TEST(NormalizeTransparent, MatchesThePlainRuleAtEveryLengthAndPlace)
{
    // Lengths 0 to 40 cover no, one and two full 16-pixel blocks with every remainder. The
    // transparent pixel visits each place, and at == n leaves none.
    for (size_t n = 0; n <= 40; ++n) {
        for (size_t at = 0; at <= n; ++at) {
            // px[n] is a guard just past the length. Since want keeps it unchanged, any write
            // beyond n pixels fails the comparison.
            std::vector<uint32_t> px(n + 1, 0xFF102030u);   // one pixel past the end, which stays
            // Alphas 1 to 250, never 0, so only the pixel planted below is transparent.
            for (size_t i = 0; i < n; ++i) px[i] = 0x01000000u * uint32_t(1 + i % 250) + uint32_t(i);
            if (at < n) px[at] = 0x00ABCDEFu;
            std::vector<uint32_t> want = px;
            for (size_t i = 0; i < n; ++i)
                if ((want[i] & 0xFF000000u) == 0) want[i] = KX_TRANSPARENT_PIXEL;
            NormalizeTransparentBuffer(reinterpret_cast<uint8_t*>(px.data()), n);
            ASSERT_EQ(px, want) << n << " " << at;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// JPEG

TEST_F(ImageLoadTest, JpegMatchesLibjpegsOwnDecode)
{
    const int w = 45, h = 29;
    const std::vector<uint32_t> src = SmoothPixels(w, h);
    // RGB, then grey. The grey file takes each pixel's green value.
    for (int nComp : {3, 1}) {
        SCOPED_TRACE(nComp);
        std::vector<uint8_t> samples;
        for (uint32_t p : src) {
            if (nComp == 1) {
                samples.push_back(uint8_t(p >> 8));
            } else {
                samples.push_back(uint8_t(p >> 16));
                samples.push_back(uint8_t(p >> 8));
                samples.push_back(uint8_t(p));
            }
        }
        const BYTES file = EncodeJpegSamples(samples, w, h, nComp);
        ASSERT_FALSE(file.empty());
        int rw = 0, rh = 0, rc = 0;
        const std::vector<uint8_t> ref = DecodeJpegSamples(file, &rw, &rh, &rc);
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rc, nComp);
        std::vector<uint32_t> expected(size_t(w) * h);
        for (size_t i = 0; i < expected.size(); ++i) {
            const uint8_t* s = &ref[i * nComp];
            // Grey samples spread into all three channels: s * 0x010101 gives 0xssssss.
            expected[i] = nComp == 1 ? (0xFF000000u | s[0] * 0x010101u)
                                     : (0xFF000000u | (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2]);
        }
        // Set beforehand so the check below shows the loader itself clears it.
        pLayer->bHasAlpha = 1;
        ASSERT_EQ(Load("a.jpg", file), 0);
        ExpectPixels(expected, w, h);
        EXPECT_EQ(pLayer->bHasAlpha, 0);
    }
    EXPECT_TRUE(errors.reports.empty());
}

// CMYK and YCCK files (Adobe's inverted CMYK, the common case) load as RGB: each pixel is what
// libjpeg itself decodes to C,M,Y,K, turned into R,G,B as the browsers' decoders do (R = C x K / 255
// on the inverted samples, G from M, B from Y).
TEST_F(ImageLoadTest, JpegCmykAndYcckLoadAsTheReferenceDecodersDrawThem)
{
    const int w = 37, h = 21;
    const std::vector<uint32_t> src = SmoothPixels(w, h);
    std::vector<uint8_t> samples;   // inverted C,M,Y,K: 255 is no ink
    for (size_t i = 0; i < src.size(); ++i) {
        const uint32_t p = src[i];
        samples.push_back(uint8_t(p >> 16));
        samples.push_back(uint8_t(p >> 8));
        samples.push_back(uint8_t(p));
        // K falls from 255 by 3 per column. At w = 37 the last column is 255 - 108 = 147, so every
        // sample stays in range.
        samples.push_back(uint8_t(255 - (i % w) * 3));
    }
    for (const bool bYcck : {false, true}) {
        SCOPED_TRACE(bYcck ? "YCCK" : "CMYK");
        const BYTES file = EncodeJpegSamples(samples, w, h, 4, 90, bYcck);
        ASSERT_FALSE(file.empty());
        int rw = 0, rh = 0, rc = 0;
        const std::vector<uint8_t> ref = DecodeJpegSamples(file, &rw, &rh, &rc);
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        ASSERT_EQ(rc, 4);
        std::vector<uint32_t> expected(size_t(w) * h);
        for (size_t i = 0; i < expected.size(); ++i) {
            const uint8_t* s = &ref[i * 4];
            // On inverted samples, R = C * K / 255. Example: C = 200 and K = 147 give 200 * 147 /
            // 255 = 115.
            const uint32_t r = uint32_t(s[0]) * s[3] / 255, g = uint32_t(s[1]) * s[3] / 255, b = uint32_t(s[2]) * s[3] / 255;
            expected[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        pLayer->bHasAlpha = 1;
        ASSERT_EQ(Load("cmyk.jpg", file), 0);
        ExpectPixels(expected, w, h);
        EXPECT_EQ(pLayer->bHasAlpha, 0);
    }
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(ImageLoadTest, TruncatedJpegLoadsWithTheRestFilled)
{
    // Cut to two thirds below, the later rows' data is gone.
    const int w = 64, h = 64;
    std::vector<uint8_t> samples;
    for (uint32_t p : SmoothPixels(w, h)) {
        samples.push_back(uint8_t(p >> 16));
        samples.push_back(uint8_t(p >> 8));
        samples.push_back(uint8_t(p));
    }
    BYTES file = EncodeJpegSamples(samples, w, h, 3);
    file.resize(file.size() * 2 / 3);
    ASSERT_EQ(Load("cut.jpg", file), 0);
    EXPECT_EQ(pLayer->nWidth, w);
    // The bottom-right pixel lies in the lost part, yet it must be filled and opaque.
    EXPECT_EQ(Px(w - 1, h - 1) >> 24, 0xFFu);
    // A cut JPEG is not reported: the loader keeps what it could decode.
    EXPECT_TRUE(errors.reports.empty());
    // The platform call says so.
    std::vector<uint8_t> out(size_t(w) * h * 4);
    uint8_t bCut = 0;
    // The platform decoder returns OK but sets bCut to mark the early end.
    EXPECT_EQ(PlatJpegDecode(file.data(), file.size(), out.data(), w, h, w * 4, &bCut), KX_JPEG_OK);
    EXPECT_EQ(bCut, 1);
}

TEST_F(ImageLoadTest, JpegEncoderRoundTrip)
{
    const int w = 40, h = 24;
    std::vector<uint32_t> src = SmoothPixels(w, h);
    // Each row is 3 pixels wider than the picture, with filler bytes that must not reach the file.
    std::vector<uint8_t> padded(size_t(w + 3) * 4 * h, 0xEE);   // a stride wider than the row
    for (int y = 0; y < h; ++y)
        std::memcpy(&padded[size_t(y) * (w + 3) * 4], &src[size_t(y) * w], size_t(w) * 4);
    BYTES file;
    ASSERT_EQ(PlatJpegEncode(padded.data(), w, h, (w + 3) * 4, 100, &file), KX_JPEG_OK);
    int rw = 0, rh = 0, rc = 0;
    const std::vector<uint8_t> ref = DecodeJpegSamples(file, &rw, &rh, &rc);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    ASSERT_EQ(rc, 3);
    int nMaxDiff = 0;
    for (size_t i = 0; i < src.size(); ++i)
        for (int c = 0; c < 3; ++c)
            nMaxDiff = std::max(nMaxDiff, std::abs(int(ref[i * 3 + c]) - int((src[i] >> (16 - 8 * c)) & 0xFF)));
    // At the top quality on a smooth picture, no sample may drift by more than 8.
    EXPECT_LE(nMaxDiff, 8);
    // A stride one byte shorter than a row is refused, and the output is left empty.
    EXPECT_EQ(PlatJpegEncode(padded.data(), w, h, w * 4 - 1, 90, &file), KX_JPEG_BAD_ARG);
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(PlatJpegEncode(nullptr, w, h, w * 4, 90, &file), KX_JPEG_BAD_ARG);
    EXPECT_EQ(PlatJpegEncode(padded.data(), 0, h, w * 4, 90, &file), KX_JPEG_BAD_ARG);
}

TEST_F(ImageLoadTest, DamagedJpegEndsInItsError)
{
    std::vector<uint8_t> rgb(16 * 16 * 3, 0x80);
    const BYTES good = EncodeJpegSamples(rgb, 16, 16, 3);
    BYTES headerOnly(good.begin(), good.begin() + 20);
    // Frame header edits: a sample precision of 7 bits, a width of 9000 (refused before allocating).
    BYTES badPrecision = good;
    BYTES wide = good;
    // Looks for the baseline frame marker 0xFF 0xC0, skipping the two-byte start marker. After it
    // come a 2-byte length, the precision at +4, the height at +5 and +6, and the width at +7 and
    // +8.
    for (size_t i = 2; i + 8 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC0) {
            badPrecision[i + 4] = 7;
            // 9000 = 0x2328, written high byte first.
            wide[i + 7] = 9000 >> 8;
            wide[i + 8] = 9000 & 0xFF;
            break;
        }
    struct CASE {
        const char* pszWhat;
        BYTES file;
        int nFirstId;
    } cases[] = {
        {"not a JPEG", BYTES{'h', 'e', 'l', 'l', 'o'}, KX_ERR_JPEG_LOAD},
        {"header cut", headerOnly, KX_ERR_JPEG_LOAD},
        {"7-bit samples", badPrecision, KX_ERR_JPEG_LOAD},
        {"9000 wide", wide, KX_ERR_IMAGE_SIZE},
    };
    // The first report must be the case's own ID. Every case must also end with the general JPEG
    // load report.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        errors.reports.clear();
        EXPECT_EQ(Load("bad.jpg", c.file), -1);
        ASSERT_FALSE(errors.reports.empty());
        EXPECT_EQ(errors.reports[0].nId, c.nFirstId);
        EXPECT_TRUE(Reported(KX_ERR_JPEG_LOAD));
        ExpectUnchanged();
    }
}

// ---------------------------------------------------------------------------------------------
// WebP

TEST_F(ImageLoadTest, WebPMatchesLibwebpsOwnDecode)
{
    const int w = 33, h = 17;
    // Random alpha, including fully transparent pixels, so the normal form is exercised.
    const BYTES file = EncodeWebPLossless(RandomPixels(w, h, 5, true), w, h);
    ASSERT_FALSE(file.empty());
    int rw = 0, rh = 0;
    uint8_t* pRef = WebPDecodeBGRA(file.data(), file.size(), &rw, &rh);
    ASSERT_NE(pRef, nullptr);
    std::vector<uint32_t> ref(size_t(w) * h);
    // Copies the library's B,G,R,A bytes so they read as 0xAARRGGBB values.
    std::memcpy(ref.data(), pRef, ref.size() * 4);
    WebPFree(pRef);
    ASSERT_EQ(Load("a.webp", file), 0);
    ExpectPixels(ref, w, h);
    EXPECT_EQ(pLayer->bHasAlpha, 1);
    EXPECT_TRUE(errors.reports.empty());
    // A good file shows no box at all.
    EXPECT_TRUE(boxes.boxes.empty());
}

// Pictures with alpha are decoded a band of rows at a time and each band is normalised as it is
// finished: large pictures (many bands, lossless and lossy with alpha) and one without alpha give
// the library's own decode in the normal form, alike with the whole-picture pass of a library that
// cannot hand out rows.
TEST_F(ImageLoadTest, WebPRowsAreNormalisedAsTheyAreDecoded)
{
    // Large enough to need many bands of rows.
    const int w = 301, h = 203;
    const auto lossy = [](const std::vector<uint32_t>& px, int pw, int ph) {
        uint8_t* pOut = nullptr;
        const size_t n = WebPEncodeBGRA(reinterpret_cast<const uint8_t*>(px.data()), pw, ph, pw * 4, 80, &pOut);
        BYTES v(pOut, pOut + n);
        WebPFree(pOut);
        return v;
    };
    // A lossless file whose header says it uses no alpha still decodes transparent pixels.
    BYTES hintless = EncodeWebPLossless(RandomPixels(w, h, 24, true), w, h);
    ASSERT_GT(hintless.size(), 25u);
    ASSERT_EQ(std::memcmp(hintless.data() + 12, "VP8L", 4), 0);
    // The VP8L chunk starts at 12. Its signature byte is at 20, then come 14 bits of width, 14 of
    // height and the alpha bit. That is bit 28 counted from byte 21, which is bit 4 of byte 24.
    hintless[24] &= ~0x10;   // the "alpha is used" bit after the 14-bit width and height
    struct CASE {
        const char* pszWhat;
        BYTES file;
    } cases[] = {
        {"lossless with alpha", EncodeWebPLossless(RandomPixels(w, h, 21, true), w, h)},
        {"lossless, alpha not announced", hintless},
        {"lossy with alpha", lossy(RandomPixels(w, h, 22, true), w, h)},
        {"lossy without alpha", lossy(RandomPixels(w, h, 23, false), w, h)},
    };
    ASSERT_NE(g_pfnWebPDecodeRows, nullptr);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_FALSE(c.file.empty());
        int rw = 0, rh = 0;
        uint8_t* pRef = WebPDecodeBGRA(c.file.data(), c.file.size(), &rw, &rh);
        ASSERT_NE(pRef, nullptr);
        std::vector<uint32_t> ref(size_t(w) * h);
        std::memcpy(ref.data(), pRef, ref.size() * 4);
        WebPFree(pRef);
        ASSERT_EQ(Load("a.webp", c.file), 0);
        ExpectPixels(ref, w, h);
        EXPECT_EQ(pLayer->bHasAlpha, 1);
        // The second load goes through the whole-picture path with the row decoder cleared. The
        // pointer is restored before any ASSERT can stop the test.
        const KX_WEBP_DECODE_ROWS_FN pfnSaved = g_pfnWebPDecodeRows;
        g_pfnWebPDecodeRows = nullptr;
        const int nWhole = Load("b.webp", c.file);
        g_pfnWebPDecodeRows = pfnSaved;
        ASSERT_EQ(nWhole, 0);
        ExpectPixels(ref, w, h);
    }
    EXPECT_TRUE(errors.reports.empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ImageLoadTest, DamagedWebPEndsInItsError)
{
    const BYTES good = EncodeWebPLossless(RandomPixels(8, 8, 9, false), 8, 8);
    BYTES badTag = good;
    // Byte 8 starts the "WEBP" form tag after "RIFF" and the size.
    badTag[8] = 'X';
    BYTES cut(good.begin(), good.begin() + good.size() / 2);
    BYTES tiny(good.begin(), good.begin() + 8);
    BYTES riffOnly(good.begin(), good.begin() + 12);
    struct CASE {
        const char* pszWhat;
        BYTES file;
    } cases[] = {{"tag", badTag}, {"cut", cut}, {"8 bytes", tiny}, {"bare RIFF header", riffOnly}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        boxes.boxes.clear();
        EXPECT_EQ(Load("bad.webp", c.file), -1);
        // WebP failures are shown in a box with this text, not as an error report.
        EXPECT_TRUE(BoxShown("File Check Error."));
        ExpectUnchanged();
    }
    // Without the WebP module.
    boxes.boxes.clear();
    // From here on the codec modules are gone for the rest of this test, so loading even a good
    // file fails and shows the not-supported text.
    UnloadCodecLibraries();
    EXPECT_EQ(Load("a.webp", good), -1);
    EXPECT_TRUE(BoxShown(GetEngineText(TXT_WEBP_NOT_SUPPORTED)));
    ExpectUnchanged();
}

// ---------------------------------------------------------------------------------------------
// GIF (the decoder's own tests cover the format; here the loader's part: dispatch and final state)

TEST_F(ImageLoadTest, GifLoadsThroughTheDispatcher)
{
    const int w = 7, h = 5;
    GIF_WRITER_FILE f;
    f.nScreenWidth = w;
    f.nScreenHeight = h;
    // Four palette entries, R,G,B each. Entry 2 is black and is the transparent index.
    f.globalPalette = {10, 20, 30, 200, 100, 50, 0, 0, 0, 255, 255, 255};
    GIF_WRITER_FRAME fr;
    fr.nWidth = w;
    fr.nHeight = h;
    fr.bControl = true;
    fr.bTransparent = true;
    fr.nTransparentIndex = 2;
    std::vector<uint32_t> expected;
    for (int i = 0; i < w * h; ++i) {
        // Spreads the indices over the frame. Example: i = 4 gives (20 + 1) % 4 = 1, an opaque
        // (200, 100, 50).
        const uint8_t k = uint8_t((i * 5 + i / 3) % 4);
        fr.indices.push_back(k);
        const uint8_t* rgb = &f.globalPalette[k * 3];
        // The transparent index gives alpha 0 with its palette colour, here 0x00000000.
        expected.push_back((k == 2 ? 0u : 0xFF000000u) | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2]);
    }
    f.frames.push_back(fr);
    ASSERT_EQ(Load("a.gif", WriteGIF(f)), 0);
    ExpectPixels(expected, w, h);
    EXPECT_EQ(pLayer->bHasAlpha, 1);
    // Cut short inside the header: error 100215.
    BYTES cut = WriteGIF(f);
    // 9 bytes end inside the header that follows the 6-byte signature.
    cut.resize(9);
    EXPECT_EQ(Load("b.gif", cut), -1);
    EXPECT_TRUE(Reported(KX_ERR_GIF_LOAD_FAILED));
}

// ---------------------------------------------------------------------------------------------
// Dispatch, empty layers and the placeholders

TEST_F(ImageLoadTest, EmptyAndMissingNamesGiveOneTransparentPixel)
{
    for (const char* pszName : {"", "nothing-here"}) {
        SCOPED_TRACE(pszName);
        // Set beforehand so the check below shows an empty or missing name resets it.
        pLayer->bHasAlpha = 1;
        // Both names load as a 1 x 1 transparent layer with result 0.
        ASSERT_EQ(LoadLayerImage(pLayer, pszName), 0);
        ExpectPixels({0}, 1, 1);
        EXPECT_EQ(pLayer->bHasAlpha, 0);
        // Back to a bigger picture for the next name.
        ASSERT_EQ(Load("a.bmp", WriteBmp(3, 2, BMP_WRITER_OPTIONS{}, std::vector<uint32_t>(6, 0xFF112233u).data(), nullptr)), 0);
    }
    // Neither an empty name nor a missing file is reported.
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(ImageLoadTest, DispatchByFileType)
{
    // Four bytes that no image format accepts, so each decoder fails with its own error.
    dir.Write("x.dat", BYTES{1, 2, 3, 4});
    struct CASE {
        uint8_t bType;
        int nResult;
        int nId;
    } cases[] = {
        {FILETYPE_PSD, -1, KX_ERR_PSD_REFUSED}, {FILETYPE_WAV, -1, KX_ERR_IMAGE_TYPE},
        {FILETYPE_OGG, -1, KX_ERR_IMAGE_TYPE},  {FILETYPE_NONE, -1, KX_ERR_IMAGE_TYPE},
        {77, -1, KX_ERR_IMAGE_TYPE},
        {FILETYPE_GIF, -1, KX_ERR_GIF_LOAD_FAILED},
        {FILETYPE_BMP, -1, KX_ERR_BMP_SIGNATURE}, {FILETYPE_PNG, -1, KX_ERR_PNG_DAMAGED},
        {FILETYPE_JPG, -1, KX_ERR_JPEG_LOAD},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(int(c.bType));
        errors.reports.clear();
        FILE_LOCATION loc{};
        // The file is read as a loose file from the test folder, and its type is forced.
        loc.nSource = FILESRC_LOOSE;
        loc.bType = c.bType;
        EXPECT_EQ(LoadLocatedImage(pLayer, &loc, "x.dat", "X"), c.nResult);
        ASSERT_FALSE(errors.reports.empty());
        EXPECT_EQ(errors.reports.back().nId, c.nId);
        EXPECT_EQ(errors.reports.back().bFatal, 1);
        // After a failure the location no longer holds the read data.
        EXPECT_EQ(loc.pData, nullptr);
        ExpectUnchanged();
    }
    // A source kind no reader knows.
    FILE_LOCATION loc{};
    // No reader handles source 9, so the read fails with -2 before any decode.
    loc.nSource = 9;
    EXPECT_EQ(LocateAndReadFile(&loc, "x.dat"), -2);
}

TEST_F(ImageLoadTest, PsbWithoutEmoteIsATransparentPlaceholder)
{
    // Only a 4-byte signature, no picture data.
    dir.Write("m.psb", BYTES{'8', 'B', 'P', 'S'});
    FILE_LOCATION loc{};
    loc.nSource = FILESRC_LOOSE;
    loc.bType = FILETYPE_PSB;
    ASSERT_EQ(LoadLocatedImage(pLayer, &loc, "m.psb", "m"), 0);
    // The placeholder is 2 x 2, fully transparent, and its layer kind is CPU.
    ExpectPixels({0, 0, 0, 0}, 2, 2);
    EXPECT_EQ(pLayer->bKind, LAYERKIND_CPU);
}

// Cut and scrambled files of every format: an error or a picture, never a crash (run under the
// address sanitizer), and every failure is told to the player.
TEST_F(ImageLoadTest, CutAndScrambledFilesNeverCrash)
{
    const int w = 24, h = 16;
    const std::vector<uint32_t> px = RandomPixels(w, h, 21, true);
    // One flat grey colour for the JPEG.
    std::vector<uint8_t> samples(size_t(w) * h * 3, 0x55);
    std::vector<uint8_t> idx(size_t(w) * h, 3);
    // Two BMP forms: an 8-bit file with a palette, taken from the indices, and a 32-bit file with
    // alpha.
    BMP_WRITER_OPTIONS o8;
    o8.nBits = 8;
    BMP_WRITER_OPTIONS o32;
    o32.nBits = 32;
    struct FILE_CASE {
        const char* pszName;
        BYTES file;
    } files[] = {
        {"f.bmp", WriteBmp(w, h, o8, nullptr, idx.data())},
        {"g.bmp", WriteBmp(w, h, o32, px.data(), nullptr)},
        {"f.png", EncodePng(px, w, h, true)},
        {"f.jpg", EncodeJpegSamples(samples, w, h, 3)},
        {"f.webp", EncodeWebPLossless(px, w, h)},
    };
    // One seed across all formats keeps the scrambles repeatable.
    uint32_t seed = 99;
    for (const FILE_CASE& f : files) {
        SCOPED_TRACE(f.pszName);
        ASSERT_FALSE(f.file.empty());
        std::vector<BYTES> variants;
        // About 40 prefixes, the first one empty. Example: a 400-byte file steps by 1 + 10 = 11
        // bytes.
        for (size_t n = 0; n < f.file.size(); n += 1 + f.file.size() / 40)
            variants.emplace_back(f.file.begin(), f.file.begin() + n);
        for (int i = 0; i < 40; ++i) {
            BYTES v = f.file;
            // Four random bytes set to random values. The same place may be hit twice.
            for (int k = 0; k < 4; ++k)
                v[NextRandom(&seed) % v.size()] = uint8_t(NextRandom(&seed));
            variants.push_back(v);
        }
        for (const BYTES& v : variants) {
            errors.reports.clear();
            boxes.boxes.clear();
            const int nResult = Load(f.pszName, v);
            // A failed load must leave a report or a box. A loaded one must have a width of at
            // least 1 and a buffer exactly that wide.
            if (nResult != 0) {
                EXPECT_FALSE(errors.reports.empty() && boxes.boxes.empty()) << "unreported failure, " << v.size() << " bytes";
            } else {
                ASSERT_GE(pLayer->nWidth, 1);
                ASSERT_EQ(pLayer->nBufWidth, pLayer->nWidth);
            }
        }
    }
}

}  // namespace
