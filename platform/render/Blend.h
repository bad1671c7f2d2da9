#pragma once
// Premultiplied ARGB pixels laid one over another, rounded as Cairo's own compositing rounds: each channel of the
// pixel below times (255 − the alpha above) / 255, plus the pixel above, saturated. The painter's direct copies and
// the polygon filler blend through these.

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

inline std::uint32_t overPixel(std::uint32_t above, std::uint32_t below) {
    const std::uint32_t inverse = 255 - (above >> 24);
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t t = ((below >> shift) & 0xff) * inverse + 0x80;
        const std::uint32_t channel = std::min<std::uint32_t>(((t + (t >> 8)) >> 8) + ((above >> shift) & 0xff), 255);
        result |= channel << shift;
    }
    return result;
}

#if defined(__SSE2__)
// The same for two pixels with their channels widened to 16-bit lanes (the first pixel's four, then the second's);
// the result is widened too, each lane at most 255 once packed back with _mm_packus_epi16.
inline __m128i overWidened(__m128i above, __m128i below) {
    __m128i inverse = _mm_shufflelo_epi16(above, _MM_SHUFFLE(3, 3, 3, 3));
    inverse = _mm_xor_si128(_mm_shufflehi_epi16(inverse, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_epi16(0x00ff));
    const __m128i scaled = _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(below, inverse), _mm_set1_epi16(0x0080)),
                                           _mm_set1_epi16(0x0101));
    return _mm_adds_epu16(above, scaled);
}
#endif

}  // namespace platform
