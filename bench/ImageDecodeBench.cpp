// Decoding the pictures the app shows at their full size: the splash's full-screen picture (a PNG of 780 x 1688
// pixels, the phone screen at scale 2) and a square artwork of 780 x 780 pixels as a JPEG (the splash's top
// encoded here at quality 90), each against a copy of its decoded pixels, the least any decoder must write.
//
// Counters: "peak_per_picture" is how much the process's peak resident memory grew while one picture was decoded,
// over the bytes of the decoded picture itself (4 a pixel). Target: at most 1.1, no second copy of the picture
// while it is decoded (a decoder that fills a buffer of its own and then converts it into the image's needs 1.75
// or more).

#include <benchmark/benchmark.h>

#include <cstdio>  // before the JPEG library's header, which uses FILE

#include <jpeglib.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SourcePaths.h"
#include "platform/ui/Image.h"
#include "support/BaselineReporter.h"
#include "support/RunBenchmarks.h"

using platform::Data;
using platform::Image;

namespace {

Data splashBytes() {
    std::ifstream in(std::string(VEMORA_SOURCE_RESOURCES) + "/images/splashScreen_1@2x.png", std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), {});
}

// The top 780 x 780 pixels of a decoded picture as a JPEG.
Data squareJpeg(const Image& picture) {
    const int side = std::min(picture.pixelWidth(), std::min(picture.pixelHeight(), 780));
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(side);
    info.image_height = static_cast<JDIMENSION>(side);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(side) * 3);
    while (info.next_scanline < info.image_height) {
        const std::uint32_t* pixels = picture.pixels().data() + std::size_t{info.next_scanline} * picture.pixelWidth();
        for (int x = 0; x < side; ++x) {
            row[x * 3] = static_cast<JSAMPLE>(pixels[x] >> 16);
            row[x * 3 + 1] = static_cast<JSAMPLE>(pixels[x] >> 8);
            row[x * 3 + 2] = static_cast<JSAMPLE>(pixels[x]);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Data bytes(out, out + size);
    std::free(out);
    return bytes;
}

long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field) + 1);
    }
    return 0;
}

// The growth of the peak resident memory while `work` runs, in bytes (the peak is reset to the current resident
// memory first, through /proc/self/clear_refs).
template <typename Work>
double peakGrowth(Work&& work) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKB("VmRSS:");
    work();
    return static_cast<double>(statusKB("VmHWM:") - before) * 1024.0;
}

void decodeCase(benchmark::State& state, const Data& bytes) {
    double growth = 0, pictureBytes = 0;
    for (auto _ : state) {
        growth = std::max(growth, peakGrowth([&] {
            auto image = Image::decode(bytes, 2);
            if (!image) {
                state.SkipWithError("the picture does not decode");
                return;
            }
            pictureBytes = static_cast<double>(image->pixels().size() * sizeof(std::uint32_t));
            benchmark::DoNotOptimize(image);
        }));
    }
    if (pictureBytes > 0) state.counters["peak_per_picture"] = growth / pictureBytes;
}

void SplashPng(benchmark::State& state) { decodeCase(state, splashBytes()); }
BENCHMARK(SplashPng)->Unit(benchmark::kMillisecond);

void ArtworkJpeg(benchmark::State& state) {
    const auto splash = Image::decode(splashBytes(), 2);
    if (!splash) {
        state.SkipWithError("the splash picture does not decode");
        return;
    }
    decodeCase(state, squareJpeg(*splash));
}
BENCHMARK(ArtworkJpeg)->Unit(benchmark::kMillisecond);

// The baseline: a copy of the splash's decoded pixels into a new buffer.
void CopyOfThePixels(benchmark::State& state) {
    const auto splash = Image::decode(splashBytes(), 2);
    if (!splash) {
        state.SkipWithError("the splash picture does not decode");
        return;
    }
    for (auto _ : state) {
        std::vector<std::uint32_t> copy(splash->pixels());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(CopyOfThePixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // As the program sets its allocator up (platform::setUpDesktop): a picture's pixels get pages of their own,
    // so each decode is measured on fresh pages.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    bench_support::BaselineReporter reporter("CopyOfThePixels", [](const std::string& name, double time, double base) {
        std::printf("%-16s %6.2f ms, %5.1f x a copy of the splash's pixels\n", name.c_str(), time, time / base);
    });
    return bench_support::runBenchmarks(argc, argv, reporter);
}
