// Reading a large markers feed: the KML document against the bare XML parse of the same bytes.
//
//   Parse      pugixml's parse of the document bytes with the default options (the baseline)
//   Document   the whole KML document from the same bytes: the parse, the element tree, the style table, the
//              placemarks bound to their styles, the overlays and annotations; target: at most 4.0 x Parse
//
// The document is made here: 10,000 placemarks in 100 folders, 200 styles and 50 style maps (the placemarks refer
// to both), every placemark with a point, every tenth with a polygon and every tenth with a line string as well.
// Once the timings are done the run prints the peak heap memory of one document build (the bytes and its XML
// parse) next to the bare parse's.

#include <benchmark/benchmark.h>

#include "support/BaselineReporter.h"
#include "support/RunBenchmarks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

#include <pugixml.hpp>

#include "location/KMLDocument.h"

namespace {

// Heap bytes in use and their peak, for both the C++ allocations and pugixml's.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* countedAllocate(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block) return nullptr;
    *block = size;
    if (counting) {
        ++allocations;
        const std::size_t now = liveBytes += size;
        std::size_t peak = peakBytes;
        while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
    }
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void countedFree(void* pointer) {
    if (!pointer) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
    if (counting) liveBytes -= std::min<std::size_t>(*block, liveBytes);
    std::free(block);
}

const std::string& documentText() {
    static const std::string text = [] {
        std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                          "<Document><name>Markers</name>\n";
        for (int s = 0; s < 200; ++s) {
            kml += "<Style id=\"s" + std::to_string(s) + "\"><IconStyle><heading>" + (s % 10 == 0 ? "90" : "0") +
                   "</heading><Icon><href>http://127.0.0.1/images/markers/" + std::to_string(s) +
                   ".png</href></Icon></IconStyle><LineStyle><color>ff0000ff</color><width>4</width></LineStyle>"
                   "<PolyStyle><color>7f00ff00</color></PolyStyle></Style>\n";
        }
        for (int m = 0; m < 50; ++m) {
            kml += "<StyleMap id=\"m" + std::to_string(m) + "\"><Pair><key>normal</key><styleUrl>#s" +
                   std::to_string(m) + "</styleUrl></Pair><Pair><key>highlight</key><styleUrl>#s" +
                   std::to_string(m + 100) + "</styleUrl></Pair></StyleMap>\n";
        }
        for (int f = 0; f < 100; ++f) {
            kml += "<Folder><name>Folder " + std::to_string(f) + "</name>\n";
            for (int p = 0; p < 100; ++p) {
                const int i = f * 100 + p;
                const double lon = 10.0 + i * 0.0001;
                const double lat = 59.0 + i * 0.0001;
                kml += "<Placemark><name>Place " + std::to_string(i) + "</name><description>Text of place " +
                       std::to_string(i) + "</description><styleUrl>#" +
                       (i % 3 == 0 ? "m" + std::to_string(i % 50) : "s" + std::to_string(i % 200)) +
                       "</styleUrl><MultiGeometry><Point><coordinates>" + std::to_string(lon) + "," +
                       std::to_string(lat) + ",0</coordinates></Point>";
                if (i % 10 == 0) {
                    kml += "<Polygon><outerBoundaryIs><LinearRing><coordinates>";
                    for (int k = 0; k < 8; ++k) {
                        kml += std::to_string(lon + k * 0.001) + "," + std::to_string(lat + (k % 2) * 0.001) + ",0 ";
                    }
                    kml += "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
                }
                if (i % 10 == 5) {
                    kml += "<LineString><coordinates>";
                    for (int k = 0; k < 8; ++k) kml += std::to_string(lon + k * 0.001) + "," + std::to_string(lat) + ",0\n";
                    kml += "</coordinates></LineString>";
                }
                kml += "</MultiGeometry></Placemark>\n";
            }
            kml += "</Folder>\n";
        }
        kml += "</Document></kml>\n";
        return kml;
    }();
    return text;
}

const platform::URL& documentUrl() {
    static const platform::URL url = *platform::URL::make("file:///markers.kml");
    return url;
}

void Parse(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        pugi::xml_document document;
        const auto result = document.load_buffer(text.data(), text.size(), pugi::parse_default);
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);


void Document(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        const auto document = vemora::KMLDocument::make(documentUrl(), std::string_view(text), true);
        if (!document || document->placemarks.size() != 10'000 || document->overlays.size() != 2'000) {
            state.SkipWithError("the document is not what was written");
            break;
        }
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Document)->Unit(benchmark::kMillisecond);

// The peak heap bytes while `run` runs, above what was in use before.
template <typename Run>
std::size_t peakOf(Run&& run) {
    liveBytes = 0;
    peakBytes = 0;
    allocations = 0;
    counting = true;
    run();
    counting = false;
    return peakBytes;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* pointer = countedAllocate(size)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept { countedFree(pointer); }
void operator delete[](void* pointer) noexcept { countedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedFree(pointer); }

int main(int argc, char** argv) {
    // The heap keeps what it has for the next round instead of handing the parse's large blocks back to the
    // system and faulting them in again: otherwise the rounds would measure the kernel's page faults, which fall
    // on the two benchmarks unevenly.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    pugi::set_memory_management_functions(countedAllocate, countedFree);
    const std::string& text = documentText();
    bench_support::BaselineReporter reporter("Parse", [](const std::string& name, double time, double parse) {
        std::printf("%s / Parse = %.3f%s\n", name.c_str(), time / parse,
                    name == "Document" ? "  (target: at most 4.0)" : "");
    });
    const int status = bench_support::runBenchmarks(argc, argv, reporter);
    const std::size_t parsePeak = peakOf([&] {
        pugi::xml_document document;
        document.load_buffer(text.data(), text.size(), pugi::parse_default);
    });
    const std::size_t parseAllocations = allocations;
    const std::size_t documentPeak = peakOf([&] { vemora::KMLDocument::make(documentUrl(), std::string_view(text), true); });
    std::printf("Document bytes: %.1f MiB; peak heap of the bare parse %.1f MiB in %zu allocations, of the KML "
                "document %.1f MiB in %zu allocations\n",
                text.size() / 1048576.0, parsePeak / 1048576.0, parseAllocations, documentPeak / 1048576.0,
                allocations.load());
    return status;
}
