/*
 * Builds a sponsor logo cell in which a wrapper view fills the content view and the logo fills the
 * wrapper, each pinned on all four edges. configureCell keeps the sponsor and blanks the logo. It
 * then fills the logo from the image cache at once or through an asynchronous load, and attaches
 * the cell's single tap recogniser. A tap later reads whichever sponsor was kept last and reports
 * its link to the delegate.
 */
#include "ui/SponsorCell.h"

#include "app/ProcessValues.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/LayoutConstraint.h"
#include "ui/ImageLoader.h"

namespace vemora {

using namespace platform;

SponsorCell::SponsorCell()
    : CollectionViewCell(kReuseIdentifier),
      sponsorLogoWrapperView(std::make_shared<View>()),
      sponsorLogo(std::make_shared<ImageView>()) {
    sponsorLogo->setContentMode(ContentMode::AspectFit);
    sponsorLogoWrapperView->addSubview(sponsorLogo);
    contentView()->addSubview(sponsorLogoWrapperView);
    // Each view is pinned to its own superview(), so the two addSubview calls above must come
    // before this loop.
    for (const auto& view : {sponsorLogoWrapperView, std::static_pointer_cast<View>(sponsorLogo)}) {
        LayoutConstraint::activate({
            view->topAnchor().constraintEqualTo(view->superview()->topAnchor()),
            view->bottomAnchor().constraintEqualTo(view->superview()->bottomAnchor()),
            view->leadingAnchor().constraintEqualTo(view->superview()->leadingAnchor()),
            view->trailingAnchor().constraintEqualTo(view->superview()->trailingAnchor()),
        });
    }
}

void SponsorCell::configureCell(const Sponsor& newSponsor, const ImageLoader& images) {
    sponsor = newSponsor;
    // The previous sponsor's logo is cleared first, so a reused cell does not show it while the
    // new one loads.
    sponsorLogo->setImage(nullptr);
    sponsorLogo->setContentMode(ContentMode::AspectFit);
    sponsorLogo->setNeedsDisplay();
    addImage(newSponsor.imageUrl, images);
    addGesture();
}

void SponsorCell::addImage(const std::string& imageUrl, const ImageLoader& images) {
    // A cache hit shows the logo synchronously and starts no load.
    if (auto cached = images.cache().object(imageUrl)) {
        sponsorLogo->setImage(cached);
        sponsorLogo->setNeedsDisplay();
        return;
    }
    // Held weakly so that a pending load does not keep the logo view alive.
    std::weak_ptr<ImageView> weakLogo = sponsorLogo;
    imageFromServerURL(images, sponsorLogo, imageUrl, std::nullopt, logoImagePixelSize(), false, true, [weakLogo] {
        // A failed load completes on the session's queue; views change only on the main queue.
        DispatchQueue::main().async([weakLogo] {
            auto logo = weakLogo.lock();
            // Redraws only when the view still exists and an image actually arrived.
            if (logo && logo->image()) logo->setNeedsDisplay();
        });
    });
}

void SponsorCell::addGesture() {
    // A reused cell is configured again, and this guard keeps it from stacking a second
    // recogniser.
    if (tapRecognizer_) return;
    tapRecognizer_ = std::make_shared<TapGestureRecognizer>();
    // shared_from_this requires the cell to be owned by a shared_ptr by the time configureCell
    // runs.
    tapRecognizer_->addTarget(std::static_pointer_cast<SponsorCell>(shared_from_this()), &SponsorCell::tapHandler);
    sponsorLogoWrapperView->addGestureRecognizer(tapRecognizer_);
}

void SponsorCell::tapHandler() {
    auto listener = delegate.lock();
    if (listener && sponsor) listener->SponsorCellTapped(*this, sponsor->url);
}

}  // namespace vemora
