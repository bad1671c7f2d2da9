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

// Stores each option in the field of the same name.
struct Fanrull::ApplyOption {
    // The menu being configured; the visitor writes straight into its fields, so the options must
    // be applied before setUpUserInterface and configureUserInterface read them, as the
    // option-list make does.
    Fanrull& menu;
    void operator()(const fanrull_option::selectionIndicatorHeight& o) { menu.selectionIndicatorHeight_ = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorWidth& o) { menu.menuItemSeparatorWidth_ = o.value; }
    void operator()(const fanrull_option::scrollMenuBackgroundColor& o) { menu.scrollMenuBackgroundColor_ = o.value; }
    void operator()(const fanrull_option::viewBackgroundColor& o) { menu.viewBackgroundColor_ = o.value; }
    void operator()(const fanrull_option::bottomMenuHairlineColor& o) { menu.bottomMenuHairlineColor_ = o.value; }
    void operator()(const fanrull_option::selectionIndicatorColor& o) { menu.selectionIndicatorColor_ = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorColor& o) { menu.menuItemSeparatorColor_ = o.value; }
    void operator()(const fanrull_option::menuMargin& o) { menu.menuMargin_ = o.value; }
    void operator()(const fanrull_option::menuHeight& o) { menu.menuHeight_ = o.value; }
    void operator()(const fanrull_option::selectedMenuItemLabelColor& o) { menu.selectedMenuItemLabelColor_ = o.value; }
    void operator()(const fanrull_option::unselectedMenuItemLabelColor& o) { menu.unselectedMenuItemLabelColor_ = o.value; }
    void operator()(const fanrull_option::useMenuLikeSegmentedControl& o) { menu.useMenuLikeSegmentedControl_ = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorRoundEdges& o) { menu.menuItemSeparatorRoundEdges_ = o.value; }
    void operator()(const fanrull_option::menuItemSeparatorPercentageHeight& o) {
        menu.menuItemSeparatorPercentageHeight_ = o.value;
    }
    void operator()(const fanrull_option::menuItemWidth& o) { menu.menuItemWidth_ = o.value; }
    void operator()(const fanrull_option::enableHorizontalBounce& o) { menu.enableHorizontalBounce_ = o.value; }
    void operator()(const fanrull_option::addBottomMenuHairline& o) { menu.addBottomMenuHairline_ = o.value; }
    void operator()(const fanrull_option::menuItemWidthBasedOnTitleTextWidth& o) {
        menu.menuItemWidthBasedOnTitleTextWidth_ = o.value;
    }
    void operator()(const fanrull_option::scrollAnimationDurationOnMenuItemTap& o) {
        menu.scrollAnimationDurationOnMenuItemTap_ = o.value;
    }
    void operator()(const fanrull_option::centerMenuItems& o) { menu.centerMenuItems_ = o.value; }
    void operator()(const fanrull_option::hideTopMenuBar& o) { menu.hideTopMenuBar_ = o.value; }
    void operator()(const fanrull_option::menuItemHasWiderUnderline& o) { menu.menuItemHasWiderUnderline_ = o.value; }
    void operator()(const fanrull_option::unselectedMenuItemFont& o) { menu.unselectedMenuItemFont_ = o.value; }
    void operator()(const fanrull_option::selectedMenuItemFont& o) { menu.selectedMenuItemFont_ = o.value; }
};

namespace {

// A length as the visual format reads it.
std::string formatLength(double value) {
    // std::to_chars writes the shortest text that reads back as the same double, with no locale,
    // so 44.0 becomes "44" and 0.5 becomes "0.5", forms the constraint parser accepts as lengths.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminator; the returned pointer marks the end of the written characters.
    return std::string(text, written.ptr);
}

// Parses a visual-format string against the named views and installs the resulting constraints on
// the container.
void addVisualFormat(View& container, const std::string& format,
                     const std::map<std::string, std::shared_ptr<View>>& views) {
    container.addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat(format, views));
}

}  // namespace

// Both scroll views exist from construction, but neither has a frame, a parent or a delegate until
// setUpUserInterface and configureUserInterface run.
Fanrull::Fanrull(platform::Application& application)
    : application_(application),
      menuScrollView_(std::make_shared<platform::ScrollView>()),
      controllerScrollView_(std::make_shared<platform::ScrollView>()) {}

// Stops a pending tap-end timer, so it is not left scheduled on the run loop once the menu is
// gone.
Fanrull::~Fanrull() {
    if (tapTimer_) tapTimer_->invalidate();
}

// Stores the pages and frame only: the dictionary is ignored, and nothing is laid out or built
// here.
std::shared_ptr<Fanrull> Fanrull::make(platform::Application& application,
                                       std::vector<std::shared_ptr<ViewController>> viewControllers, Rect frame,
                                       const std::optional<platform::Dictionary>& /*options*/) {
    auto menu = std::make_shared<Fanrull>(application);
    menu->controllerArray_ = std::move(viewControllers);
    // The frame is set before any layout because viewWidth and viewHeight read it while the scroll
    // views and titles are built.
    menu->view()->setFrame(frame);
    return menu;
}

std::shared_ptr<Fanrull> Fanrull::make(platform::Application& application,
                                       std::vector<std::shared_ptr<ViewController>> viewControllers, Rect frame,
                                       const std::optional<std::vector<FanrullOption>>& menuOptions) {
    // Reuses the basic make with no dictionary, so the same construction path gives the
    // controllers and the frame.
    auto menu = make(application, std::move(viewControllers), frame, std::optional<platform::Dictionary>{});
    if (menuOptions) {
        // std::visit calls the ApplyOption overload for each option's alternative, in list order;
        // a later option of the same kind overwrites an earlier one.
        for (const auto& option : *menuOptions) std::visit(ApplyOption{*menu}, option);
        // Runs after every option, so a hidden bar wins over any menuHeight or
        // addBottomMenuHairline option, wherever it appears in the list.
        if (menu->hideTopMenuBar_) {
            menu->addBottomMenuHairline_ = false;
            menu->menuHeight_ = 0;
        }
    }
    menu->setUpUserInterface();
    // Titles and the underline are only built into an empty bar, so the bar never receives a
    // second set of items.
    if (menu->menuScrollView_->subviews().empty()) menu->configureUserInterface();
    return menu;
}

// ----- Building the interface

double Fanrull::viewWidth() { return view()->frame().width(); }
// Both sizes come from the root view's frame, so they are only meaningful after make has set it.
double Fanrull::viewHeight() { return view()->frame().height(); }

// Turns the user's swiping of pages on or off; the title bar and its tap recogniser are untouched.
void Fanrull::enableScroll(bool enabled) { MAIN_THREAD_ONLY(); controllerScrollView_->setScrollEnabled(enabled); }

// Adds the paged area first and the bar second, so the bar is drawn above the pages. The paged
// area covers the whole root, and addPageAtIndex places each page menuHeight_ below its top.
void Fanrull::setUpUserInterface() {
    MAIN_THREAD_ONLY();
    auto root = view();
    const double width = viewWidth();
    const double height = viewHeight();
    const std::map<std::string, std::shared_ptr<View>> views = {{"menuScrollView", menuScrollView_},
                                                                {"controllerScrollView", controllerScrollView_}};

    controllerScrollView_->setPagingEnabled(true);
    controllerScrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    controllerScrollView_->setAlwaysBounceHorizontal(enableHorizontalBounce_);
    controllerScrollView_->setBounces(enableHorizontalBounce_);
    // A frame to start from; the constraints added next pin the paged area to all four edges of
    // the root and take over at layout.
    controllerScrollView_->setFrame({0, menuHeight_, width, height});
    root->addSubview(controllerScrollView_);
    addVisualFormat(*root, "H:|[controllerScrollView]|", views);
    addVisualFormat(*root, "V:|[controllerScrollView]|", views);

    menuScrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The placeholder height of 20 only lasts until the height constraint below applies.
    menuScrollView_->setFrame({0, 0, width, 20});
    root->addSubview(menuScrollView_);
    addVisualFormat(*root, "H:|[menuScrollView]|", views);
    // With menuHeight_ 34 the format reads "V:[menuScrollView(34)]", a fixed-height bar spanning
    // the full width.
    addVisualFormat(*root, "V:[menuScrollView(" + formatLength(menuHeight_) + ")]", views);

    if (addBottomMenuHairline_) {
        auto hairline = std::make_shared<View>();
        hairline->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(hairline);
        const std::map<std::string, std::shared_ptr<View>> hairlineViews = {{"menuBottomHairline", hairline}};
        addVisualFormat(*root, "H:|[menuBottomHairline]|", hairlineViews);
        // For a bar of height 34 this reads "V:|-34-[menuBottomHairline(0.5)]", which puts a
        // half-point line directly under the bar.
        addVisualFormat(*root, "V:|-" + formatLength(menuHeight_) + "-[menuBottomHairline(0.5)]", hairlineViews);
        hairline->setBackgroundColor(bottomMenuHairlineColor_);
    }

    menuScrollView_->setShowsHorizontalScrollIndicator(false);
    menuScrollView_->setShowsVerticalScrollIndicator(false);
    controllerScrollView_->setShowsHorizontalScrollIndicator(false);
    controllerScrollView_->setShowsVerticalScrollIndicator(false);

    root->setBackgroundColor(viewBackgroundColor_);
    menuScrollView_->setBackgroundColor(scrollMenuBackgroundColor_);
}

// The controller's title when it has one, otherwise a 1-based fallback: index 2 with no title, or
// past the end of the list, gives "Menu 3".
std::string Fanrull::titleOfPage(std::size_t index) const {
    if (index < controllerArray_.size()) {
        if (const auto& title = controllerArray_[index]->title()) return *title;
    }
    return "Menu " + std::to_string(index + 1);
}

// Measures with the unselected font inside a 1000 by 1000 box, so a title shown in the selected
// font can differ from this width.
double Fanrull::measuredTitleWidth(const std::string& title) const {
    return platform::measureText(title, unselectedMenuItemFont_, {1000, 1000}).width;
}

// The steps run in a fixed order. sizeScrollViews zeroes menuMargin_ in segmented mode before
// addTitles positions items with it. addTitles fills menuItemWidths_, startingMenuMargin_ and
// menuItems_, which addSelectionIndicator then reads.
void Fanrull::configureUserInterface() {
    MAIN_THREAD_ONLY();
    const double width = viewWidth();
    const auto n = pageCount();
    // The share of the width each tab takes in segmented mode; nothing to share without pages.
    const double segmentWidth = n > 0 ? width / static_cast<double>(n) : 0;

    connectScrollViews();
    sizeScrollViews(width);
    addTitles(width, segmentWidth);
    addSelectionIndicator(segmentWidth);
}

// The title bar's tap recogniser, the paged area's delegate; neither scrolls to the top on a status bar tap.
void Fanrull::connectScrollViews() {
    // shared_from_this needs the menu to be owned by a shared_ptr, which both make overloads
    // guarantee through make_shared.
    auto self = std::static_pointer_cast<Fanrull>(shared_from_this());
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    // Every single-finger single tap on the bar reaches handleMenuItemTap.
    tap->addTarget(self, &Fanrull::handleMenuItemTap);
    tap->numberOfTapsRequired = 1;
    tap->numberOfTouchesRequired = 1;
    tap->setDelegate(std::static_pointer_cast<platform::GestureRecognizerDelegate>(self));
    menuScrollView_->addGestureRecognizer(tap);

    // Makes the menu receive the paged area's scroll, drag-end and deceleration-end callbacks that
    // drive page tracking.
    controllerScrollView_->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self));

    menuScrollView_->setScrollsToTop(false);
    controllerScrollView_->setScrollsToTop(false);
}

// The content sizes of the title bar (a segmented bar is as wide as the view, without margins) and of the pages.
void Fanrull::sizeScrollViews(double width) {
    // In fixed-width mode the bar fits n items with a margin before each and one after: 3 items of
    // 100 with margin 15 give (100 + 15) * 3 + 15 = 360.
    const auto n = pageCount();
    if (useMenuLikeSegmentedControl_) {
        menuScrollView_->setScrollEnabled(false);
        menuScrollView_->setContentSize({width, menuHeight_});
        // Segmented tabs sit edge to edge, and the later frame and hit-test formulas rely on this
        // zero margin.
        menuMargin_ = 0;
    } else {
        menuScrollView_->setContentSize({(menuItemWidth_ + menuMargin_) * static_cast<double>(n) + menuMargin_, menuHeight_});
    }
    // One view width per page; the zero content height leaves the paged area nothing to scroll
    // vertically.
    controllerScrollView_->setContentSize({width * static_cast<double>(n), 0});
}

// One title per page (the first page loaded on the way), then the bar's width for measured titles and the
// current title selected.
void Fanrull::addTitles(double width, double segmentWidth) {
    const auto n = pageCount();
    for (std::int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto position = static_cast<double>(i);
        // Only page 0 is loaded while the titles are built; other pages load as the user swipes or
        // taps.
        if (i == 0) addPageAtIndex(0);
        const std::string title = titleOfPage(index);

        Rect frame;
        if (useMenuLikeSegmentedControl_) {
            frame = {position * segmentWidth, 0, segmentWidth, menuHeight_};
        } else if (menuItemWidthBasedOnTitleTextWidth_) {
            const double titleWidth = measuredTitleWidth(title);
            // Each measured title starts after all earlier titles plus one margin per title so
            // far: with widths 40 and 60 and margin 10, title 0 sits at 10 and title 1 at 40 + 20
            // = 60.
            frame = {totalMenuItemWidthIfDifferentWidths_ + menuMargin_ * (position + 1), 0, titleWidth, menuHeight_};
            // menuItemWidth_ ends the loop holding the last measured width; setUpMenuItemView
            // below is sized with it for this title.
            menuItemWidth_ = titleWidth;
            totalMenuItemWidthIfDifferentWidths_ += titleWidth;
            menuItemWidths_.push_back(titleWidth);
        } else if (centerMenuItems_ && i == 0) {
            // Half the space left beside the row, minus one margin, because each item's formula
            // adds a margin back. Width 375 with 3 items of 100 and margin 10 gives (375 - 320) /
            // 2 - 10 = 17.5, so the row runs from 27.5 to 347.5 and leaves 27.5 on each side. The
            // value is clamped at 0 when the row is wider than the view.
            startingMenuMargin_ = std::max(
                0.0, (width - (static_cast<double>(n) * menuItemWidth_ + static_cast<double>(n - 1) * menuMargin_)) / 2 -
                         menuMargin_);
            frame = {startingMenuMargin_ + menuMargin_, 0, menuItemWidth_, menuHeight_};
        } else {
            // Later centred items also use this branch, offset by the startingMenuMargin_ that
            // item 0 computed. Without centring, width 100 and margin 15 put item 2 at 200 + 45 =
            // 245.
            frame = {position * menuItemWidth_ + (position + 1) * menuMargin_ + startingMenuMargin_, 0, menuItemWidth_,
                     menuHeight_};
        }

        auto item = std::make_shared<MenuItemView>(frame);
        item->setUpMenuItemView(useMenuLikeSegmentedControl_ ? segmentWidth : menuItemWidth_, menuHeight_,
                                selectionIndicatorHeight_, menuItemSeparatorPercentageHeight_, menuItemSeparatorWidth_,
                                menuItemSeparatorRoundEdges_, menuItemSeparatorColor_);
        item->titleLabel->setFont(unselectedMenuItemFont_);
        item->titleLabel->setTextAlignment(platform::TextAlignment::Center);
        item->titleLabel->setTextColor(unselectedMenuItemLabelColor_);
        item->titleLabel->setText(title);
        // Widens the item and its label by 5 before sizeToFit, which then resizes the label to its
        // text.
        if (menuItemHasWiderUnderline_) {
            Rect wider = item->frame();
            wider.size.width += 5;
            item->setFrame(wider);
            Rect label = item->titleLabel->frame();
            label.size.width += 5;
            item->titleLabel->setFrame(label);
        }
        item->titleLabel->sizeToFit();
        // Separators appear only between segments, so the last segment has none on its right edge.
        if (useMenuLikeSegmentedControl_ && i < n - 1) item->menuItemSeparator->setHidden(false);

        menuScrollView_->addSubview(item);
        menuItems_.push_back(item);
    }

    // The measured widths plus a margin on both ends: widths 40 and 60 with margin 10 give 100 +
    // 10 + 20 = 130, matching title 1's right edge at 120 plus one margin. The wider underline
    // adds 20.
    if (menuItemWidthBasedOnTitleTextWidth_) {
        const double underline = menuItemHasWiderUnderline_ ? 20 : 0;
        menuScrollView_->setContentSize(
            {totalMenuItemWidthIfDifferentWidths_ + menuMargin_ + underline + static_cast<double>(n) * menuMargin_,
             menuHeight_});
    }

    // Styles the starting page's title as selected; this is skipped when currentPageIndex_ is not
    // one of the built items.
    if (!menuItems_.empty() && currentPageIndex_ >= 0 && currentPageIndex_ < static_cast<std::int64_t>(menuItems_.size())) {
        const auto& label = menuItems_[static_cast<std::size_t>(currentPageIndex_)]->titleLabel;
        label->setTextColor(selectedMenuItemLabelColor_);
        label->setFont(selectedMenuItemFont_);
        label->sizeToFit();
    }

}

// The underline under the current title; then the bar hidden when asked.
void Fanrull::addSelectionIndicator(double segmentWidth) {
    // Without measured widths this is 0, but it is only read in measured mode, where each page has
    // filled menuItemWidths_.
    const double firstMeasuredWidth = menuItemWidths_.empty() ? 0 : menuItemWidths_.front();
    // The underline sits flush with the bar's bottom edge, its height taken out of the bar's
    // height.
    Rect indicator{0, menuHeight_ - selectionIndicatorHeight_, 0, selectionIndicatorHeight_};
    if (useMenuLikeSegmentedControl_) {
        indicator.origin.x = 0;
        indicator.size.width = segmentWidth;
    } else if (menuItemWidthBasedOnTitleTextWidth_) {
        indicator.origin.x = menuMargin_;
        indicator.size.width = firstMeasuredWidth;
    } else if (centerMenuItems_) {
        indicator.origin.x = startingMenuMargin_ + menuMargin_;
        indicator.size.width = menuItemWidth_;
    } else {
        indicator.origin.x = menuMargin_;
        indicator.size.width = menuItemWidth_;
    }
    selectionIndicatorView_ = std::make_shared<View>(indicator);
    selectionIndicatorView_->setBackgroundColor(selectionIndicatorColor_);
    menuScrollView_->addSubview(selectionIndicatorView_);

    // Centring is done after the underline exists, so the frame computation below can read the
    // items' new positions.
    if (menuItemWidthBasedOnTitleTextWidth_ && centerMenuItems_) centerTitleWidthMenuItems();
    // From the first frame the underline lies under the current title as every later move puts it there, also
    // where the centred titles are wider than the view and start at the margin.
    if (isPage(currentPageIndex_)) {
        selectionIndicatorView_->setFrame(selectionIndicatorFrame(currentPageIndex_, selectionIndicatorView_->frame()));
    }

    // A hidden bar draws nothing: neither the titles nor the underline hang out of its zero height.
    menuScrollView_->setHidden(hideTopMenuBar_);
}

// ----- Paging

void Fanrull::centerTitleWidthMenuItems() {
    // Lays out the measured titles either left to right from the margin, when the content is at
    // least as wide as the view, or as a row centred in the view. It also moves item frames only,
    // so the underline must be placed again afterwards.
    MAIN_THREAD_ONLY();
    const double contentWidth = menuScrollView_->contentSize().width;
    const double margin = menuMargin_;
    const double boundsWidth = view()->bounds().width();

    double x = 0;
    for (std::size_t i = 0; i < menuItems_.size(); ++i) {
        auto& item = *menuItems_[i];
        // Too wide to centre: each item follows the previous one's right edge plus a margin and
        // keeps its current size.
        if (contentWidth >= boundsWidth) {
            x = i == 0 ? margin : menuItems_[i - 1]->frame().maxX() + margin;
            item.setFrame({x, 0, item.bounds().width(), item.bounds().height()});
        } else {
            // A title whose page has left the list keeps its place.
            if (i >= controllerArray_.size()) continue;
            // Each title is measured again and menuItemWidth_ is left holding the last one
            // measured.
            menuItemWidth_ = measuredTitleWidth(titleOfPage(i));
            // Content width minus both outer margins is the row's own width. With bounds 375,
            // content 130 and margin 10, the row of 110 starts at (375 - 110) / 2 = 132.5.
            x = i == 0 ? (boundsWidth - (contentWidth - 2 * margin)) * 0.5 : menuItems_[i - 1]->frame().maxX() + margin;
            item.setFrame({x, 0, menuItemWidth_, menuHeight_});
        }
    }
}

// Pages are recorded as index-to-itself entries; an index counts as recorded only when its entry
// maps to itself.
bool Fanrull::isRecorded(std::int64_t index) const {
    const auto found = pagesAddedDictionary_.find(index);
    return found != pagesAddedDictionary_.end() && found->second == index;
}

// Scrolls the bar in proportion to the paged area, so both reach their ends together. A bar
// content of 600 in a 375 view over 3 pages of 375 gives ratio 225 / 750 = 0.3, so a page offset
// of 750 moves the bar to 225.
void Fanrull::followWithMenuBar() {
    const double width = viewWidth();
    const double menuContentWidth = menuScrollView_->contentSize().width;
    const double pagesBeyondView = controllerScrollView_->contentSize().width - width;
    // With one page (or a paged area no wider than the view) there is nothing to follow.
    if (menuContentWidth <= width || pagesBeyondView <= 0) return;
    // The title bar's vertical offset is kept and the offset is set without animation.
    const double ratio = (menuContentWidth - width) / pagesBeyondView;
    menuScrollView_->setContentOffset({ratio * controllerScrollView_->contentOffset().x, menuScrollView_->contentOffset().y},
                                     false);
}

void Fanrull::scrollViewDidScroll(platform::ScrollView& scrollView) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    if (n == 0) return;

    // The first scroll event after viewDidLayoutSubviews repositions for a rotation only places
    // the underline and does nothing else. This check runs before the scroll-view check, so an
    // event from either scroll view consumes the flag.
    if (didLayoutSubviewsAfterRotation_) {
        didLayoutSubviewsAfterRotation_ = false;
        if (isPage(currentPageIndex_)) moveSelectionIndicator(currentPageIndex_);
        return;
    }
    // Scrolling of the title bar itself, including offsets set by followWithMenuBar, takes no part
    // in page tracking.
    if (&scrollView != controllerScrollView_.get()) return;

    const double width = viewWidth();
    const double offset = scrollView.contentOffset().x;
    // Offsets in the bounce zone before page 0 or after the last page only drag the bar along:
    // with 3 pages of 375 the page logic runs only from 0 to 750.
    if (offset < 0 || offset > static_cast<double>(n - 1) * width) {
        followWithMenuBar();
        return;
    }

    const auto statusBar = application_.statusBarOrientation();
    const bool statusBarPortrait = statusBar == platform::InterfaceOrientation::Portrait;
    const bool statusBarLandscape = statusBar == platform::InterfaceOrientation::LandscapeLeft ||
                                    statusBar == platform::InterfaceOrientation::LandscapeRight;
    // Events are ignored while the stored orientation and the status bar disagree, as they do
    // between a rotation and the layout that follows it.
    if (!((currentOrientationIsPortrait_ && statusBarPortrait) || (!currentOrientationIsPortrait_ && statusBarLandscape))) {
        return;
    }

    // Preloading runs only for user swipes; a tap move has already loaded its pages in
    // beginMoveTo.
    if (!didTapMenuItemToScroll_) {
        auto preload = [this](std::int64_t neighbour) {
            if (isPage(neighbour) && !isRecorded(neighbour)) {
                addPageAtIndex(neighbour);
                record(neighbour);
            }
        };
        // Later events in a swipe compare the offset with the page where the swipe began. An
        // offset below it is named right, and leads to the previous page; an offset above it is
        // named left, and leads to the next page. Either preloads a page only when the direction
        // changes.
        if (didScrollAlready_) {
            const double start = static_cast<double>(startingPageForScroll_) * scrollView.frame().width();
            auto direction = FanrullScrollDirection::other;
            if (offset < start) direction = FanrullScrollDirection::right;
            if (offset > start) direction = FanrullScrollDirection::left;
            if (direction != FanrullScrollDirection::other && direction != lastScrollDirection_) {
                preload(direction == FanrullScrollDirection::left ? currentPageIndex_ + 1 : currentPageIndex_ - 1);
            }
            lastScrollDirection_ = direction;
        } else {
            // The first event of a swipe compares against the previous event's offset instead,
            // since no direction has been stored yet.
            if (offset < lastControllerScrollViewContentOffset_) {
                if (currentPageIndex_ != n - 1) {
                    preload(currentPageIndex_ - 1);
                    lastScrollDirection_ = FanrullScrollDirection::right;
                }
            } else if (offset > lastControllerScrollViewContentOffset_) {
                if (currentPageIndex_ != 0) {
                    preload(currentPageIndex_ + 1);
                    lastScrollDirection_ = FanrullScrollDirection::left;
                }
            }
            didScrollAlready_ = true;
        }
        lastControllerScrollViewContentOffset_ = offset;
    }

    followWithMenuBar();

    // The page under the view's centre: with pages of 375, an offset of 200 gives (200 + 187.5) /
    // 375 = 1.03, so page 1, and an offset of 180 stays on page 0.
    const double pageWidth = controllerScrollView_->frame().width();
    // A paged area of no width has no page to change to.
    if (!(pageWidth > 0)) return;
    const auto page =
        static_cast<std::int64_t>(std::trunc((controllerScrollView_->contentOffset().x + 0.5 * pageWidth) / pageWidth));

    if (page != currentPageIndex_) {
        // The previous page is kept so that moveSelectionIndicator can restyle its title as
        // unselected.
        lastPageIndex_ = currentPageIndex_;
        currentPageIndex_ = page;
        if (!isRecorded(page) && isPage(page)) {
            addPageAtIndex(page);
            record(page);
        }
        if (!didTapMenuItemToScroll_) {
            if (!isRecorded(lastPageIndex_)) record(lastPageIndex_);
            // During a swipe only the current page and its neighbours stay loaded: recorded pages
            // two away are forgotten and unloaded. A tap move skips this so the pages it passes
            // over stay in place.
            for (const auto far : {page - 2, page + 2}) {
                if (isRecorded(far)) {
                    pagesAddedDictionary_.erase(far);
                    removePageAtIndex(far);
                }
            }
        }
    }

    // Runs on every event on a page, so the underline and title styles follow the swipe as it
    // goes.
    if (isPage(page)) moveSelectionIndicator(page);
}

// Notifies only a delegate that implements the callback, and only when the current index names a
// page.
void Fanrull::sendDidMoveToPage() {
    auto listener = delegate();
    if (!listener || !listener->implementsDidMoveToPage() || !isPage(currentPageIndex_)) return;
    listener->didMoveToPage(controllerArray_[static_cast<std::size_t>(currentPageIndex_)], currentPageIndex_);
}

// Only recorded pages are unloaded. A page loaded without a record, such as page 0 at build time
// or a tap's target, keeps its view.
void Fanrull::unloadRecordedPagesButCurrent() {
    const auto recorded = pagesAddedDictionary_;
    for (const auto& [key, value] : recorded) {
        if (key == value && key != currentPageIndex_) removePageAtIndex(key);
    }
}

void Fanrull::scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) {
    MAIN_THREAD_ONLY();
    // Released where the pages rest (on a page, at no speed): no deceleration follows to end the swipe.
    if (!willDecelerate) swipeEnded(scrollView);
}

void Fanrull::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
    MAIN_THREAD_ONLY();
    swipeEnded(scrollView);
}

// Title-bar events are ignored. The current page is reported and the other recorded pages unloaded
// before the records are cleared, so the next swipe starts counting from the page it lands on.
void Fanrull::swipeEnded(platform::ScrollView& scrollView) {
    if (&scrollView != controllerScrollView_.get()) return;
    sendDidMoveToPage();
    unloadRecordedPagesButCurrent();
    didScrollAlready_ = false;
    startingPageForScroll_ = currentPageIndex_;
    pagesAddedDictionary_.clear();
}

// Fired by the tap timer. Clearing didTapMenuItemToScroll_ lets later swipes preload and unload
// pages again.
void Fanrull::scrollViewDidEndTapScrollingAnimation() {
    MAIN_THREAD_ONLY();
    sendDidMoveToPage();
    unloadRecordedPagesButCurrent();
    startingPageForScroll_ = currentPageIndex_;
    didTapMenuItemToScroll_ = false;
    pagesAddedDictionary_.clear();
}

// Only x and width are computed; y and height come from the passed frame. In fixed-width mode,
// width 100 and margin 15 put page 1 at 130; a wider underline then gives x 125 and width 115.
platform::Rect Fanrull::selectionIndicatorFrame(std::int64_t pageIndex, Rect frame) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    const auto p = static_cast<std::size_t>(pageIndex);
    const double position = static_cast<double>(pageIndex);
    double width = frame.width();
    double x = frame.minX();
    if (useMenuLikeSegmentedControl_) {
        width = viewWidth() / static_cast<double>(n);
        x = position * width;
    } else if (menuItemWidthBasedOnTitleTextWidth_) {
        // Out-of-range indices keep the passed frame's width or x, so a page without a measured
        // title leaves the underline where it is.
        if (p < menuItemWidths_.size()) width = menuItemWidths_[p];
        if (p < menuItems_.size()) x = menuItems_[p]->frame().minX();
    } else {
        if (centerMenuItems_ && pageIndex == 0) {
            x = startingMenuMargin_ + menuMargin_;
        } else {
            x = position * menuItemWidth_ + (position + 1) * menuMargin_ + startingMenuMargin_;
        }
        // The wider underline widens the tab's width, not the width an earlier move already widened.
        if (menuItemHasWiderUnderline_) width = menuItemWidth_;
    }
    if (menuItemHasWiderUnderline_) {
        // The wider underline starts 5 further left and ends 10 further right than the tab.
        x -= 5;
        width += 15;
    }
    return {x, frame.minY(), width, frame.height()};
}

void Fanrull::moveSelectionIndicator(std::int64_t pageIndex) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    // Ignores indices outside the page list, so callers may pass any value.
    if (pageIndex < 0 || pageIndex >= n) return;
    View::animate(kIndicatorAnimationDuration, [&] {
        selectionIndicatorView_->setFrame(selectionIndicatorFrame(pageIndex, selectionIndicatorView_->frame()));

        const auto items = static_cast<std::int64_t>(menuItems_.size());
        // The underline moves even when the title styles cannot be swapped, because either stored
        // index lies outside the built items.
        if (items == 0 || lastPageIndex_ < 0 || lastPageIndex_ >= items || currentPageIndex_ < 0 ||
            currentPageIndex_ >= items) {
            return;
        }
        const auto& last = menuItems_[static_cast<std::size_t>(lastPageIndex_)]->titleLabel;
        const auto& current = menuItems_[static_cast<std::size_t>(currentPageIndex_)]->titleLabel;
        if (!last || !current) return;
        last->setTextColor(unselectedMenuItemLabelColor_);
        last->setFont(unselectedMenuItemFont_);
        current->setTextColor(selectedMenuItemLabelColor_);
        current->setFont(selectedMenuItemFont_);
        current->sizeToFit();
    });
}

void Fanrull::handleMenuItemTap(platform::GestureRecognizer& recognizer) {
    MAIN_THREAD_ONLY();
    const auto n = pageCount();
    if (n == 0) return;
    const Point tapped = recognizer.location(menuScrollView_.get());
    // Taps lower than the bar's height are ignored, so only the bar's own area selects a page.
    if (!(tapped.y < menuScrollView_->frame().height())) return;
    const double x = tapped.x;

    std::int64_t index = 0;
    if (useMenuLikeSegmentedControl_) {
        const double segment = viewWidth() / static_cast<double>(n);
        if (!(segment > 0)) return;
        // A tap at x 260 on a 375-wide view with 3 segments of 125 selects segment 2.
        index = static_cast<std::int64_t>(std::trunc(x / segment));
    } else if (menuItemWidthBasedOnTitleTextWidth_ && centerMenuItems_) {
        // Hit-tests the centred titles by their frames; a tap in a gap between titles, or outside
        // the row, leaves the index at 0.
        if (!menuItems_.empty() && x >= menuItems_.front()->frame().minX() && x <= menuItems_.back()->frame().maxX()) {
            for (std::size_t i = 0; i < menuItems_.size(); ++i) {
                const Rect title = menuItems_[i]->frame();
                if (title.minX() <= x && x <= title.maxX()) {
                    index = static_cast<std::int64_t>(i);
                    break;
                }
            }
        }
    } else if (menuItemWidthBasedOnTitleTextWidth_) {
        if (menuItemWidths_.empty()) return;
        // Bands run left to right: the first spans from 0 to half a margin, the first width and a
        // margin, and each later band begins 1 past the previous end. With margin 10 and widths 40
        // and 60, the bands are 0 to 55 and 56 to 126, so a tap at x 70 selects page 1.
        double right = 0.5 * menuMargin_ + menuItemWidths_[0] + menuMargin_;
        if (!(x >= 0 && x <= right)) {
            for (std::size_t i = 1; i < menuItemWidths_.size() && i < controllerArray_.size(); ++i) {
                const double left = right + 1;
                right = left + menuItemWidths_[i] + menuMargin_;
                if (left <= x && x <= right) {
                    index = static_cast<std::int64_t>(i);
                    break;
                }
            }
        }
    } else {
        const double step = menuItemWidth_ + menuMargin_;
        if (!(step > 0)) return;
        // Strips the starting margin and half a margin, then counts whole steps: width 100, margin
        // 15 and a tap at 130 give (130 - 7.5) / 115 = 1.06, so page 1.
        const double raw = ((x - startingMenuMargin_) - 0.5 * menuMargin_) / step;
        if (raw < 0) return;
        index = static_cast<std::int64_t>(std::trunc(raw));
    }
    if (!isPage(index)) return;

    // A tap on the current title only scrolls back onto its page and loads nothing.
    if (index != currentPageIndex_) beginMoveTo(index);
    animateToPage(index);

    // A new tap replaces any pending timer, so the move ends once, one animation duration after
    // the last tap. The duration is in milliseconds: 500 waits 0.5 s.
    if (tapTimer_) tapTimer_->invalidate();
    std::weak_ptr<Fanrull> weak = std::static_pointer_cast<Fanrull>(shared_from_this());
    tapTimer_ = std::make_shared<platform::Timer>(
        static_cast<double>(scrollAnimationDurationOnMenuItemTap_) * 0.001, false,
        [weak](platform::Timer&) {
            // The timer holds the menu weakly, so a pending tap never keeps a released menu alive.
            if (auto menu = weak.lock()) menu->scrollViewDidEndTapScrollingAnimation();
        },
        std::weak_ptr<void>(weak));
    tapTimer_->schedule(platform::RunLoop::main());
}

// Loads every page strictly between the old and new index so the animation passes over real
// content, then loads the target. Moving from 1 to 4 loads and records 2 and 3, adds 4 unrecorded
// and records 1, so the move's end unloads 1, 2 and 3 and keeps 4.
void Fanrull::beginMoveTo(std::int64_t index) {
    startingPageForScroll_ = index;
    lastPageIndex_ = currentPageIndex_;
    currentPageIndex_ = index;
    didTapMenuItemToScroll_ = true;
    const auto lo = std::min(lastPageIndex_, index);
    const auto hi = std::max(lastPageIndex_, index);
    for (auto k = lo + 1; k < hi; ++k) {
        if (!isRecorded(k)) {
            addPageAtIndex(k);
            record(k);
        }
    }
    addPageAtIndex(index);
    record(lastPageIndex_);
}

void Fanrull::animateToPage(std::int64_t index) {
    // The tap duration is stored in milliseconds and the animation takes seconds.
    const double duration = static_cast<double>(scrollAnimationDurationOnMenuItemTap_) / 1000.0;
    View::animate(duration, [&] {
        controllerScrollView_->setContentOffset(
            {static_cast<double>(index) * controllerScrollView_->frame().width(), controllerScrollView_->contentOffset().y},
            false);
    });
}

// Indices outside the page list are ignored. skipAnimation jumps straight to the page's offset;
// otherwise the same animated move as a tap runs.
void Fanrull::moveToPage(std::int64_t index, bool skipAnimation) {
    MAIN_THREAD_ONLY();
    if (!isPage(index)) return;
    if (index != currentPageIndex_) beginMoveTo(index);
    if (skipAnimation) {
        controllerScrollView_->setContentOffset(
            {static_cast<double>(index) * controllerScrollView_->frame().width(), controllerScrollView_->contentOffset().y},
            false);
    } else {
        animateToPage(index);
    }
}

// The delegate hears willMoveToPage before the page is made a child, sized and added.
void Fanrull::addPageAtIndex(std::int64_t index) {
    MAIN_THREAD_ONLY();
    if (!isPage(index)) return;
    const auto page = controllerArray_[static_cast<std::size_t>(index)];
    if (auto listener = delegate(); listener && listener->implementsWillMoveToPage()) {
        listener->willMoveToPage(page, index);
    }
    // Adding the child tells it that it will move here.
    addChild(page);
    const double width = viewWidth();
    // Each page takes its own view-width slot, below the bar and as tall as the space left. With
    // width 375, height 667 and a bar of 34, page 2 gets (750, 34, 375, 633).
    page->view()->setFrame({width * static_cast<double>(index), menuHeight_, width, viewHeight() - menuHeight_});
    controllerScrollView_->addSubview(page->view());
    page->didMove(this);
}

void Fanrull::removePageAtIndex(std::int64_t index) {
    MAIN_THREAD_ONLY();
    if (!isPage(index)) return;
    const auto page = controllerArray_[static_cast<std::size_t>(index)];
    // A page that has moved on to another page menu is that menu's now.
    if (page->parent().get() != this) return;
    page->willMove(nullptr);
    // viewIfLoaded leaves an unloaded page's view unloaded instead of creating it only to remove
    // it.
    if (auto pageView = page->viewIfLoaded()) pageView->removeFromSuperview();
    page->removeFromParent();
}

// ----- Layout

void Fanrull::viewDidLayoutSubviews() {
    MAIN_THREAD_ONLY();
    // The whole pass is skipped unless the device reports portrait.
    if (platform::Device::orientation() != platform::DeviceOrientation::Portrait) return;

    const auto n = pageCount();
    const double width = viewWidth();
    const double height = viewHeight();
    // The content height leaves out the bar, because pages sit below it.
    controllerScrollView_->setContentSize({width * static_cast<double>(n), height - menuHeight_});

    const bool wasPortrait = currentOrientationIsPortrait_;
    // The stored orientation follows the status bar; scrollViewDidScroll ignores events while the
    // two disagree.
    currentOrientationIsPortrait_ =
        application_.statusBarOrientation() == platform::InterfaceOrientation::Portrait;

    // Only a return to portrait from another orientation rebuilds the bar for the new width, moves
    // the pages and marks the next scroll event for scrollViewDidScroll.
    if (!wasPortrait) {
        didLayoutSubviewsAfterRotation_ = true;
        const double current = static_cast<double>(currentPageIndex_);
        // Clamped at 0 so a negative current index cannot be used as a position in the item lists.
        const auto page = static_cast<std::size_t>(std::max<std::int64_t>(currentPageIndex_, 0));
        if (useMenuLikeSegmentedControl_) {
            menuScrollView_->setContentSize({width, menuHeight_});
            const double segment = n > 0 ? width / static_cast<double>(n) : 0;
            Rect indicator = selectionIndicatorView_->frame();
            selectionIndicatorView_->setFrame({current * segment, indicator.minY(), segment, indicator.height()});
            for (std::size_t i = 0; i < menuItems_.size(); ++i) {
                auto& item = *menuItems_[i];
                item.setFrame({static_cast<double>(i) * segment, 0, segment, menuHeight_});
                if (item.titleLabel) {
                    item.titleLabel->sizeToFit();
                    item.titleLabel->setFrame({0, 0, segment, menuHeight_});
                }
                if (item.menuItemSeparator) {
                    Rect separator = item.menuItemSeparator->frame();
                    // Centres the separator on the segment's right edge, half its width to each
                    // side.
                    separator.origin.x = item.frame().width() - 0.5 * menuItemSeparatorWidth_;
                    item.menuItemSeparator->setFrame(separator);
                }
            }
        } else if (menuItemWidthBasedOnTitleTextWidth_ && centerMenuItems_) {
            centerTitleWidthMenuItems();
            if (page < menuItems_.size() && page < menuItemWidths_.size() && currentPageIndex_ >= 0) {
                selectionIndicatorView_->setFrame({menuItems_[page]->frame().minX(), menuHeight_ - selectionIndicatorHeight_,
                                                  menuItemWidths_[page], selectionIndicatorHeight_});
            }
        } else if (centerMenuItems_) {
            // The same centring as in addTitles, computed for the new width: the leftover space is
            // split in half and one margin is taken off.
            startingMenuMargin_ = std::max(
                0.0, (width - (static_cast<double>(n) * menuItemWidth_ + static_cast<double>(n - 1) * menuMargin_)) * 0.5 -
                         menuMargin_);
            Rect indicator = selectionIndicatorView_->frame();
            indicator.origin.x = menuItemWidth_ * current + menuMargin_ * (current + 1) + startingMenuMargin_;
            selectionIndicatorView_->setFrame(indicator);
            for (std::size_t i = 0; i < menuItems_.size(); ++i) {
                const double position = static_cast<double>(i);
                const double x = i == 0 ? startingMenuMargin_ + menuMargin_
                                        : startingMenuMargin_ + position * menuItemWidth_ + (position + 1) * menuMargin_;
                menuItems_[i]->setFrame({x, 0, menuItemWidth_, menuHeight_});
            }
        }

        // Every view in the paged area is placed in the current page's slot before the offset is
        // moved there.
        const auto pages = controllerScrollView_->subviews();
        for (const auto& pageView : pages) {
            pageView->setFrame(
                {width * current, menuHeight_, controllerScrollView_->frame().width(), height - menuHeight_});
        }
        controllerScrollView_->setContentOffset(
            {current * controllerScrollView_->frame().width(), controllerScrollView_->contentOffset().y}, false);
        // Brings the bar's offset in line with the restored page offset.
        followWithMenuBar();
    }

    // Applies any pending constraint changes at once, so frames are final before the next scroll
    // event.
    if (view()->needsLayout()) view()->layoutIfNeeded();
}

}  // namespace vemora
