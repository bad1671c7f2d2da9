#include "tabs/Fanrull.h"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/LayoutConstraint.h"

namespace vemora {

using platform::Point;
using platform::Rect;
using platform::Size;
using platform::View;
using platform::ViewController;

namespace {

// Stores each option in the field of the same name.
struct ApplyOption {
    Fanrull& menu;
    void operator()(const fanrull_option::selectionIndicatorHeight& o) { menu.selectionIndicatorHeight = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorWidth& o) { menu.menuItemSeparatorWidth = o.value; }
    void operator()(const fanrull_option::scrollMenuBackgroundColor& o) { menu.scrollMenuBackgroundColor = o.value; }
    void operator()(const fanrull_option::viewBackgroundColor& o) { menu.viewBackgroundColor = o.value; }
    void operator()(const fanrull_option::bottomMenuHairlineColor& o) { menu.bottomMenuHairlineColor = o.value; }
    void operator()(const fanrull_option::selectionIndicatorColor& o) { menu.selectionIndicatorColor = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorColor& o) { menu.menuItemSeparatorColor = o.value; }
    void operator()(const fanrull_option::menuMargin& o) { menu.menuMargin = o.value; }
    void operator()(const fanrull_option::menuHeight& o) { menu.menuHeight = o.value; }
    void operator()(const fanrull_option::selectedMenuItemLabelColor& o) { menu.selectedMenuItemLabelColor = o.value; }
    void operator()(const fanrull_option::unselectedMenuItemLabelColor& o) { menu.unselectedMenuItemLabelColor = o.value; }
    void operator()(const fanrull_option::useMenuLikeSegmentedControl& o) { menu.useMenuLikeSegmentedControl = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorRoundEdges& o) { menu.menuItemSeparatorRoundEdges = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorPercentageHeight& o) {
        menu.menuItemSeparatorPercentageHeight = o.value;
    }
    void operator()(const fanrull_option::menuItemWidth& o) { menu.menuItemWidth = o.value; }
    void operator()(const fanrull_option::enableHorizontalBounce& o) { menu.enableHorizontalBounce = o.value; }
    void operator()(const fanrull_option::addBottomMenuHairline& o) { menu.addBottomMenuHairline = o.value; }
    void operator()(const fanrull_option::menuItemWidthBasedOnTitleTextWidth& o) {
        menu.menuItemWidthBasedOnTitleTextWidth = o.value;
    }
    void operator()(const fanrull_option::scrollAnimationDurationOnMenuItemTap& o) {
        menu.scrollAnimationDurationOnMenuItemTap = o.value;
    }
    void operator()(const fanrull_option::centerMenuItems& o) { menu.centerMenuItems = o.value; }
    void operator()(const fanrull_option::hideTopMenuBar& o) { menu.hideTopMenuBar = o.value; }
    void operator()(const fanrull_option::menuItemHasWiderUnderline& o) { menu.menuItemHasWiderUnderline = o.value; }
    void operator()(const fanrull_option::unselectedMenuItemFont& o) { menu.unselectedMenuItemFont = o.value; }
    void operator()(const fanrull_option::selectedMenuItemFont& o) { menu.selectedMenuItemFont = o.value; }
};

// A length as the visual format reads it.
std::string formatLength(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

void addVisualFormat(View& container, const std::string& format,
                     const std::map<std::string, std::shared_ptr<View>>& views) {
    container.addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat(format, views));
}

}  // namespace

Fanrull::Fanrull()
    : menuScrollView(std::make_shared<platform::ScrollView>()),
      controllerScrollView(std::make_shared<platform::ScrollView>()) {}

Fanrull::~Fanrull() {
    if (tapTimer) tapTimer->invalidate();
}

std::shared_ptr<Fanrull> Fanrull::make(std::vector<std::shared_ptr<ViewController>> viewControllers, Rect frame,
                                       const std::optional<platform::Dictionary>& /*options*/) {
    auto menu = std::make_shared<Fanrull>();
    menu->controllerArray = std::move(viewControllers);
    menu->view()->setFrame(frame);
    return menu;
}

std::shared_ptr<Fanrull> Fanrull::make(std::vector<std::shared_ptr<ViewController>> viewControllers, Rect frame,
                                       const std::optional<std::vector<FanrullOption>>& menuOptions) {
    auto menu = make(std::move(viewControllers), frame, std::optional<platform::Dictionary>{});
    if (menuOptions) {
        for (const auto& option : *menuOptions) std::visit(ApplyOption{*menu}, option);
        if (menu->hideTopMenuBar) {
            menu->addBottomMenuHairline = false;
            menu->menuHeight = 0;
        }
    }
    menu->setUpUserInterface();
    if (menu->menuScrollView->subviews().empty()) menu->configureUserInterface();
    return menu;
}

// ----- Building the interface

double Fanrull::viewWidth() { return view()->frame().width(); }
double Fanrull::viewHeight() { return view()->frame().height(); }

void Fanrull::enableScroll(bool enabled) { MAIN_THREAD_ONLY(); controllerScrollView->setScrollEnabled(enabled); }

void Fanrull::setUpUserInterface() {
    MAIN_THREAD_ONLY();
    auto root = view();
    const double width = viewWidth();
    const double height = viewHeight();
    const std::map<std::string, std::shared_ptr<View>> views = {{"menuScrollView", menuScrollView},
                                                                {"controllerScrollView", controllerScrollView}};

    controllerScrollView->setPagingEnabled(true);
    controllerScrollView->setTranslatesAutoresizingMaskIntoConstraints(false);
    controllerScrollView->setAlwaysBounceHorizontal(enableHorizontalBounce);
    controllerScrollView->setBounces(enableHorizontalBounce);
    controllerScrollView->setFrame({0, menuHeight, width, height});
    root->addSubview(controllerScrollView);
    addVisualFormat(*root, "H:|[controllerScrollView]|", views);
    addVisualFormat(*root, "V:|[controllerScrollView]|", views);

    menuScrollView->setTranslatesAutoresizingMaskIntoConstraints(false);
    menuScrollView->setFrame({0, 0, width, 20});
    root->addSubview(menuScrollView);
    addVisualFormat(*root, "H:|[menuScrollView]|", views);
    addVisualFormat(*root, "V:[menuScrollView(" + formatLength(menuHeight) + ")]", views);

    if (addBottomMenuHairline) {
        auto hairline = std::make_shared<View>();
        hairline->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(hairline);
        const std::map<std::string, std::shared_ptr<View>> hairlineViews = {{"menuBottomHairline", hairline}};
        addVisualFormat(*root, "H:|[menuBottomHairline]|", hairlineViews);
        addVisualFormat(*root, "V:|-" + formatLength(menuHeight) + "-[menuBottomHairline(0.5)]", hairlineViews);
        hairline->setBackgroundColor(bottomMenuHairlineColor);
    }

    menuScrollView->setShowsHorizontalScrollIndicator(false);
    menuScrollView->setShowsVerticalScrollIndicator(false);
    controllerScrollView->setShowsHorizontalScrollIndicator(false);
    controllerScrollView->setShowsVerticalScrollIndicator(false);

    root->setBackgroundColor(viewBackgroundColor);
    menuScrollView->setBackgroundColor(scrollMenuBackgroundColor);
}

std::string Fanrull::titleOfPage(std::size_t index) const {
    if (index < controllerArray.size()) {
        if (const auto& title = controllerArray[index]->title()) return *title;
    }
    return "Menu " + std::to_string(index + 1);
}

double Fanrull::measuredTitleWidth(const std::string& title) const {
    return platform::measureText(title, unselectedMenuItemFont, {1000, 1000}).width;
}

void Fanrull::configureUserInterface() {
    MAIN_THREAD_ONLY();
    auto self = std::static_pointer_cast<Fanrull>(shared_from_this());
    const double width = viewWidth();
    const auto n = pageCount();
    // The share of the width each tab takes in segmented mode; nothing to share without pages.
    const double segmentWidth = n > 0 ? width / static_cast<double>(n) : 0;

    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->addTarget(self, &Fanrull::handleMenuItemTap);
    tap->numberOfTapsRequired = 1;
    tap->numberOfTouchesRequired = 1;
    tap->setDelegate(std::static_pointer_cast<platform::GestureRecognizerDelegate>(self));
    menuScrollView->addGestureRecognizer(tap);

    controllerScrollView->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self));

    menuScrollView->setScrollsToTop(false);
    controllerScrollView->setScrollsToTop(false);

    if (useMenuLikeSegmentedControl) {
        menuScrollView->setScrollEnabled(false);
        menuScrollView->setContentSize({width, menuHeight});
        menuMargin = 0;
    } else {
        menuScrollView->setContentSize({(menuItemWidth + menuMargin) * static_cast<double>(n) + menuMargin, menuHeight});
    }
    controllerScrollView->setContentSize({width * static_cast<double>(n), 0});

    for (std::int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto position = static_cast<double>(i);
        if (i == 0) addPageAtIndex(0);
        const std::string title = titleOfPage(index);

        Rect frame;
        if (useMenuLikeSegmentedControl) {
            frame = {position * segmentWidth, 0, segmentWidth, menuHeight};
        } else if (menuItemWidthBasedOnTitleTextWidth) {
            const double titleWidth = measuredTitleWidth(title);
            frame = {totalMenuItemWidthIfDifferentWidths + menuMargin * (position + 1), 0, titleWidth, menuHeight};
            menuItemWidth = titleWidth;
            totalMenuItemWidthIfDifferentWidths += titleWidth;
            menuItemWidths.push_back(titleWidth);
        } else if (centerMenuItems && i == 0) {
            startingMenuMargin = std::max(
                0.0, (width - (static_cast<double>(n) * menuItemWidth + static_cast<double>(n - 1) * menuMargin)) / 2 -
                         menuMargin);
            frame = {startingMenuMargin + menuMargin, 0, menuItemWidth, menuHeight};
        } else {
            frame = {position * menuItemWidth + (position + 1) * menuMargin + startingMenuMargin, 0, menuItemWidth,
                     menuHeight};
        }

        auto item = std::make_shared<MenuItemView>(frame);
        item->setUpMenuItemView(useMenuLikeSegmentedControl ? segmentWidth : menuItemWidth, menuHeight,
                                selectionIndicatorHeight, menuItemSeparatorPercentageHeight, menuItemSeparatorWidth,
                                menuItemSeparatorRoundEdges, menuItemSeparatorColor);
        item->titleLabel->setFont(unselectedMenuItemFont);
        item->titleLabel->setTextAlignment(platform::TextAlignment::Center);
        item->titleLabel->setTextColor(unselectedMenuItemLabelColor);
        item->titleLabel->setText(title);
        if (menuItemHasWiderUnderline) {
            Rect wider = item->frame();
            wider.size.width += 5;
            item->setFrame(wider);
            Rect label = item->titleLabel->frame();
            label.size.width += 5;
            item->titleLabel->setFrame(label);
        }
        item->titleLabel->sizeToFit();
        if (useMenuLikeSegmentedControl && i < n - 1) item->menuItemSeparator->setHidden(false);

        menuScrollView->addSubview(item);
        menuItems.push_back(item);
    }

    if (menuItemWidthBasedOnTitleTextWidth) {
        const double underline = menuItemHasWiderUnderline ? 20 : 0;
        menuScrollView->setContentSize(
            {totalMenuItemWidthIfDifferentWidths + menuMargin + underline + static_cast<double>(n) * menuMargin,
             menuHeight});
    }

    if (!menuItems.empty() && currentPageIndex >= 0 && currentPageIndex < static_cast<std::int64_t>(menuItems.size())) {
        const auto& label = menuItems[static_cast<std::size_t>(currentPageIndex)]->titleLabel;
        label->setTextColor(selectedMenuItemLabelColor);
        label->setFont(selectedMenuItemFont);
        label->sizeToFit();
    }

    const double firstMeasuredWidth = menuItemWidths.empty() ? 0 : menuItemWidths.front();
    Rect indicator{0, menuHeight - selectionIndicatorHeight, 0, selectionIndicatorHeight};
    if (useMenuLikeSegmentedControl) {
        indicator.origin.x = 0;
        indicator.size.width = segmentWidth;
    } else if (menuItemWidthBasedOnTitleTextWidth) {
        indicator.origin.x = menuMargin;
        indicator.size.width = firstMeasuredWidth;
    } else if (centerMenuItems) {
        indicator.origin.x = startingMenuMargin + menuMargin;
        indicator.size.width = menuItemWidth;
    } else {
        indicator.origin.x = menuMargin;
        indicator.size.width = menuItemWidth;
    }
    selectionIndicatorView = std::make_shared<View>(indicator);
    selectionIndicatorView->setBackgroundColor(selectionIndicatorColor);
    menuScrollView->addSubview(selectionIndicatorView);

    if (menuItemWidthBasedOnTitleTextWidth && centerMenuItems) centerTitleWidthMenuItems();
    // From the first frame the underline lies under the current title as every later move puts it there, also
    // where the centred titles are wider than the view and start at the margin.
    if (isPage(currentPageIndex)) {
        selectionIndicatorView->setFrame(selectionIndicatorFrame(currentPageIndex, selectionIndicatorView->frame()));
    }

    // A hidden bar draws nothing: neither the titles nor the underline hang out of its zero height.
    menuScrollView->setHidden(hideTopMenuBar);
}

// ----- Paging

void Fanrull::centerTitleWidthMenuItems() {
    MAIN_THREAD_ONLY();
    const double contentWidth = menuScrollView->contentSize().width;
    const double margin = menuMargin;
    const double boundsWidth = view()->bounds().width();

    double x = 0;
    for (std::size_t i = 0; i < menuItems.size(); ++i) {
        auto& item = *menuItems[i];
        if (contentWidth >= boundsWidth) {
            x = i == 0 ? margin : menuItems[i - 1]->frame().maxX() + margin;
            item.setFrame({x, 0, item.bounds().width(), item.bounds().height()});
        } else {
            // A title whose page has left the list keeps its place.
            if (i >= controllerArray.size()) continue;
            menuItemWidth = measuredTitleWidth(titleOfPage(i));
            x = i == 0 ? (boundsWidth - (contentWidth - 2 * margin)) * 0.5 : menuItems[i - 1]->frame().maxX() + margin;
            item.setFrame({x, 0, menuItemWidth, menuHeight});
        }
    }
}

bool Fanrull::isRecorded(std::int64_t index) const {
    const auto found = pagesAddedDictionary.find(index);
    return found != pagesAddedDictionary.end() && found->second == index;
}

void Fanrull::followWithMenuBar() {
    const double width = viewWidth();
    const double menuContentWidth = menuScrollView->contentSize().width;
    const double pagesBeyondView = controllerScrollView->contentSize().width - width;
    // With one page (or a paged area no wider than the view) there is nothing to follow.
    if (menuContentWidth <= width || pagesBeyondView <= 0) return;
    const double ratio = (menuContentWidth - width) / pagesBeyondView;
    menuScrollView->setContentOffset({ratio * controllerScrollView->contentOffset().x, menuScrollView->contentOffset().y},
                                     false);
}

void Fanrull::scrollViewDidScroll(platform::ScrollView& scrollView) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    if (n == 0) return;

    if (didLayoutSubviewsAfterRotation) {
        didLayoutSubviewsAfterRotation = false;
        if (isPage(currentPageIndex)) moveSelectionIndicator(currentPageIndex);
        return;
    }
    if (&scrollView != controllerScrollView.get()) return;

    const double width = viewWidth();
    const double offset = scrollView.contentOffset().x;
    if (offset < 0 || offset > static_cast<double>(n - 1) * width) {
        followWithMenuBar();
        return;
    }

    const auto statusBar = platform::Application::shared().statusBarOrientation();
    const bool statusBarPortrait = statusBar == platform::InterfaceOrientation::Portrait;
    const bool statusBarLandscape = statusBar == platform::InterfaceOrientation::LandscapeLeft ||
                                    statusBar == platform::InterfaceOrientation::LandscapeRight;
    if (!((currentOrientationIsPortrait && statusBarPortrait) || (!currentOrientationIsPortrait && statusBarLandscape))) {
        return;
    }

    if (!didTapMenuItemToScroll) {
        auto preload = [this](std::int64_t neighbour) {
            if (isPage(neighbour) && !isRecorded(neighbour)) {
                addPageAtIndex(neighbour);
                record(neighbour);
            }
        };
        if (didScrollAlready) {
            const double start = static_cast<double>(startingPageForScroll) * scrollView.frame().width();
            auto direction = FanrullScrollDirection::other;
            if (offset < start) direction = FanrullScrollDirection::right;
            if (offset > start) direction = FanrullScrollDirection::left;
            if (direction != FanrullScrollDirection::other && direction != lastScrollDirection) {
                preload(direction == FanrullScrollDirection::left ? currentPageIndex + 1 : currentPageIndex - 1);
            }
            lastScrollDirection = direction;
        } else {
            if (offset < lastControllerScrollViewContentOffset) {
                if (currentPageIndex != n - 1) {
                    preload(currentPageIndex - 1);
                    lastScrollDirection = FanrullScrollDirection::right;
                }
            } else if (offset > lastControllerScrollViewContentOffset) {
                if (currentPageIndex != 0) {
                    preload(currentPageIndex + 1);
                    lastScrollDirection = FanrullScrollDirection::left;
                }
            }
            didScrollAlready = true;
        }
        lastControllerScrollViewContentOffset = offset;
    }

    followWithMenuBar();

    const double pageWidth = controllerScrollView->frame().width();
    // A paged area of no width has no page to change to.
    if (!(pageWidth > 0)) return;
    const auto page =
        static_cast<std::int64_t>(std::trunc((controllerScrollView->contentOffset().x + 0.5 * pageWidth) / pageWidth));

    if (page != currentPageIndex) {
        lastPageIndex = currentPageIndex;
        currentPageIndex = page;
        if (!isRecorded(page) && isPage(page)) {
            addPageAtIndex(page);
            record(page);
        }
        if (!didTapMenuItemToScroll) {
            if (!isRecorded(lastPageIndex)) record(lastPageIndex);
            for (const auto far : {page - 2, page + 2}) {
                if (isRecorded(far)) {
                    pagesAddedDictionary.erase(far);
                    removePageAtIndex(far);
                }
            }
        }
    }

    if (isPage(page)) moveSelectionIndicator(page);
}

void Fanrull::sendDidMoveToPage() {
    auto listener = delegate();
    if (!listener || !listener->implementsDidMoveToPage() || !isPage(currentPageIndex)) return;
    listener->didMoveToPage(controllerArray[static_cast<std::size_t>(currentPageIndex)], currentPageIndex);
}

void Fanrull::unloadRecordedPagesButCurrent() {
    const auto recorded = pagesAddedDictionary;
    for (const auto& [key, value] : recorded) {
        if (key == value && key != currentPageIndex) removePageAtIndex(key);
    }
}

void Fanrull::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
    MAIN_THREAD_ONLY();
    if (&scrollView != controllerScrollView.get()) return;
    sendDidMoveToPage();
    unloadRecordedPagesButCurrent();
    didScrollAlready = false;
    startingPageForScroll = currentPageIndex;
    pagesAddedDictionary.clear();
}

void Fanrull::scrollViewDidEndTapScrollingAnimation() {
    MAIN_THREAD_ONLY();
    sendDidMoveToPage();
    unloadRecordedPagesButCurrent();
    startingPageForScroll = currentPageIndex;
    didTapMenuItemToScroll = false;
    pagesAddedDictionary.clear();
}

platform::Rect Fanrull::selectionIndicatorFrame(std::int64_t pageIndex, Rect frame) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    const auto p = static_cast<std::size_t>(pageIndex);
    const double position = static_cast<double>(pageIndex);
    double width = frame.width();
    double x = frame.minX();
    if (useMenuLikeSegmentedControl) {
        width = viewWidth() / static_cast<double>(n);
        x = position * width;
    } else if (menuItemWidthBasedOnTitleTextWidth) {
        if (p < menuItemWidths.size()) width = menuItemWidths[p];
        if (p < menuItems.size()) x = menuItems[p]->frame().minX();
    } else {
        if (centerMenuItems && pageIndex == 0) {
            x = startingMenuMargin + menuMargin;
        } else {
            x = position * menuItemWidth + (position + 1) * menuMargin + startingMenuMargin;
        }
        // The wider underline widens the tab's width, not the width an earlier move already widened.
        if (menuItemHasWiderUnderline) width = menuItemWidth;
    }
    if (menuItemHasWiderUnderline) {
        x -= 5;
        width += 15;
    }
    return {x, frame.minY(), width, frame.height()};
}

void Fanrull::moveSelectionIndicator(std::int64_t pageIndex) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    if (pageIndex < 0 || pageIndex >= n) return;
    View::animate(kIndicatorAnimationDuration, [&] {
        selectionIndicatorView->setFrame(selectionIndicatorFrame(pageIndex, selectionIndicatorView->frame()));

        const auto items = static_cast<std::int64_t>(menuItems.size());
        if (items == 0 || lastPageIndex < 0 || lastPageIndex >= items || currentPageIndex < 0 ||
            currentPageIndex >= items) {
            return;
        }
        const auto& last = menuItems[static_cast<std::size_t>(lastPageIndex)]->titleLabel;
        const auto& current = menuItems[static_cast<std::size_t>(currentPageIndex)]->titleLabel;
        if (!last || !current) return;
        last->setTextColor(unselectedMenuItemLabelColor);
        last->setFont(unselectedMenuItemFont);
        current->setTextColor(selectedMenuItemLabelColor);
        current->setFont(selectedMenuItemFont);
        current->sizeToFit();
    });
}

void Fanrull::handleMenuItemTap(platform::GestureRecognizer& recognizer) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    if (n == 0) return;
    const Point tapped = recognizer.location(menuScrollView.get());
    if (!(tapped.y < menuScrollView->frame().height())) return;
    const double x = tapped.x;

    std::int64_t index = 0;
    if (useMenuLikeSegmentedControl) {
        const double segment = viewWidth() / static_cast<double>(n);
        if (!(segment > 0)) return;
        index = static_cast<std::int64_t>(std::trunc(x / segment));
    } else if (menuItemWidthBasedOnTitleTextWidth && centerMenuItems) {
        if (!menuItems.empty() && x >= menuItems.front()->frame().minX() && x <= menuItems.back()->frame().maxX()) {
            for (std::size_t i = 0; i < menuItems.size(); ++i) {
                const Rect title = menuItems[i]->frame();
                if (title.minX() <= x && x <= title.maxX()) {
                    index = static_cast<std::int64_t>(i);
                    break;
                }
            }
        }
    } else if (menuItemWidthBasedOnTitleTextWidth) {
        if (menuItemWidths.empty()) return;
        double right = 0.5 * menuMargin + menuItemWidths[0] + menuMargin;
        if (!(x >= 0 && x <= right)) {
            for (std::size_t i = 1; i < menuItemWidths.size() && i < controllerArray.size(); ++i) {
                const double left = right + 1;
                right = left + menuItemWidths[i] + menuMargin;
                if (left <= x && x <= right) {
                    index = static_cast<std::int64_t>(i);
                    break;
                }
            }
        }
    } else {
        const double step = menuItemWidth + menuMargin;
        if (!(step > 0)) return;
        const double raw = ((x - startingMenuMargin) - 0.5 * menuMargin) / step;
        if (raw < 0) return;
        index = static_cast<std::int64_t>(std::trunc(raw));
    }
    if (!isPage(index)) return;

    if (index != currentPageIndex) beginMoveTo(index);
    animateToPage(index);

    if (tapTimer) tapTimer->invalidate();
    std::weak_ptr<Fanrull> weak = std::static_pointer_cast<Fanrull>(shared_from_this());
    tapTimer = std::make_shared<platform::Timer>(
        static_cast<double>(scrollAnimationDurationOnMenuItemTap) * 0.001, false,
        [weak](platform::Timer&) {
            if (auto menu = weak.lock()) menu->scrollViewDidEndTapScrollingAnimation();
        },
        std::weak_ptr<void>(weak));
    tapTimer->schedule(platform::RunLoop::main());
}

void Fanrull::beginMoveTo(std::int64_t index) {
    startingPageForScroll = index;
    lastPageIndex = currentPageIndex;
    currentPageIndex = index;
    didTapMenuItemToScroll = true;
    const auto lo = std::min(lastPageIndex, index);
    const auto hi = std::max(lastPageIndex, index);
    for (auto k = lo + 1; k < hi; ++k) {
        if (!isRecorded(k)) {
            addPageAtIndex(k);
            record(k);
        }
    }
    addPageAtIndex(index);
    record(lastPageIndex);
}

void Fanrull::animateToPage(std::int64_t index) {
    const double duration = static_cast<double>(scrollAnimationDurationOnMenuItemTap) / 1000.0;
    View::animate(duration, [&] {
        controllerScrollView->setContentOffset(
            {static_cast<double>(index) * controllerScrollView->frame().width(), controllerScrollView->contentOffset().y},
            false);
    });
}

void Fanrull::moveToPage(std::int64_t index, bool skipAnimation) {
    MAIN_THREAD_ONLY();
    if (!isPage(index)) return;
    if (index != currentPageIndex) beginMoveTo(index);
    if (skipAnimation) {
        controllerScrollView->setContentOffset(
            {static_cast<double>(index) * controllerScrollView->frame().width(), controllerScrollView->contentOffset().y},
            false);
    } else {
        animateToPage(index);
    }
}

void Fanrull::addPageAtIndex(std::int64_t index) {
    MAIN_THREAD_ONLY();
    if (!isPage(index)) return;
    const auto page = controllerArray[static_cast<std::size_t>(index)];
    if (auto listener = delegate(); listener && listener->implementsWillMoveToPage()) {
        listener->willMoveToPage(page, index);
    }
    // Adding the child tells it that it will move here.
    addChild(page);
    const double width = viewWidth();
    page->view()->setFrame({width * static_cast<double>(index), menuHeight, width, viewHeight() - menuHeight});
    controllerScrollView->addSubview(page->view());
    page->didMove(this);
}

void Fanrull::removePageAtIndex(std::int64_t index) {
    MAIN_THREAD_ONLY();
    if (!isPage(index)) return;
    const auto page = controllerArray[static_cast<std::size_t>(index)];
    // A page that has moved on to another page menu is that menu's now.
    if (page->parent().get() != this) return;
    page->willMove(nullptr);
    if (auto pageView = page->viewIfLoaded()) pageView->removeFromSuperview();
    page->removeFromParent();
}

// ----- Layout

void Fanrull::viewDidLayoutSubviews() {
    MAIN_THREAD_ONLY();
    if (platform::Device::orientation() != platform::DeviceOrientation::Portrait) return;

    const auto n = pageCount();
    const double width = viewWidth();
    const double height = viewHeight();
    controllerScrollView->setContentSize({width * static_cast<double>(n), height - menuHeight});

    const bool wasPortrait = currentOrientationIsPortrait;
    currentOrientationIsPortrait =
        platform::Application::shared().statusBarOrientation() == platform::InterfaceOrientation::Portrait;

    if (!wasPortrait) {
        didLayoutSubviewsAfterRotation = true;
        const double current = static_cast<double>(currentPageIndex);
        const auto page = static_cast<std::size_t>(std::max<std::int64_t>(currentPageIndex, 0));
        if (useMenuLikeSegmentedControl) {
            menuScrollView->setContentSize({width, menuHeight});
            const double segment = n > 0 ? width / static_cast<double>(n) : 0;
            Rect indicator = selectionIndicatorView->frame();
            selectionIndicatorView->setFrame({current * segment, indicator.minY(), segment, indicator.height()});
            for (std::size_t i = 0; i < menuItems.size(); ++i) {
                auto& item = *menuItems[i];
                item.setFrame({static_cast<double>(i) * segment, 0, segment, menuHeight});
                if (item.titleLabel) {
                    item.titleLabel->sizeToFit();
                    item.titleLabel->setFrame({0, 0, segment, menuHeight});
                }
                if (item.menuItemSeparator) {
                    Rect separator = item.menuItemSeparator->frame();
                    separator.origin.x = item.frame().width() - 0.5 * menuItemSeparatorWidth;
                    item.menuItemSeparator->setFrame(separator);
                }
            }
        } else if (menuItemWidthBasedOnTitleTextWidth && centerMenuItems) {
            centerTitleWidthMenuItems();
            if (page < menuItems.size() && page < menuItemWidths.size() && currentPageIndex >= 0) {
                selectionIndicatorView->setFrame({menuItems[page]->frame().minX(), menuHeight - selectionIndicatorHeight,
                                                  menuItemWidths[page], selectionIndicatorHeight});
            }
        } else if (centerMenuItems) {
            startingMenuMargin = std::max(
                0.0, (width - (static_cast<double>(n) * menuItemWidth + static_cast<double>(n - 1) * menuMargin)) * 0.5 -
                         menuMargin);
            Rect indicator = selectionIndicatorView->frame();
            indicator.origin.x = menuItemWidth * current + menuMargin * (current + 1) + startingMenuMargin;
            selectionIndicatorView->setFrame(indicator);
            for (std::size_t i = 0; i < menuItems.size(); ++i) {
                const double position = static_cast<double>(i);
                const double x = i == 0 ? startingMenuMargin + menuMargin
                                        : startingMenuMargin + position * menuItemWidth + (position + 1) * menuMargin;
                menuItems[i]->setFrame({x, 0, menuItemWidth, menuHeight});
            }
        }

        const auto pages = controllerScrollView->subviews();
        for (const auto& pageView : pages) {
            pageView->setFrame(
                {width * current, menuHeight, controllerScrollView->frame().width(), height - menuHeight});
        }
        controllerScrollView->setContentOffset(
            {current * controllerScrollView->frame().width(), controllerScrollView->contentOffset().y}, false);
        followWithMenuBar();
    }

    if (view()->needsLayout()) view()->layoutIfNeeded();
}

}  // namespace vemora
