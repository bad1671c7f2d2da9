#pragma once
// The sponsors strip of the radio page: the sponsors' text over their logos, in centred rows of 35 x 17
// point cells, 0.8 of the screen wide. A tap on a logo opens that sponsor's link in the in-app browser,
// presented by the page.
//
// The strip tells the page when the content has its final size (shown): after a sponsor list arrives, or when
// the element is to show without sponsors. Sponsor completions arrive on the network queue and hop to the main
// queue; they do not keep the strip alive. Everything else runs on the main queue.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/Sponsor.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"
#include "ui/SponsorCell.h"

namespace vemora {

class NowPlayingSponsors : public platform::CollectionViewDataSource,
                           public platform::CollectionViewDelegate,
                           public SponsorCellTappedDelegate,
                           public std::enable_shared_from_this<NowPlayingSponsors> {
public:
    // Points: logo cell, spacing, width counted per logo when counting rows, the strip's share of the screen.
    static constexpr double kSponsorCellWidth = 35;
    static constexpr double kSponsorCellHeight = 17;
    static constexpr double kSponsorSpacing = 10;
    static constexpr double kSponsorRowEstimateWidth = 45;
    static constexpr double kSponsorStripWidthShare = 0.8;

    // `services` loads the logos and opens a sponsor's link.
    explicit NowPlayingSponsors(ScreenServicesRef services) : services_(std::move(services)) {}

    // The sponsors shown.
    const std::vector<Sponsor>& sponsors() const { return sponsors_; }

    // Lays the strip out at the bottom of `content`, for a page `width` points wide: its views named for the
    // automation ("sponsorWrapperView", "sponsorTextLabel", "sponsorCollectionView") and its constraints by
    // what they hold ("sponsorWrapperWidth", "sponsorWrapperHeight", "sponsorCollectionViewWidth",
    // "sponsorCollectionViewHeight"). The strip starts hidden. `root` is laid out after
    // changes, `presenter` presents a sponsor's link and `shown` runs when the content has its final size.
    void build(const std::shared_ptr<platform::View>& root, const std::shared_ptr<platform::View>& content,
               double width, std::weak_ptr<platform::ViewController> presenter, std::function<void()> shown);
    // Becomes the collection view's data source and delegate.
    void connect();

    void setupSponsorsCollectionView();
    void clearSponsors();
    // Fetches the sponsor feed at `url` and shows it; an address that forms no URL, a failed fetch or an empty
    // list shows the element without sponsors.
    void addSponsors(const std::string& url);
    // An empty, hidden strip, then (queued) the content's final size.
    void showWithoutSponsors();
    // Whether an element with the sponsor address `url` brings sponsors the strip was not asked for: a non-empty
    // address other than the one of the element shown (an element shown without one, or after a clear, has none).
    // Such an element is no mere copy of the one shown, even with the same lines and picture.
    bool bringsOtherSponsors(const std::optional<std::string>& url) const;
    // Whether a touch on `view` belongs to the logos.
    bool isLogoTouch(const std::shared_ptr<platform::View>& view) const;
    // Whether the strip shows, and the height it takes in the content.
    bool isShown() const { return !sponsorWrapperView_->isHidden(); }
    double height() const { return sponsorWrapperHeight_->constant(); }

    std::size_t numberOfItems(platform::CollectionView& collectionView, std::size_t section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& collectionView,
                                                              platform::IndexPath indexPath) override;
    void SponsorCellTapped(SponsorCell& cell, const std::string& url) override;

private:
    const ScreenServicesRef services_;
    // Shows a received sponsor list (main queue).
    void showSponsors(std::vector<Sponsor> list);
    // Empties and hides the strip, keeping the address asked for.
    void hideSponsors();
    // Queues the content's final size.
    void queueShown();
    void layoutNow();

    std::weak_ptr<platform::View> root_;
    std::weak_ptr<platform::ViewController> presenter_;
    std::function<void()> shown_;

    std::shared_ptr<platform::View> sponsorWrapperView_;
    std::shared_ptr<platform::CollectionView> sponsorCollectionView_;
    std::shared_ptr<platform::Label> sponsorTextLabel_;
    std::shared_ptr<platform::LayoutConstraint> sponsorWrapperHeight_;
    std::shared_ptr<platform::LayoutConstraint> sponsorWrapperWidth_;
    std::shared_ptr<platform::LayoutConstraint> sponsorCollectionViewWidth_;
    std::shared_ptr<platform::LayoutConstraint> sponsorCollectionViewHeight_;
    std::vector<Sponsor> sponsors_;
    // The sponsor address of the element shown (whatever its feed gave); missing for one without.
    std::optional<std::string> sponsorUrl_;
};

}  // namespace vemora
