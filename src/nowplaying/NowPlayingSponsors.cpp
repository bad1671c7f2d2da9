#include "nowplaying/NowPlayingSponsors.h"

#include <cmath>
#include <utility>

#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Font.h"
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

void NowPlayingSponsors::build(const std::shared_ptr<View>& root, const std::shared_ptr<View>& content, double width,
                               std::weak_ptr<ViewController> presenter, std::function<void()> shown) {
    root_ = root;
    presenter_ = std::move(presenter);
    shown_ = std::move(shown);

    sponsorWrapperView = std::make_shared<View>();
    content->addSubview(sponsorWrapperView);
    LayoutConstraint::activate({
        sponsorWrapperView->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        sponsorWrapperView->centerXAnchor().constraintEqualTo(content->centerXAnchor()),
    });
    sponsorWrapperWidth =
        activated(sponsorWrapperView->widthAnchor().constraintEqualToConstant(width * kSponsorStripWidthShare));
    sponsorWrapperHeight = activated(sponsorWrapperView->heightAnchor().constraintEqualToConstant(0));

    sponsorTextLabel = makeLabel(Font::system(13), kSecondaryTextHex);
    sponsorTextLabel->setFrame({0, 0, width * kSponsorStripWidthShare, kSponsorTextHeight});
    sponsorWrapperView->addSubview(sponsorTextLabel);
    sponsorTextLabel->topAnchor().constraintEqualTo(sponsorWrapperView->topAnchor())->setActive(true);
    sponsorTextLabel->heightAnchor().constraintEqualToConstant(kSponsorTextHeight)->setActive(true);
    pinSides(sponsorTextLabel, sponsorWrapperView, 0);

    sponsorCollectionView =
        std::make_shared<CollectionView>(Rect{0, kSponsorTextHeight, width * kSponsorStripWidthShare, 0});
    sponsorCollectionView->registerCell(SponsorCell::kReuseIdentifier, [] { return std::make_shared<SponsorCell>(); });
    sponsorWrapperView->addSubview(sponsorCollectionView);
    LayoutConstraint::activate({
        sponsorCollectionView->topAnchor().constraintEqualTo(sponsorTextLabel->bottomAnchor()),
        sponsorCollectionView->centerXAnchor().constraintEqualTo(sponsorWrapperView->centerXAnchor()),
    });
    sponsorCollectionViewWidth = activated(
        sponsorCollectionView->widthAnchor().constraintEqualToConstant(width * kSponsorStripWidthShare));
    sponsorCollectionViewHeight = activated(sponsorCollectionView->heightAnchor().constraintEqualToConstant(0));
}

void NowPlayingSponsors::connect() {
    auto strip = shared_from_this();
    sponsorCollectionView->setDataSource(strip);
    sponsorCollectionView->setCollectionDelegate(strip);
}

void NowPlayingSponsors::layoutNow() {
    if (auto root = root_.lock()) root->layoutIfNeeded();
}

void NowPlayingSponsors::setupSponsorsCollectionView() {
    sponsorCollectionViewHeight->setConstant(0);
    sponsorWrapperHeight->setConstant(0);
    sponsorCollectionView->setNeedsLayout();
    sponsorWrapperView->setNeedsLayout();

    // Rows by the estimate of one logo per 45 points; a strip not yet laid out (no width) counts as one row.
    const double stripWidth = sponsorCollectionView->frame().width();
    const double rows =
        stripWidth > 0 ? std::trunc(static_cast<double>(sponsors.size()) * kSponsorRowEstimateWidth / stripWidth + 1) : 1;
    const double width = screenWidth();
    sponsorWrapperWidth->setConstant(width * kSponsorStripWidthShare);

    const double collectionHeight = kSponsorSpacing * rows - kSponsorSpacing + kSponsorCellHeight;
    sponsorWrapperHeight->setConstant(collectionHeight + sponsorTextLabel->frame().height());
    sponsorWrapperView->setNeedsLayout();

    auto layout = std::make_shared<CenteredFlowLayout>();
    layout->minimumInteritemSpacing = kSponsorSpacing;
    layout->minimumLineSpacing = kSponsorSpacing;
    layout->itemSize = {kSponsorCellWidth, kSponsorCellHeight};

    sponsorCollectionViewWidth->setConstant(width * kSponsorStripWidthShare);
    sponsorCollectionViewHeight->setConstant(collectionHeight);
    sponsorCollectionView->setCollectionViewLayout(layout);
    sponsorCollectionView->reloadData();
    sponsorCollectionView->setNeedsLayout();
}

void NowPlayingSponsors::clearSponsors() {
    sponsors.clear();
    sponsorWrapperView->setHidden(true);
    sponsorWrapperHeight->setConstant(0);
    layoutNow();
}

void NowPlayingSponsors::showWithoutSponsors() {
    clearSponsors();
    std::weak_ptr<NowPlayingSponsors> weak = shared_from_this();
    DispatchQueue::main().async([weak] {
        if (auto strip = weak.lock(); strip && strip->shown_) strip->shown_();
    });
}

void NowPlayingSponsors::addSponsors(const std::string& url) {
    // The fetcher never answers for text that forms no URL, which would leave the content invisible.
    if (!URL::make(url)) {
        showWithoutSponsors();
        return;
    }
    std::weak_ptr<NowPlayingSponsors> weak = shared_from_this();
    Sponsor::fetch(url, [weak](std::optional<std::vector<Sponsor>> list) {
        DispatchQueue::main().async([weak, list = std::move(list)] {
            auto strip = weak.lock();
            if (!strip) return;
            // No list, or an empty one (no first sponsor to caption the strip): shown without sponsors.
            if (list && !list->empty()) {
                strip->showSponsors(*list);
            } else {
                strip->showWithoutSponsors();
            }
        });
    });
}

void NowPlayingSponsors::showSponsors(std::vector<Sponsor> list) {
    sponsorTextLabel->setText(list.front().text.value_or(""));
    sponsors = std::move(list);
    sponsorWrapperView->setHidden(false);
    sponsorCollectionView->reloadData();
    setupSponsorsCollectionView();
    if (shown_) shown_();
}

bool NowPlayingSponsors::isLogoTouch(const std::shared_ptr<View>& view) const {
    return view && (view == sponsorCollectionView || view->isDescendantOf(*sponsorCollectionView));
}

std::size_t NowPlayingSponsors::numberOfItems(CollectionView&, std::size_t) { return sponsors.size(); }

std::shared_ptr<CollectionViewCell> NowPlayingSponsors::cellForItem(CollectionView& collectionView, IndexPath indexPath) {
    auto cell = collectionView.dequeueReusableCell(SponsorCell::kReuseIdentifier, indexPath);
    auto sponsorCell = std::dynamic_pointer_cast<SponsorCell>(cell);
    if (!sponsorCell || indexPath.item >= sponsors.size()) return std::make_shared<CollectionViewCell>();
    sponsorCell->configureCell(sponsors[indexPath.item],
                               screenImageLoader(services_));
    sponsorCell->delegate = shared_from_this();
    return sponsorCell;
}

void NowPlayingSponsors::SponsorCellTapped(SponsorCell&, const std::string& url) {
    if (auto presenter = presenter_.lock()) UIHelper::openUrl(url, presenter, services_->application(), services_->channels());
}

}  // namespace vemora
