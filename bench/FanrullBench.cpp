// One frame of a swipe through the page menu (390 x 844 points at scale 2): the paged area moves by a finger's
// step, the page menu does its bookkeeping, moves the underline, lets the title bar follow and loads or unloads
// pages as the swipe crosses them, and the window draws what changed. Against it, a full redraw of the same
// screen; the view layer's own full-screen figure is BM_FullRedraw of DrawBench.
//
// Counters: "fps" is frames per second at that speed; "area" is the share of the screen the last frame drew.
// Target: a swipe frame under 8 ms.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/render/Painter.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/FrameCounters.h"
#include "support/RunBenchmarks.h"
#include "tabs/Fanrull.h"
#include "shell/ContentVC.h"

using namespace platform;

namespace {

// A page of a channel: a coloured block of artwork and ten rows of text.
class ListPage : public ViewController {
public:
    ListPage(std::string title, Color colour) : colour_(colour) { setTitle(std::move(title)); }

    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(Color::white());
        auto artwork = std::make_shared<View>(Rect{0, 0, 390, 200});
        artwork->setBackgroundColor(colour_);
        root->addSubview(artwork);
        for (int i = 0; i < 10; ++i) {
            auto row = std::make_shared<Label>(Rect{16, 212 + i * 52.0, 358, 44});
            row->setText("Sak " + std::to_string(i + 1) + ": nyheter fra hele landet gjennom dagen");
            row->setFont(Font::system(16));
            row->setNumberOfLines(2);
            root->addSubview(row);
        }
    }

private:
    Color colour_;
};

struct Stage {
    Stage() {
        Screen::main().configure({390, 844}, 2);
        PangoTextMeasurer::installAsCurrent();
        const std::array<const char*, 8> titles = {"Direkte", "Nyheter",  "Spilt",  "Program",
                                                   "Podkast", "Sporten", "Kultur", "Været"};
        std::vector<std::shared_ptr<ViewController>> pages;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            const double shade = static_cast<double>(i) / static_cast<double>(titles.size());
            pages.push_back(std::make_shared<ListPage>(titles[i], Color{0.2 + 0.6 * shade, 0.4, 0.8 - 0.6 * shade, 1}));
        }
        menu = vemora::Fanrull::make(platform::Application::shared(), pages, {0, 0, 390, 844},
                                     vemora::ContentVC::menuOptions(Color{0.89, 0.0, 0.17, 1}));
        window = std::make_shared<Window>();
        window->setRootViewController(menu);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        Painter::paint(*window, bitmap, std::nullopt, Clock::current().monotonicNow());
        (void)window->takeDirtyRect(Clock::current().monotonicNow());
        end = menu->controllerScrollView()->contentSize().width - 390;
    }

    // The next offset of a finger that sweeps from the first page to the last and back, 12 points a frame.
    Point nextOffset() {
        x += step;
        if (x > end || x < 0) {
            step = -step;
            x += 2 * step;
        }
        return {x, 0};
    }

    std::shared_ptr<vemora::Fanrull> menu;
    std::shared_ptr<Window> window;
    Bitmap bitmap = Bitmap::ofSize({390, 844}, 2);
    double x = 0;
    double step = 12;
    double end = 0;
};

void BM_SwipeFrame(benchmark::State& state) {
    Stage stage;
    double area = 0;
    for (auto _ : state) {
        stage.menu->controllerScrollView()->setContentOffset(stage.nextOffset());
        stage.window->layoutIfNeeded();
        const double now = Clock::current().monotonicNow();
        const auto dirty = stage.window->takeDirtyRect(now);
        if (dirty) {
            Painter::paint(*stage.window, stage.bitmap, dirty, now);
            area = dirty->width() * dirty->height() / (390.0 * 844.0);
        }
        benchmark::DoNotOptimize(stage.bitmap.data());
    }
    setFrameCounters(state, area);
}
BENCHMARK(BM_SwipeFrame)->Unit(benchmark::kMillisecond);

void BM_FullRedrawOfPageMenu(benchmark::State& state) {
    Stage stage;
    for (auto _ : state) {
        Painter::paint(*stage.window, stage.bitmap, std::nullopt, Clock::current().monotonicNow());
        benchmark::DoNotOptimize(stage.bitmap.data());
    }
    setFrameCounters(state, 1.0);
}
BENCHMARK(BM_FullRedrawOfPageMenu)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::runBenchmarks(argc, argv); }
