#pragma once
// A page menu in a window on the simulated clock, with pages that say when they are children, a delegate that
// records what it is told, and title widths from a table instead of fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "support/TestServices.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"
#include "tabs/Fanrull.h"

namespace fanrull_testing {

// Titles measure as the table says; any other text as the plain estimate does.
class TableMeasurer : public platform::TextMeasurer {
public:
    explicit TableMeasurer(std::map<std::string, double> widths) : widths_(std::move(widths)) {}
    platform::Size measure(const platform::AttributedText& text, const platform::Font& font, platform::Size maxSize,
                           int numberOfLines, platform::LineBreakMode lineBreak) const override {
        const auto found = widths_.find(text.string());
        if (found != widths_.end()) return {found->second, 18};
        return platform::EstimatingTextMeasurer().measure(text, font, maxSize, numberOfLines, lineBreak);
    }
    double lineHeight(const platform::Font&) const override { return 18; }

private:
    std::map<std::string, double> widths_;
};

// Which pages are children of a page menu now, and the most that ever were at once.
struct LoadRecord {
    std::set<int> loaded;
    std::size_t most = 0;
};

class Page : public platform::ViewController {
public:
    Page(int index, std::shared_ptr<LoadRecord> record) : index_(index), record_(std::move(record)) {}
    void didMove(platform::ViewController* parent) override {
        if (parent) {
            record_->loaded.insert(index_);
        } else {
            record_->loaded.erase(index_);
        }
        record_->most = std::max(record_->most, record_->loaded.size());
    }

private:
    int index_;
    std::shared_ptr<LoadRecord> record_;
};

struct RecordingDelegate : vemora::FanrullDelegate {
    std::vector<std::string> events;
    bool implementsWillMoveToPage() const override { return true; }
    bool implementsDidMoveToPage() const override { return true; }
    void willMoveToPage(const std::shared_ptr<platform::ViewController>&, std::int64_t index) override {
        events.push_back("will " + std::to_string(index));
    }
    void didMoveToPage(const std::shared_ptr<platform::ViewController>&, std::int64_t index) override {
        events.push_back("did " + std::to_string(index));
    }
};

class FanrullTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::TextMeasurer::install(nullptr);
        platform::Application::shared().setStatusBarOrientationForTesting(platform::InterfaceOrientation::Portrait);
        platform::Device::setOrientationForTesting(std::nullopt);
        window.reset();
    }

    void measureTitles(std::map<std::string, double> widths) {
        platform::TextMeasurer::install(std::make_shared<TableMeasurer>(std::move(widths)));
    }

    // `count` pages titled "P0", "P1"... (untitled when `titled` is false) in a page menu of the given width,
    // full height, in the window and laid out; the recording delegate is set after construction.
    std::shared_ptr<vemora::Fanrull> build(int count, const std::vector<vemora::FanrullOption>& options,
                                           double width = 390, bool titled = true) {
        std::vector<std::shared_ptr<platform::ViewController>> pages;
        for (int i = 0; i < count; ++i) {
            auto page = std::make_shared<Page>(i, record);
            if (titled) page->setTitle("P" + std::to_string(i));
            pages.push_back(page);
        }
        auto menu = vemora::Fanrull::make(testing_support::screenServices()->application(), pages, {0, 0, width, 600}, options);
        menu->setDelegate(delegate);
        window->addSubview(menu->view());
        window->layoutIfNeeded();
        return menu;
    }

    // A tap on the middle of title i.
    void tapTitle(const vemora::Fanrull& menu, std::size_t i) {
        const auto& item = menu.menuItems().at(i);
        const platform::Point middle = item->convertTo(item->bounds().center(), nullptr);
        window->sendTouch(platform::TouchPhase::Began, middle);
        window->sendTouch(platform::TouchPhase::Ended, middle);
    }

    std::vector<std::string> takeEvents() {
        auto events = delegate->events;
        delegate->events.clear();
        return events;
    }

    testing_support::Simulation sim;
    std::shared_ptr<platform::Window> window = [] {
        auto w = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
        w->makeKeyAndVisible();
        return w;
    }();
    std::shared_ptr<LoadRecord> record = std::make_shared<LoadRecord>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace fanrull_testing
