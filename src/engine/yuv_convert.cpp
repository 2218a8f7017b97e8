/*
 * Converts packed 4:2:2 frames in YUY2 or UYVY byte order to 24-bit BGR, turning the row order
 * upside down. ConvertYuvToBgr checks the arguments, splits large frames into bands of rows and
 * has ConvertRowsAvx2 work through each band. The vector row code handles four pixels at a time
 * and leaves the remainder to ConvertRowScalar. Where AVX2 is not available, the reference
 * function converts the whole frame with the scalar code alone. Both paths do the arithmetic in
 * doubles in the same order, so a change to one belongs in the other as well.
 */
#include "src/engine/yuv_convert.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTREL_HAVE_X86 1
#endif

namespace kestrel {
namespace {

// The order of the two G terms is part of the definition: floating-point subtraction depends on
// order, and a last-bit difference can move a truncated result by one.
struct Coefficients {
    double r_cr;
    double g_first;   // G = (Y' - g_first * first) - g_second * second
    double g_second;
    bool g_cb_first;  // first term of G uses Cb (SD) or Cr (HD)
    double b_cb;
};

constexpr Coefficients kSd = {1.596027, 0.391762, 0.812968, true, 2.017232};
constexpr Coefficients kHd = {1.793, 0.534, 0.213, false, 2.115};
// Stretches luma 16..235 to about 0..255. With neutral chroma, Y = 235 gives 219 * 1.164383 =
// 254.9999, which truncation turns into 254.
constexpr double kYScale = 1.164383;

// The cast cuts towards zero without rounding, and the clamp follows on the integer; -0.7 becomes
// 0 and 300.2 becomes 255.
inline uint8_t TruncClamp(double v) {
    const int i = static_cast<int>(v);
    return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

inline void PixelToBgr(const Coefficients& c, int y, int u, int v, uint8_t* out) {
    const double yp = kYScale * static_cast<double>(y - 16);
    const double cb = static_cast<double>(u - 128);
    const double cr = static_cast<double>(v - 128);
    const double r = yp + c.r_cr * cr;
    const double g = c.g_cb_first ? (yp - c.g_first * cb) - c.g_second * cr
                                  : (yp - c.g_first * cr) - c.g_second * cb;
    const double b = yp + c.b_cb * cb;
    out[0] = TruncClamp(b);
    out[1] = TruncClamp(g);
    out[2] = TruncClamp(r);
}

// Byte offsets of Y0, U, Y1, V inside a 4-byte group.
struct Layout {
    int y0, u, y1, v;
};
// Both layouts share the conversion code; only these offsets differ. In UYVY the chroma bytes sit
// at 0 and 2, the luma bytes at 1 and 3.
constexpr Layout kYuy2Layout = {0, 1, 2, 3};
constexpr Layout kUyvyLayout = {1, 0, 3, 2};

// Converts pixel pairs [pair_begin, pair_end) of one row with the plain code.
// An odd width leaves a last group whose second pixel is not written.
void ConvertRowScalar(const Layout& l, const Coefficients& c, const uint8_t* src, uint8_t* dst,
                      int width, int pair_begin) {
    // A pair takes 4 source bytes and 6 destination bytes. With width 5 the last group starts at
    // byte 8 of a 10-byte row, so a YUY2 V at byte 11 is not read; 128 stands in for it, which
    // makes the Cr term zero.
    for (int x = pair_begin * 2; x < width; x += 2) {
        const uint8_t* g = src + x * 2;
        const int u = g[l.u];
        // The V byte of a half group at the end of an odd row lies outside the row.
        const int v = x + 1 < width ? g[l.v] : 128;
        PixelToBgr(c, g[l.y0], u, v, dst + x * 3);
        if (x + 1 < width) PixelToBgr(c, g[l.y1], u, v, dst + (x + 1) * 3);
    }
}

// Buffer sizes cannot be checked here: the caller must supply width * 2 * height source bytes and
// width * 3 * height destination bytes.
bool CheckArgs(int format, const uint8_t* src, uint8_t* dst, int width, int height) {
    return (format == kYuvYuy2 || format == kYuvUyvy) && src && dst && width > 0 && height > 0;
}

#ifdef KESTREL_HAVE_X86

// Four pixels (two groups, eight source bytes) per step, four doubles per vector.
template <bool kCbFirst>
__attribute__((target("avx2"))) void ConvertRowAvx2(const Layout& l, const Coefficients& c,
                                                    const uint8_t* src, uint8_t* dst,
                                                    int width) {
    // Builds a shuffle mask that puts one chosen byte at the bottom of each 32-bit lane. An index
    // of -1 has its high bit set, which writes zero, so the bytes arrive zero-extended.
    const auto lane = [](int b0, int b1, int b2, int b3) {
        return _mm_setr_epi8(static_cast<char>(b0), -1, -1, -1, static_cast<char>(b1), -1, -1, -1,
                             static_cast<char>(b2), -1, -1, -1, static_cast<char>(b3), -1, -1, -1);
    };
    const __m128i pick_y = lane(l.y0, l.y1, l.y0 + 4, l.y1 + 4);
    // Each chroma byte is picked twice because two neighbouring pixels share it; for YUY2 the U
    // picks are 1, 1, 5, 5.
    const __m128i pick_u = lane(l.u, l.u, l.u + 4, l.u + 4);
    const __m128i pick_v = lane(l.v, l.v, l.v + 4, l.v + 4);
    // B0 B1 B2 B3 G0 G1 G2 G3 R0 R1 R2 R3 -> B0 G0 R0 B1 G1 R1 ...
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256d y_scale = _mm256_set1_pd(kYScale);
    const __m256d k_r = _mm256_set1_pd(c.r_cr);
    const __m256d k_g1 = _mm256_set1_pd(c.g_first);
    const __m256d k_g2 = _mm256_set1_pd(c.g_second);
    const __m256d k_b = _mm256_set1_pd(c.b_cb);
    const __m128i off_y = _mm_set1_epi32(16);
    const __m128i off_c = _mm_set1_epi32(128);

    const int quads = width / 4;
    for (int q = 0; q < quads; ++q) {
        // Loads exactly the eight bytes of four pixels, so the last step does not read beyond the
        // row.
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + q * 8));
        const __m256d yp = _mm256_mul_pd(
            y_scale, _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_shuffle_epi8(s, pick_y), off_y)));
        const __m256d cb = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_shuffle_epi8(s, pick_u), off_c));
        const __m256d cr = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_shuffle_epi8(s, pick_v), off_c));
        const __m256d r = _mm256_add_pd(yp, _mm256_mul_pd(k_r, cr));
        // The template argument settles the order at compile time. It must agree with
        // c.g_cb_first, which the scalar code uses for the rest of the row.
        const __m256d first = kCbFirst ? cb : cr;
        const __m256d second = kCbFirst ? cr : cb;
        const __m256d g =
            _mm256_sub_pd(_mm256_sub_pd(yp, _mm256_mul_pd(k_g1, first)), _mm256_mul_pd(k_g2, second));
        const __m256d b = _mm256_add_pd(yp, _mm256_mul_pd(k_b, cb));
        // The conversion truncates as TruncClamp does. Packing then saturates, first to signed 16
        // bits and later to 0..255, which takes the place of its clamp.
        const __m128i bg = _mm_packs_epi32(_mm256_cvttpd_epi32(b), _mm256_cvttpd_epi32(g));
        const __m128i r0 = _mm_packs_epi32(_mm256_cvttpd_epi32(r), _mm_setzero_si128());
        const __m128i px = _mm_shuffle_epi8(_mm_packus_epi16(bg, r0), interleave);
        uint8_t* out = dst + q * 12;
        // Twelve bytes are stored as eight plus four. A full 16-byte store would spill over the
        // end of the row, into a row another thread may be writing or past the buffer.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), px);
        const int tail = _mm_cvtsi128_si32(_mm_srli_si128(px, 8));
        std::memcpy(out + 8, &tail, 4);
    }
    // Finishes the zero to three pixels left over. Width 6 gives one quad, so the scalar code
    // starts at pair 2, which is pixel 4.
    ConvertRowScalar(l, c, src, dst, width, quads * 2);
}

bool CpuHasAvx2() {
    // The static is initialised once, even with several threads calling, so later calls only read
    // the stored answer.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#endif

} // namespace

bool ConvertYuvToBgrReference(int iFormat, const uint8_t* pSrc, uint8_t* pDst, int iWidth,
                              int iHeight) {
    if (!CheckArgs(iFormat, pSrc, pDst, iWidth, iHeight)) return false;
    const Layout& l = iFormat == kYuvYuy2 ? kYuy2Layout : kUyvyLayout;
    const Coefficients& c = iWidth <= 720 ? kSd : kHd;
    const size_t src_stride = static_cast<size_t>(iWidth) * 2;
    const size_t dst_stride = static_cast<size_t>(iWidth) * 3;
    // Destination row 0 takes the last source row. Rows lie back to back in both buffers, with no
    // padding between them.
    for (int r = 0; r < iHeight; ++r)
        ConvertRowScalar(l, c, pSrc + src_stride * static_cast<size_t>(iHeight - 1 - r),
                         pDst + dst_stride * static_cast<size_t>(r), iWidth, 0);
    return true;
}

namespace {

#ifdef KESTREL_HAVE_X86
// Handles destination rows row_begin up to but not including row_end, and writes no others; bands
// that do not overlap can therefore run at once without a lock. An empty range does nothing.
void ConvertRowsAvx2(int iFormat, const uint8_t* pSrc, uint8_t* pDst, int iWidth, int iHeight,
                     int row_begin, int row_end) {
    const Layout& l = iFormat == kYuvYuy2 ? kYuy2Layout : kUyvyLayout;
    const bool sd = iWidth <= 720;
    const Coefficients& c = sd ? kSd : kHd;
    const size_t src_stride = static_cast<size_t>(iWidth) * 2;
    const size_t dst_stride = static_cast<size_t>(iWidth) * 3;
    for (int r = row_begin; r < row_end; ++r) {
        const uint8_t* s = pSrc + src_stride * static_cast<size_t>(iHeight - 1 - r);
        uint8_t* d = pDst + dst_stride * static_cast<size_t>(r);
        if (sd) ConvertRowAvx2<true>(l, c, s, d, iWidth);
        else ConvertRowAvx2<false>(l, c, s, d, iWidth);
    }
}
#endif

// Large frames are split into bands of rows, one per core (up to four), since a
// snapshot is taken on the user-interface thread.
int WorkerCount(int iWidth, int iHeight) {
    // The product is widened to 64 bits before the comparison. Below 307200 pixels one thread does
    // the work.
    if (static_cast<long long>(iWidth) * iHeight < 640LL * 480) return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

} // namespace

bool ConvertYuvToBgrOneThread(int iFormat, const uint8_t* pSrc, uint8_t* pDst, int iWidth,
                              int iHeight) {
#ifdef KESTREL_HAVE_X86
    // ConvertRowsAvx2 checks nothing, so bad arguments must be turned away before it is reached.
    if (!CheckArgs(iFormat, pSrc, pDst, iWidth, iHeight)) return false;
    if (!CpuHasAvx2()) return ConvertYuvToBgrReference(iFormat, pSrc, pDst, iWidth, iHeight);
    ConvertRowsAvx2(iFormat, pSrc, pDst, iWidth, iHeight, 0, iHeight);
    return true;
#else
    return ConvertYuvToBgrReference(iFormat, pSrc, pDst, iWidth, iHeight);
#endif
}

bool ConvertYuvToBgr(int iFormat, const uint8_t* pSrc, uint8_t* pDst, int iWidth, int iHeight) {
#ifdef KESTREL_HAVE_X86
    if (!CheckArgs(iFormat, pSrc, pDst, iWidth, iHeight)) return false;
    if (!CpuHasAvx2()) return ConvertYuvToBgrReference(iFormat, pSrc, pDst, iWidth, iHeight);
    const int workers = WorkerCount(iWidth, iHeight);
    if (workers == 1) return ConvertYuvToBgrOneThread(iFormat, pSrc, pDst, iWidth, iHeight);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers - 1));
    // Rounded up so that the bands cover each row: 1082 rows among 4 workers give 271, and the
    // last band is 813..1082. The min calls below shorten or empty bands that would run past the
    // end.
    const int band = (iHeight + workers - 1) / workers;
    for (int i = 1; i < workers; ++i) {
        const int begin = std::min(iHeight, i * band), end = std::min(iHeight, (i + 1) * band);
        // Starting a thread can throw. Letting that escape would destroy threads that are still
        // joinable, which ends the program.
        try {
            threads.emplace_back(ConvertRowsAvx2, iFormat, pSrc, pDst, iWidth, iHeight, begin, end);
        } catch (...) {
            ConvertRowsAvx2(iFormat, pSrc, pDst, iWidth, iHeight, begin, end);  // no thread: do it here
        }
    }
    // The calling thread takes the first band itself, which is why only workers - 1 threads are
    // started.
    ConvertRowsAvx2(iFormat, pSrc, pDst, iWidth, iHeight, 0, std::min(iHeight, band));
    // The threads use the caller's buffers, so all of them must finish before the function
    // returns.
    for (auto& t : threads) t.join();
    return true;
#else
    return ConvertYuvToBgrReference(iFormat, pSrc, pDst, iWidth, iHeight);
#endif
}

} // namespace kestrel
