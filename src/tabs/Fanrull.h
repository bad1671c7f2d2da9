#pragma once
// The page menu: pages (child view controllers) side by side in a horizontally paged scroll view, under a
// scrolling bar of tab titles with an underline below the title of the page on screen. Pages are paged by
// swipe, by a tap on a title and by moveToPage; only the pages about to be seen are loaded as children, and
// the delegate hears when a page is about to be added and when a swipe or a title tap has ended.
//
// Everything runs on the main thread. Page indices outside the page list are ignored everywhere, also when a
// user empties the list of a page menu while its title-tap timer or a deceleration still runs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "tabs/MenuItemView.h"

namespace vemora {

class Fanrull;

// The page menu's settings; each alternative carries the value of the page menu field of the same name.
namespace fanrull_option {
struct selectionIndicatorHeight { double value; };
struct menuItemSeparatorWidth { double value; };
struct scrollMenuBackgroundColor { platform::Color value; };
struct viewBackgroundColor { platform::Color value; };
struct bottomMenuHairlineColor { platform::Color value; };
struct selectionIndicatorColor { platform::Color value; };
struct menuItemSeparatorColor { platform::Color value; };
struct menuMargin { double value; };
struct menuHeight { double value; };
struct selectedMenuItemLabelColor { platform::Color value; };
struct unselectedMenuItemLabelColor { platform::Color value; };
struct useMenuLikeSegmentedControl { bool value; };
struct menuItemSeparatorRoundEdges { bool value; };
struct menuItemSeparatorPercentageHeight { double value; };
struct menuItemWidth { double value; };
struct enableHorizontalBounce { bool value; };
struct addBottomMenuHairline { bool value; };
struct menuItemWidthBasedOnTitleTextWidth { bool value; };
// Milliseconds.
struct scrollAnimationDurationOnMenuItemTap { std::int64_t value; };
struct centerMenuItems { bool value; };
struct hideTopMenuBar { bool value; };
struct menuItemHasWiderUnderline { bool value; };
struct unselectedMenuItemFont { platform::Font value; };
struct selectedMenuItemFont { platform::Font value; };
}  // namespace fanrull_option

using FanrullOption = std::variant<
    fanrull_option::selectionIndicatorHeight, fanrull_option::menuItemSeparatorWidth,
    fanrull_option::scrollMenuBackgroundColor, fanrull_option::viewBackgroundColor,
    fanrull_option::bottomMenuHairlineColor, fanrull_option::selectionIndicatorColor,
    fanrull_option::menuItemSeparatorColor, fanrull_option::menuMargin, fanrull_option::menuHeight,
    fanrull_option::selectedMenuItemLabelColor, fanrull_option::unselectedMenuItemLabelColor,
    fanrull_option::useMenuLikeSegmentedControl, fanrull_option::menuItemSeparatorRoundEdges,
    fanrull_option::menuItemSeparatorPercentageHeight, fanrull_option::menuItemWidth,
    fanrull_option::enableHorizontalBounce, fanrull_option::addBottomMenuHairline,
    fanrull_option::menuItemWidthBasedOnTitleTextWidth, fanrull_option::scrollAnimationDurationOnMenuItemTap,
    fanrull_option::centerMenuItems, fanrull_option::hideTopMenuBar, fanrull_option::menuItemHasWiderUnderline,
    fanrull_option::unselectedMenuItemFont, fanrull_option::selectedMenuItemFont>;

// Told of page moves. Both operations are optional: an adopter answers true from implements… for those it
// implements, and only those are sent.
class FanrullDelegate {
public:
    virtual ~FanrullDelegate() = default;
    virtual bool implementsWillMoveToPage() const { return false; }
    virtual bool implementsDidMoveToPage() const { return false; }
    // A page's controller is about to be added as a child.
    virtual void willMoveToPage(const std::shared_ptr<platform::ViewController>& /*controller*/, std::int64_t /*index*/) {}
    // A swipe or a title tap has ended on this page.
    virtual void didMoveToPage(const std::shared_ptr<platform::ViewController>& /*controller*/, std::int64_t /*index*/) {}
};

class Fanrull : public platform::ViewController,
                public platform::ScrollViewDelegate,
                public platform::GestureRecognizerDelegate {
public:
    enum class FanrullScrollDirection { left, right, other };

    // Initial values, no pages, no interface; the status bar's orientation is read from `application`.
    explicit Fanrull(platform::Application& application);
    ~Fanrull() override;

    // The pages, the frame of the page menu's view and the options applied in list order; the interface is
    // built. Without a list every option keeps its initial value.
    static std::shared_ptr<Fanrull> make(platform::Application& application,
                                         std::vector<std::shared_ptr<platform::ViewController>> viewControllers,
                                         platform::Rect frame,
                                         const std::optional<std::vector<FanrullOption>>& menuOptions);
    // The pages and the frame, with initial values; the dictionary is not read. No interface is built until
    // setUpUserInterface and configureUserInterface are called.
    static std::shared_ptr<Fanrull> make(platform::Application& application,
                                         std::vector<std::shared_ptr<platform::ViewController>> viewControllers,
                                         platform::Rect frame, const std::optional<platform::Dictionary>& options);

    // ----- What the page menu shows and where it stands

    // The title bar and the paged scroll view holding the pages.
    const std::shared_ptr<platform::ScrollView>& menuScrollView() const { return menuScrollView_; }
    const std::shared_ptr<platform::ScrollView>& controllerScrollView() const { return controllerScrollView_; }
    // The pages, in order.
    const std::vector<std::shared_ptr<platform::ViewController>>& controllerArray() const { return controllerArray_; }
    // Takes the pages away (a page menu being replaced); the titles stay, movements still running end quietly.
    void removeAllPages() { controllerArray_.clear(); }
    // The titles, one per page, and the underline.
    const std::vector<std::shared_ptr<MenuItemView>>& menuItems() const { return menuItems_; }
    const std::vector<double>& menuItemWidths() const { return menuItemWidths_; }
    const std::shared_ptr<platform::View>& selectionIndicatorView() const { return selectionIndicatorView_; }
    // The page on screen and the one before it.
    std::int64_t currentPageIndex() const { return currentPageIndex_; }
    std::int64_t lastPageIndex() const { return lastPageIndex_; }
    // The title tap's timer (null before the first tap).
    const std::shared_ptr<platform::Timer>& tapTimer() const { return tapTimer_; }

    // The options in force (see fanrull_option).
    double menuHeight() const { return menuHeight_; }
    double menuMargin() const { return menuMargin_; }
    double menuItemWidth() const { return menuItemWidth_; }
    double selectionIndicatorHeight() const { return selectionIndicatorHeight_; }
    platform::Color selectionIndicatorColor() const { return selectionIndicatorColor_; }
    platform::Color selectedMenuItemLabelColor() const { return selectedMenuItemLabelColor_; }
    platform::Color unselectedMenuItemLabelColor() const { return unselectedMenuItemLabelColor_; }
    platform::Font unselectedMenuItemFont() const { return unselectedMenuItemFont_; }
    platform::Font selectedMenuItemFont() const { return selectedMenuItemFont_; }
    bool addBottomMenuHairline() const { return addBottomMenuHairline_; }
    bool menuItemWidthBasedOnTitleTextWidth() const { return menuItemWidthBasedOnTitleTextWidth_; }
    bool menuItemHasWiderUnderline() const { return menuItemHasWiderUnderline_; }
    bool centerMenuItems() const { return centerMenuItems_; }
    bool hideTopMenuBar() const { return hideTopMenuBar_; }
    bool enableHorizontalBounce() const { return enableHorizontalBounce_; }
    // Milliseconds.
    std::int64_t scrollAnimationDurationOnMenuItemTap() const { return scrollAnimationDurationOnMenuItemTap_; }

    // The layout's and the movements' bookkeeping.
    double totalMenuItemWidthIfDifferentWidths() const { return totalMenuItemWidthIfDifferentWidths_; }
    double startingMenuMargin() const { return startingMenuMargin_; }
    bool currentOrientationIsPortrait() const { return currentOrientationIsPortrait_; }
    bool didLayoutSubviewsAfterRotation() const { return didLayoutSubviewsAfterRotation_; }
    bool didScrollAlready() const { return didScrollAlready_; }
    std::int64_t startingPageForScroll() const { return startingPageForScroll_; }
    bool didTapMenuItemToScroll() const { return didTapMenuItemToScroll_; }
    // The pages a movement added, to be unloaded when it ends: page index to page index.
    const std::map<std::int64_t, std::int64_t>& pagesAddedDictionary() const { return pagesAddedDictionary_; }

    // Tests only: the bookkeeping put in a given state.
    void setPageIndicesForTesting(std::int64_t last, std::int64_t current) {
        lastPageIndex_ = last;
        currentPageIndex_ = current;
    }
    void setStartingMenuMarginForTesting(double margin) { startingMenuMargin_ = margin; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<FanrullDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<FanrullDelegate> delegate() const { return delegate_.lock(); }

    // ----- Operations

    bool shouldAutomaticallyForwardAppearanceMethods() const override { return true; }
    bool shouldAutomaticallyForwardRotationMethods() const override { return true; }
    // Switches swiping between pages on or off; the title bar and title taps are unaffected.
    void enableScroll(bool enabled);
    void setUpUserInterface();
    void configureUserInterface();

    void centerTitleWidthMenuItems();
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    // A swipe ends when the pages come to rest: at the end of the deceleration, or, for a drag released where
    // they rest already, at the end of the drag. The delegate hears didMoveToPage either way.
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    // The end of a title tap's movement (the tap timer).
    void scrollViewDidEndTapScrollingAnimation();
    void moveSelectionIndicator(std::int64_t pageIndex);
    // Where the underline of page `pageIndex` lies (a page of the list); `frame` gives what a mode keeps.
    platform::Rect selectionIndicatorFrame(std::int64_t pageIndex, platform::Rect frame);
    void addPageAtIndex(std::int64_t index);
    void removePageAtIndex(std::int64_t index);
    void viewDidLayoutSubviews() override;
    void moveToPage(std::int64_t index, bool skipAnimation);
    // The title bar's tap recogniser's action.
    void handleMenuItemTap(platform::GestureRecognizer& recognizer);

    static constexpr platform::Color kLightGray{2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1};
    // Seconds the underline takes to move.
    static constexpr double kIndicatorAnimationDuration = 0.15;

private:
    struct ApplyOption;

    platform::Application& application_;

    const std::shared_ptr<platform::ScrollView> menuScrollView_;
    const std::shared_ptr<platform::ScrollView> controllerScrollView_;
    std::vector<std::shared_ptr<platform::ViewController>> controllerArray_;
    std::vector<std::shared_ptr<MenuItemView>> menuItems_;
    std::vector<double> menuItemWidths_;

    double menuHeight_ = 34.0;
    double menuMargin_ = 15.0;
    double menuItemWidth_ = 111.0;
    double selectionIndicatorHeight_ = 3.0;
    double totalMenuItemWidthIfDifferentWidths_ = 0;
    // Milliseconds.
    std::int64_t scrollAnimationDurationOnMenuItemTap_ = 500;
    double startingMenuMargin_ = 0;

    std::shared_ptr<platform::View> selectionIndicatorView_ = std::make_shared<platform::View>();

    std::int64_t currentPageIndex_ = 0;
    std::int64_t lastPageIndex_ = 0;

    platform::Color selectionIndicatorColor_ = platform::Color::white();
    platform::Color selectedMenuItemLabelColor_ = platform::Color::white();
    platform::Color unselectedMenuItemLabelColor_ = kLightGray;
    platform::Color scrollMenuBackgroundColor_ = platform::Color::black();
    platform::Color viewBackgroundColor_ = platform::Color::white();
    platform::Color bottomMenuHairlineColor_ = platform::Color::white();
    platform::Color menuItemSeparatorColor_ = kLightGray;

    platform::Font unselectedMenuItemFont_ = platform::Font::system(15);
    platform::Font selectedMenuItemFont_ = platform::Font::system(15);

    double menuItemSeparatorPercentageHeight_ = 0.2;
    double menuItemSeparatorWidth_ = 0.5;
    bool menuItemSeparatorRoundEdges_ = false;
    bool addBottomMenuHairline_ = true;
    bool menuItemWidthBasedOnTitleTextWidth_ = false;
    bool menuItemHasWiderUnderline_ = false;
    bool useMenuLikeSegmentedControl_ = false;
    bool centerMenuItems_ = false;
    bool enableHorizontalBounce_ = true;
    bool hideTopMenuBar_ = false;

    bool currentOrientationIsPortrait_ = true;
    // Kept for users of the page menu; nothing here reads it.
    [[maybe_unused]] std::int64_t pageIndexForOrientationChange_ = 0;
    bool didLayoutSubviewsAfterRotation_ = false;
    bool didScrollAlready_ = false;
    double lastControllerScrollViewContentOffset_ = 0;
    FanrullScrollDirection lastScrollDirection_ = FanrullScrollDirection::other;
    std::int64_t startingPageForScroll_ = 0;
    bool didTapMenuItemToScroll_ = false;
    // The pages a movement added, to be unloaded when it ends: page index to page index.
    std::map<std::int64_t, std::int64_t> pagesAddedDictionary_;

    std::shared_ptr<platform::Timer> tapTimer_;

    std::int64_t pageCount() const { return static_cast<std::int64_t>(controllerArray_.size()); }
    bool isPage(std::int64_t index) const { return index >= 0 && index < pageCount(); }
    bool isRecorded(std::int64_t index) const;
    // The end of a swipe of `scrollView`: the delegate told, the pages it loaded unloaded but the current one.
    void swipeEnded(platform::ScrollView& scrollView);
    void record(std::int64_t index) { pagesAddedDictionary_[index] = index; }
    double viewWidth();
    double viewHeight();
    // The title shown for page i, and its width measured with the unselected font.
    std::string titleOfPage(std::size_t index) const;
    double measuredTitleWidth(const std::string& title) const;
    // The bookkeeping of a move to another page by title tap or by moveToPage.
    void beginMoveTo(std::int64_t index);
    // The controller scroll view's offset to page `index`, over the tap duration.
    void animateToPage(std::int64_t index);
    void followWithMenuBar();
    // The parts of configureUserInterface, in its order.
    void connectScrollViews();
    void sizeScrollViews(double width);
    void addTitles(double width, double segmentWidth);
    void addSelectionIndicator(double segmentWidth);
    void sendDidMoveToPage();
    void unloadRecordedPagesButCurrent();

    std::weak_ptr<FanrullDelegate> delegate_;
};

}  // namespace vemora
