/*
 * Builds the sponsor strip at the bottom of the page content: a caption over a collection of
 * logos, inside a wrapper that stays hidden and zero-high until a list arrives. addSponsors
 * records the address and fetches the list. Back on the main queue it either shows the list, with
 * the caption from the first sponsor and heights derived from the count, or hides the strip.
 * Either way the page's shown callback then runs. build must precede connect, which makes the
 * strip the collection's data source and delegate. Cells report taps here, and the address opens
 * over the weakly held presenter.
 */
#include "nowplaying/NowPlayingSponsors.h"

#include <cmath>
#include <utility>

#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewMaking.h"
#include "ui/UIHelper.h"
#include "platform/ui/Application.h"
#include "platform/net/URLSession.h"
#include "feeds/ChannelManager.h"

namespace vemora {

using namespace platform;
using namespace now_playing;

namespace {

constexpr double kSponsorTextHeight = 30;

}  // namespace

// width is the page width; the strip and its collection take kSponsorStripWidthShare of it until
// setupSponsorsCollectionView recomputes it from the root.
void NowPlayingSponsors::build(const std::shared_ptr<View>& root, const std::shared_ptr<View>& content, double width,
                               std::weak_ptr<ViewController> presenter, std::function<void()> shown) {
    root_ = root;
    presenter_ = std::move(presenter);
    shown_ = std::move(shown);

    sponsorWrapperView_ = addView(*content, "sponsorWrapperView");
    // Hidden, with a zero height constant, so the strip takes no room in the content until
    // showSponsors.
    sponsorWrapperView_->setHidden(true);
    LayoutConstraint::activate({
        sponsorWrapperView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        sponsorWrapperView_->centerXAnchor().constraintEqualTo(content->centerXAnchor()),
    });
    sponsorWrapperWidth_ =
        activated(sponsorWrapperView_->widthAnchor().constraintEqualToConstant(width * kSponsorStripWidthShare));
    sponsorWrapperHeight_ = activated(sponsorWrapperView_->heightAnchor().constraintEqualToConstant(0));

    sponsorTextLabel_ = makeLabel(pageLabel(Font::system(13), kSecondaryTextHex));
    sponsorTextLabel_->setAccessibilityIdentifier("sponsorTextLabel");
    sponsorTextLabel_->setFrame({0, 0, width * kSponsorStripWidthShare, kSponsorTextHeight});
    sponsorWrapperView_->addSubview(sponsorTextLabel_);
    sponsorTextLabel_->topAnchor().constraintEqualTo(sponsorWrapperView_->topAnchor())->setActive(true);
    sponsorTextLabel_->heightAnchor().constraintEqualToConstant(kSponsorTextHeight)->setActive(true);
    pinSides(sponsorTextLabel_, sponsorWrapperView_, 0);

    // The frame starts below the caption with no height; the width and height constraints below
    // take over at layout.
    sponsorCollectionView_ =
        std::make_shared<CollectionView>(Rect{0, kSponsorTextHeight, width * kSponsorStripWidthShare, 0});
    sponsorCollectionView_->setAccessibilityIdentifier("sponsorCollectionView");
    sponsorCollectionView_->registerCell(SponsorCell::kReuseIdentifier, [] { return std::make_shared<SponsorCell>(); });
    sponsorWrapperView_->addSubview(sponsorCollectionView_);
    LayoutConstraint::activate({
        sponsorCollectionView_->topAnchor().constraintEqualTo(sponsorTextLabel_->bottomAnchor()),
        sponsorCollectionView_->centerXAnchor().constraintEqualTo(sponsorWrapperView_->centerXAnchor()),
    });
    sponsorCollectionViewWidth_ = activated(
        sponsorCollectionView_->widthAnchor().constraintEqualToConstant(width * kSponsorStripWidthShare));
    sponsorCollectionViewHeight_ = activated(sponsorCollectionView_->heightAnchor().constraintEqualToConstant(0));

    const std::pair<const char*, std::shared_ptr<LayoutConstraint>> constraints[] = {
        {"sponsorWrapperWidth", sponsorWrapperWidth_},
        {"sponsorWrapperHeight", sponsorWrapperHeight_},
        {"sponsorCollectionViewWidth", sponsorCollectionViewWidth_},
        {"sponsorCollectionViewHeight", sponsorCollectionViewHeight_},
    };
    // Names each of the four size constraints as listed in the table.
    for (const auto& [name, constraint] : constraints) constraint->setIdentifier(name);
}

void NowPlayingSponsors::connect() {
    // shared_from_this needs the strip to be already owned by a shared_ptr, so this runs after
    // construction and build.
    auto strip = shared_from_this();
    sponsorCollectionView_->setDataSource(strip);
    sponsorCollectionView_->setCollectionDelegate(strip);
}

void NowPlayingSponsors::layoutNow() {
    if (auto root = root_.lock()) root->layoutIfNeeded();
}

void NowPlayingSponsors::setupSponsorsCollectionView() {
    sponsorCollectionViewHeight_->setConstant(0);
    sponsorWrapperHeight_->setConstant(0);
    sponsorCollectionView_->setNeedsLayout();
    sponsorWrapperView_->setNeedsLayout();

    // Rows by the estimate of one logo per 45 points; a strip not yet laid out (no width) counts as one row.
    const double stripWidth = sponsorCollectionView_->frame().width();
    // The width is the frame from the last layout pass, not the width set below. For example, 10
    // sponsors at a 45-point estimate on a 300-point strip give trunc(1.5 + 1) = 2 rows; no
    // sponsors give 1 row.
    const double rows =
        stripWidth > 0 ? std::trunc(static_cast<double>(sponsors_.size()) * kSponsorRowEstimateWidth / stripWidth + 1) : 1;
    const auto root = root_.lock();
    const double width = pageWidth(root.get());
    sponsorWrapperWidth_->setConstant(width * kSponsorStripWidthShare);

    // One cell height plus one spacing per row after the first; for 1 row this is just
    // kSponsorCellHeight.
    const double collectionHeight = kSponsorSpacing * rows - kSponsorSpacing + kSponsorCellHeight;
    // The caption's frame height comes from its last layout; build gives it a frame
    // kSponsorTextHeight high.
    sponsorWrapperHeight_->setConstant(collectionHeight + sponsorTextLabel_->frame().height());
    sponsorWrapperView_->setNeedsLayout();

    // A new layout on every call replaces the previous one.
    auto layout = std::make_shared<CenteredFlowLayout>();
    layout->minimumInteritemSpacing = kSponsorSpacing;
    layout->minimumLineSpacing = kSponsorSpacing;
    layout->itemSize = {kSponsorCellWidth, kSponsorCellHeight};

    sponsorCollectionViewWidth_->setConstant(width * kSponsorStripWidthShare);
    sponsorCollectionViewHeight_->setConstant(collectionHeight);
    sponsorCollectionView_->setCollectionViewLayout(layout);
    sponsorCollectionView_->reloadData();
    sponsorCollectionView_->setNeedsLayout();
}

void NowPlayingSponsors::hideSponsors() {
    // sponsorUrl_ is kept, so bringsOtherSponsors still rejects the same address after hiding.
    sponsors_.clear();
    sponsorWrapperView_->setHidden(true);
    sponsorWrapperHeight_->setConstant(0);
    layoutNow();
}

void NowPlayingSponsors::queueShown() {
    std::weak_ptr<NowPlayingSponsors> weak = shared_from_this();
    // Queued rather than called, and held weakly, so a strip released before the block runs calls
    // nothing.
    DispatchQueue::main().async([weak] {
        if (auto strip = weak.lock(); strip && strip->shown_) strip->shown_();
    });
}

void NowPlayingSponsors::clearSponsors() {
    // Forgetting the address makes any nonempty address count as other sponsors again.
    sponsorUrl_.reset();
    hideSponsors();
}

void NowPlayingSponsors::showWithoutSponsors() {
    clearSponsors();
    queueShown();
}

bool NowPlayingSponsors::bringsOtherSponsors(const std::optional<std::string>& url) const {
    // False for no address or an empty one. With no recorded address, any nonempty one is true.
    return url && !url->empty() && url != sponsorUrl_;
}

void NowPlayingSponsors::addSponsors(const std::string& url) {
    // The element's address stays the one shown whatever its feed gives: a copy of the element that names it
    // again does not fetch it again.
    sponsorUrl_ = url;
    // The fetcher never answers for text that forms no URL, which would leave the content invisible.
    if (!URL::make(url)) {
        hideSponsors();
        queueShown();
        return;
    }
    std::weak_ptr<NowPlayingSponsors> weak = shared_from_this();
    Sponsor::fetch(url, [weak](std::optional<std::vector<Sponsor>> list) {
        // The fetch may answer on another thread, so the list is moved onto the main queue before
        // any view changes.
        DispatchQueue::main().async([weak, list = std::move(list)] {
            auto strip = weak.lock();
            if (!strip) return;
            // No list, or an empty one (no first sponsor to caption the strip): shown without sponsors.
            if (list && !list->empty()) {
                strip->showSponsors(*list);
            } else {
                strip->hideSponsors();
                strip->queueShown();
            }
        });
    });
}

void NowPlayingSponsors::showSponsors(std::vector<Sponsor> list) {
    // The caller passes only nonempty lists, so front() is valid; a first sponsor without text
    // leaves the caption empty.
    sponsorTextLabel_->setText(list.front().text.value_or(""));
    sponsors_ = std::move(list);
    sponsorWrapperView_->setHidden(false);
    sponsorCollectionView_->reloadData();
    // The row count and heights follow the new list's size.
    setupSponsorsCollectionView();
    if (shown_) shown_();
}

bool NowPlayingSponsors::isLogoTouch(const std::shared_ptr<View>& view) const {
    // A null view is never a logo touch; the collection itself or anything inside it is.
    return view && (view == sponsorCollectionView_ || view->isDescendantOf(*sponsorCollectionView_));
}

std::size_t NowPlayingSponsors::numberOfItems(CollectionView&, std::size_t) { return sponsors_.size(); }

std::shared_ptr<CollectionViewCell> NowPlayingSponsors::cellForItem(CollectionView& collectionView, IndexPath indexPath) {
    auto cell = collectionView.dequeueReusableCell(SponsorCell::kReuseIdentifier, indexPath);
    auto sponsorCell = std::dynamic_pointer_cast<SponsorCell>(cell);
    // A dequeued cell of another type, or an index past the list, yields a blank cell rather than
    // reading out of range.
    if (!sponsorCell || indexPath.item >= sponsors_.size()) return std::make_shared<CollectionViewCell>();
    sponsorCell->configureCell(sponsors_[indexPath.item],
                               screenImageLoader(services_));
    // Makes the cell's taps reach SponsorCellTapped.
    sponsorCell->delegate = shared_from_this();
    return sponsorCell;
}

void NowPlayingSponsors::SponsorCellTapped(SponsorCell&, const std::string& url) {
    // Nothing opens once the presenter has been released.
    if (auto presenter = presenter_.lock()) UIHelper::openUrl(url, presenter, services_);
}

}  // namespace vemora
