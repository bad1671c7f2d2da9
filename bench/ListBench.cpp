// Scrolling a list page of 300 master rows whose images (and sponsor logos) come from the image cache: each
// frame moves the list by 24 points, lays it out (rows leaving the screen are reused for the rows coming in)
// and draws the whole screen.
//
// Counters: "fps" is frames per second at that speed and "area" the share of the screen drawn; "rows_created" is how many master rows the table made in
// all, against "rows_fit_plus_two", the rows one screen holds plus two.
// Target: under 8 ms a frame, and no more rows created than fit on the screen plus two.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "feeds/Element.h"
#include "platform/foundation/Clock.h"
#include "platform/render/Painter.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/FrameCounters.h"
#include "support/RunBenchmarks.h"
#include "tabs/ListCellMaster.h"
#include "tabs/ListVC.h"
#include "composition/AppServices.h"
#include "ui/ImageLoader.h"

using namespace platform;

namespace {

constexpr int kRows = 300;
constexpr double kStep = 24;

std::shared_ptr<const Image> plain(int width, int height, std::uint32_t argb) {
    return std::make_shared<Image>(width, height, 2.0,
                                   std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb));
}

struct Stage {
    // The app's services as the program installs them: the page loads its pictures through the image cache.
    vemora::AppServices services;

    Stage() {
        Screen::main().configure({390, 844}, 2);
        PangoTextMeasurer::installAsCurrent();
        const std::vector<std::uint32_t> colours = {0xFF3A6EA5, 0xFF8AA040, 0xFFB04A8A, 0xFF2E7D32};
        for (int i = 0; i < 4; ++i) {
            vemora::ImageCaches::shared().images.setObject(plain(720, 404, colours[i]), "https://images.test/" + std::to_string(i) + ".png");
            vemora::ImageCaches::shared().images.setObject(plain(130, 60, colours[3 - i]), "https://logos.test/" + std::to_string(i) + ".png");
        }
        window = std::make_shared<Window>();
        page = std::make_shared<vemora::ListVC>(services.screenServices());
        vemora::Tab tab;
        tab.title = "Liste";
        tab.type = "List";
        tab.timeout = 300;
        page->setTab(tab);
        page->setTabIndex(0);
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        page->itemsTableView()->registerCell(vemora::ListCellMaster::kReuseIdentifier, [this] {
            ++rowsCreated;
            return std::make_shared<vemora::ListCellMaster>();
        });
        std::vector<vemora::Element> items;
        for (int i = 0; i < kRows; ++i) {
            vemora::Element element;
            element.title = "Sak nummer " + std::to_string(i) + " fra redaksjonen";
            element.subtitle = "Kort ingress om saken, på én linje";
            element.aspectRatio = "16:9";
            element.imageUrl = "https://images.test/" + std::to_string(i % 4) + ".png";
            if (i % 3 == 0) {
                std::vector<vemora::Sponsor> sponsors;
                for (int s = 0; s < 3; ++s) {
                    sponsors.push_back({"Sponsor", "https://sponsor.test/", "https://logos.test/" + std::to_string(s) + ".png",
                                        s == 0 ? std::optional<std::string>("Støttet av") : std::nullopt});
                }
                element.sponsors = sponsors;
            }
            items.push_back(element);
        }
        page->setItemsForTesting(std::move(items));
        page->itemsTableView()->reloadData();
        page->itemsTableView()->setAlpha(1);
        window->layoutIfNeeded();
        now = Clock::current().monotonicNow();
        Painter::paint(*window, bitmap, std::nullopt, now);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<vemora::ListVC> page;
    Bitmap bitmap = Bitmap::ofSize({390, 844}, 2);
    double now = 0;
    int rowsCreated = 0;
};

void BM_ScrollMasterRows(benchmark::State& state) {
    Stage stage;
    auto& table = *stage.page->itemsTableView();
    double y = 0;
    for (auto _ : state) {
        const double end = table.contentSize().height - table.bounds().height();
        y = y + kStep > end ? 0 : y + kStep;
        table.setContentOffset({0, y});
        stage.window->layoutIfNeeded();
        Painter::paint(*stage.window, stage.bitmap, std::nullopt, stage.now);
        benchmark::DoNotOptimize(stage.bitmap.data());
    }
    // The shortest row decides how many rows one screen can hold; every row is measured once it has been in view.
    for (double at = 0; at < table.contentSize().height; at += table.bounds().height() / 2) {
        table.setContentOffset({0, at});
        stage.window->layoutIfNeeded();
    }
    double shortest = table.bounds().height();
    for (std::size_t row = 0; row < static_cast<std::size_t>(kRows); ++row) {
        shortest = std::min(shortest, table.rectForRow(IndexPath::forRow(row)).height());
    }
    setFrameCounters(state, 1.0);
    state.counters["rows_created"] = stage.rowsCreated;
    state.counters["rows_fit_plus_two"] = std::ceil(table.bounds().height() / shortest) + 2;
}
BENCHMARK(BM_ScrollMasterRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::runBenchmarks(argc, argv); }
