#include "platform/render/PolygonFill.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/render/Blend.h"

namespace platform {

namespace {

// Cells a chunk holds, as a shift: a touched chunk is summed cell by cell, another is passed over or filled whole.
constexpr int kChunkShift = 4;

// `colour` over `dst` at `coverage` 256ths, both premultiplied.
inline std::uint32_t over(std::uint32_t dst, std::uint32_t colour, unsigned coverage) {
    const std::uint32_t rb = (((colour & 0x00ff00ffu) * coverage) >> 8) & 0x00ff00ffu;
    const std::uint32_t ag = (((colour >> 8) & 0x00ff00ffu) * coverage) & 0xff00ff00u;
    return overPixel(rb | ag, dst);
}

inline unsigned coverageOf(float sum) {
    const float c = std::abs(sum);
    return c >= 1.0f ? 256u : static_cast<unsigned>(c * 256.0f + 0.5f);
}

#if defined(__SSE2__)
// `colour` over four pixels at four coverages (32-bit lanes, 0..256).
inline void overFour(std::uint32_t* pixels, __m128i colour, __m128i coverages) {
    const __m128i zero = _mm_setzero_si128();
    // Each coverage in the four 16-bit lanes of its pixel.
    const __m128i packed = _mm_packs_epi32(coverages, coverages);
    const __m128i lanes = _mm_unpacklo_epi16(packed, packed);
    const __m128i low = _mm_unpacklo_epi32(lanes, lanes), high = _mm_unpackhi_epi32(lanes, lanes);
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    // The colour at each pixel's coverage, then over the pixel.
    const __m128i a = overWidened(_mm_srli_epi16(_mm_mullo_epi16(colour, low), 8), _mm_unpacklo_epi8(dst, zero));
    const __m128i b = overWidened(_mm_srli_epi16(_mm_mullo_epi16(colour, high), 8), _mm_unpackhi_epi8(dst, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(a, b));
}
#endif

}  // namespace

void PolygonFill::begin(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    edges_.clear();
    open_ = false;
}

void PolygonFill::moveTo(Point p) {
    closePath();
    start_ = last_ = p;
    open_ = true;
}

void PolygonFill::lineTo(Point p) {
    if (!open_) {
        moveTo(p);
        return;
    }
    addEdge(last_, p);
    last_ = p;
}

void PolygonFill::closePath() {
    if (!open_) return;
    addEdge(last_, start_);
    last_ = start_;
    open_ = false;
}

void PolygonFill::addEdge(Point a, Point b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) || a.y == b.y) return;
    float winding = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        winding = -1;
    }
    if (b.y <= 0 || a.y >= height_) return;
    const double dxdy = (b.x - a.x) / (b.y - a.y);
    if (a.y < 0) a = {a.x - a.y * dxdy, 0};
    if (b.y > height_) b = {b.x - (b.y - height_) * dxdy, static_cast<double>(height_)};
    if (!(a.y < b.y)) return;
    // Cut where the edge crosses the picture's left and right sides; what lies beyond a side is laid along it, where
    // it still turns the winding of the pixels to its right.
    double cuts[4] = {a.y, 0, 0, 0};
    int count = 1;
    for (const double side : {0.0, static_cast<double>(width_)}) {
        if ((a.x - side) * (b.x - side) < 0) cuts[count++] = a.y + (side - a.x) / dxdy;
    }
    if (count == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    cuts[count++] = b.y;
    auto xAt = [&](double y) { return std::clamp(a.x + (y - a.y) * dxdy, 0.0, static_cast<double>(width_)); };
    for (int i = 0; i + 1 < count; ++i) {
        const double y0 = std::clamp(cuts[i], a.y, b.y), y1 = std::clamp(cuts[i + 1], a.y, b.y);
        if (y1 > y0) edges_.push_back({xAt(y0), y0, xAt(y1), y1, winding});
    }
}

void PolygonFill::accumulate(const Edge& edge, int bandTop, int bandRows) {
    const double top = std::max(edge.y0, static_cast<double>(bandTop));
    const double bottom = std::min(edge.y1, static_cast<double>(bandTop + bandRows));
    if (!(bottom > top)) return;
    const double dxdy = (edge.x1 - edge.x0) / (edge.y1 - edge.y0);
    const double right = width_;
    double x = edge.x0 + (top - edge.y0) * dxdy;
    const int firstRow = static_cast<int>(std::floor(top)), endRow = static_cast<int>(std::ceil(bottom));
    for (int y = firstRow; y < endRow; ++y) {
        const double dy = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
        const double next = x + dxdy * dy;
        const double d = dy * edge.winding;
        float* cells = cells_.data() + static_cast<std::size_t>(y - bandTop) * stride_;
        std::uint64_t* touched = touched_.data() + static_cast<std::size_t>(y - bandTop) * words_;
        const double x0 = std::clamp(std::min(x, next), 0.0, right), x1 = std::clamp(std::max(x, next), 0.0, right);
        // Both at least 0: truncation is the floor (and cheaper than a call to it).
        const int x0i = static_cast<int>(x0), x1Floor = static_cast<int>(x1);
        const int x1i = x1Floor + (x1 > x1Floor ? 1 : 0);
        const double x0Floor = x0i;
        int lastCell;
        if (x1i <= x0i + 1) {
            // Within one pixel: its share left of the crossing's middle, the rest to the next.
            const double middle = 0.5 * (x0 + x1) - x0Floor;
            cells[x0i] += static_cast<float>(d - d * middle);
            cells[x0i + 1] += static_cast<float>(d * middle);
            lastCell = x0i + 1;
        } else {
            // Across several: the area under the edge, cell by cell.
            const double s = 1.0 / (x1 - x0);
            const double x0f = x0 - x0Floor;
            const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
            const double x1f = x1 - x1i + 1;
            const double am = 0.5 * s * x1f * x1f;
            cells[x0i] += static_cast<float>(d * a0);
            if (x1i == x0i + 2) {
                cells[x0i + 1] += static_cast<float>(d * (1 - a0 - am));
            } else {
                const double a1 = s * (1.5 - x0f);
                cells[x0i + 1] += static_cast<float>(d * (a1 - a0));
                const float step = static_cast<float>(d * s);
                for (int xi = x0i + 2; xi < x1i - 1; ++xi) cells[xi] += step;
                const double a2 = a1 + (x1i - x0i - 3) * s;
                cells[x1i - 1] += static_cast<float>(d * (1 - a2 - am));
            }
            cells[x1i] += static_cast<float>(d * am);
            lastCell = x1i;
        }
        for (int c = x0i >> kChunkShift; c <= lastCell >> kChunkShift; ++c) touched[c >> 6] |= std::uint64_t{1} << (c & 63);
        x = next;
    }
}

void PolygonFill::scanRow(int row, std::uint32_t* pixels, std::uint32_t colour) {
    std::uint64_t* touched = touched_.data() + static_cast<std::size_t>(row) * words_;
    // The next chunk an edge touched from `c` on, or −1.
    auto nextTouched = [&](int c) {
        for (int w = c >> 6; w < words_; ++w) {
            const std::uint64_t bits = w == (c >> 6) ? touched[w] & (~std::uint64_t{0} << (c & 63)) : touched[w];
            if (bits) return w * 64 + std::countr_zero(bits);
        }
        return -1;
    };
    float* cells = cells_.data() + static_cast<std::size_t>(row) * stride_;
    float sum = 0;
#if defined(__SSE2__)
    const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), _mm_setzero_si128());
    const __m128 signBits = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), toCoverage = _mm_set1_ps(256.0f),
                 half = _mm_set1_ps(0.5f);
    auto coverages = [&](__m128 sums) {
        const __m128 c = _mm_min_ps(_mm_andnot_ps(signBits, sums), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, toCoverage), half));
    };
#endif
    // Between touched chunks the sum stays: pixels inside a shape are covered whole, those outside are passed over.
    auto run = [&](int from, int to) {
        const unsigned coverage = coverageOf(sum);
        if (!coverage) return;
        int x = from;
#if defined(__SSE2__)
        const __m128i cover = _mm_set1_epi32(static_cast<int>(coverage));
        for (; x + 4 <= to; x += 4) overFour(pixels + x, colour16, cover);
#endif
        for (; x < to; ++x) pixels[x] = over(pixels[x], colour, coverage);
    };
    int end = 0;
    for (int c = nextTouched(0); c >= 0; c = nextTouched(c + 1)) {
        const int from = c << kChunkShift, to = from + (1 << kChunkShift);
        run(std::min(end, width_), std::min(from, width_));
        end = to;
        int x = from;
#if defined(__SSE2__)
        // Four at a time: the running sum plus each cell and those before it in the four.
        __m128 running = _mm_set1_ps(sum);
        for (; x + 4 <= std::min(to, width_); x += 4) {
            __m128 v = _mm_loadu_ps(cells + x);
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
            v = _mm_add_ps(v, running);
            running = _mm_shuffle_ps(v, v, 0xff);
            _mm_storeu_ps(cells + x, _mm_setzero_ps());
            const __m128i cover = coverages(v);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(cover, _mm_setzero_si128())) != 0xffff) overFour(pixels + x, colour16, cover);
        }
        sum = _mm_cvtss_f32(running);
#endif
        for (; x < to; ++x) {
            sum += cells[x];
            cells[x] = 0;
            if (x >= width_) continue;
            if (const unsigned coverage = coverageOf(sum)) pixels[x] = over(pixels[x], colour, coverage);
        }
    }
    std::fill(touched, touched + words_, 0);
}

void PolygonFill::finish() {
    closePath();
    active_.clear();
    next_ = 0;
    if (edges_.empty() || width_ <= 0 || height_ <= 0) {
        edges_.clear();
        return;
    }
    // Whole chunks, with the two cells past the last pixel that edges along the right side reach.
    stride_ = (width_ + 2 + (1 << kChunkShift) - 1) >> kChunkShift << kChunkShift;
    words_ = ((stride_ >> kChunkShift) + 63) / 64;
    // Every cell is back to 0 after its row is summed, so the buffers are only cleared when they change size.
    if (cells_.size() != static_cast<std::size_t>(stride_) * kBandRows) cells_.assign(static_cast<std::size_t>(stride_) * kBandRows, 0);
    if (touched_.size() != static_cast<std::size_t>(words_) * kBandRows) touched_.assign(static_cast<std::size_t>(words_) * kBandRows, 0);
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
}

void PolygonFill::fillBand(std::uint32_t* pixels, std::uint32_t colour, int bandTop) {
    const int rows = std::min(kBandRows, height_ - bandTop);
    if (edges_.empty() || rows <= 0) return;
    while (next_ < edges_.size() && edges_[next_].y0 < bandTop + rows) active_.push_back(&edges_[next_++]);
    std::erase_if(active_, [&](const Edge* e) { return e->y1 <= bandTop; });
    if (active_.empty()) return;
    for (const Edge* e : active_) accumulate(*e, bandTop, rows);
    for (int r = 0; r < rows; ++r) scanRow(r, pixels + static_cast<std::size_t>(bandTop + r) * width_, colour);
}

}  // namespace platform
