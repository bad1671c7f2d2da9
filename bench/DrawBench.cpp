// Drawing a full phone screen (390 x 844 points at scale 2) of labels, images and a list, against the time to
// redraw after one label changes, which draws only the area that label marks. The baseline is the cheapest
// full picture: the screen filled with one colour.
//
// Counters: "fps" is pictures per second at that speed; "area" is the share of the screen a picture drew.
// Target: a full redraw under 8 ms, and a one-label change far below it.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/render/Painter.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/FrameCounters.h"
#include "support/RunBenchmarks.h"

using namespace platform;

namespace {

// A radio page: a top bar with a shadow, artwork, the programme's title and time, a play button, and a list
// of twelve channels, each with a logo, a name and a line of what is on.
class RadioScreen : public ViewController {
public:
    void loadView() override {
        auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
        root->setBackgroundColor(Color::white());

        auto bar = std::make_shared<View>(Rect{0, 0, 390, 64});
        bar->setBackgroundColor(Color::fromRGBA(0.04, 0.43, 0.46, 1));
        bar->layer().setShadowOpacity(0.16);
        bar->layer().setShadowRadius(3);
        bar->layer().setShadowOffset({0, 2});
        auto barTitle = std::make_shared<Label>(Rect{60, 24, 270, 30});
        barTitle->setText("Vemora");
        barTitle->setFont(Font::system(20, FontWeight::Semibold));
        barTitle->setTextColor(Color::white());
        barTitle->setTextAlignment(TextAlignment::Center);
        bar->addSubview(barTitle);

        auto artwork = std::make_shared<ImageView>(Rect{0, 64, 390, 220});
        artwork->setImage(Image::named("demo-channel-3"));
        artwork->setContentMode(ContentMode::AspectFill);
        artwork->setClipsToBounds(true);
        root->addSubview(artwork);
        root->addSubview(bar);

        title = std::make_shared<Label>(Rect{16, 292, 300, 26});
        title->setText("Morgenshowet med Kari og Ola");
        title->setFont(Font::system(19, FontWeight::Semibold));
        root->addSubview(title);
        clock = std::make_shared<Label>(Rect{16, 320, 200, 20});
        clock->setText("06:00 - 09:00");
        clock->setFont(Font::monospacedDigitSystem(15));
        clock->setTextColor(Color::fromRGBA(0.4, 0.4, 0.4, 1));
        root->addSubview(clock);

        auto play = std::make_shared<Button>(Button::Type::Custom, Rect{324, 292, 50, 50});
        play->setImage(Image::named("play"));
        root->addSubview(play);

        const char* names[] = {"Vemora", "Vemora Pluss", "Vemora Klassisk", "Vemora Jazz", "Vemora Nyheter",
                               "Vemora Sport", "Vemora Barn", "Vemora Lokal", "Vemora Hits", "Vemora Country",
                               "Vemora Rock", "Vemora Natt"};
        for (int i = 0; i < 12; ++i) {
            const double y = 352 + i * 41;
            auto row = std::make_shared<View>(Rect{0, y, 390, 40});
            auto logo = std::make_shared<ImageView>(Rect{16, 4, 32, 32});
            logo->setImage(Image::named("demo-channel-" + std::to_string(i % 4 + 1)));
            logo->setContentMode(ContentMode::AspectFit);
            row->addSubview(logo);
            auto name = std::make_shared<Label>(Rect{60, 2, 300, 20});
            name->setText(names[i]);
            name->setFont(Font::system(16, FontWeight::Medium));
            row->addSubview(name);
            auto onAir = std::make_shared<Label>(Rect{60, 21, 300, 16});
            onAir->setText("Nå: Musikk hele natten, med de beste låtene");
            onAir->setFont(Font::system(12));
            onAir->setTextColor(Color::fromRGBA(0.45, 0.45, 0.45, 1));
            row->addSubview(onAir);
            auto separator = std::make_shared<View>(Rect{60, 39.5, 330, 0.5});
            separator->setBackgroundColor(Color::fromRGBA(0.85, 0.85, 0.85, 1));
            row->addSubview(separator);
            root->addSubview(row);
        }
        setView(root);
    }

    std::shared_ptr<Label> title;
    std::shared_ptr<Label> clock;
};

struct Stage {
    Stage() {
        Screen::main().configure({390, 844}, 2);
        PangoTextMeasurer::installAsCurrent();
        window = std::make_shared<Window>();
        screen = std::make_shared<RadioScreen>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        now = Clock::current().monotonicNow();
        Painter::paint(*window, bitmap, std::nullopt, now);
        (void)window->takeDirtyRect(now);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<RadioScreen> screen;
    Bitmap bitmap = Bitmap::ofSize({390, 844}, 2);
    double now = 0;
};

void BM_FillScreenBaseline(benchmark::State& state) {
    Stage stage;
    View empty(Rect{0, 0, 390, 844});
    empty.setBackgroundColor(Color::white());
    for (auto _ : state) {
        Painter::paint(empty, stage.bitmap, std::nullopt, stage.now);
        benchmark::DoNotOptimize(stage.bitmap.data());
    }
    setFrameCounters(state, 1.0);
}
BENCHMARK(BM_FillScreenBaseline)->Unit(benchmark::kMillisecond);

void BM_FullRedraw(benchmark::State& state) {
    Stage stage;
    for (auto _ : state) {
        Painter::paint(*stage.window, stage.bitmap, std::nullopt, stage.now);
        benchmark::DoNotOptimize(stage.bitmap.data());
    }
    setFrameCounters(state, 1.0);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

// One label changes (the programme time ticks); the window marks its area, and only that area is drawn.
void BM_RedrawAfterOneLabelChange(benchmark::State& state) {
    Stage stage;
    int tick = 0;
    double area = 0;
    for (auto _ : state) {
        stage.screen->clock->setText(tick++ % 2 ? "06:00 - 09:00" : "06:01 - 09:00");
        stage.window->layoutIfNeeded();
        const auto dirty = stage.window->takeDirtyRect(stage.now);
        if (!dirty) {
            state.SkipWithError("the change marked nothing");
            return;
        }
        Painter::paint(*stage.window, stage.bitmap, dirty, stage.now);
        benchmark::DoNotOptimize(stage.bitmap.data());
        area = dirty->width() * dirty->height() / (390.0 * 844.0);
    }
    setFrameCounters(state, area);
}
BENCHMARK(BM_RedrawAfterOneLabelChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::runBenchmarks(argc, argv); }
