#pragma once
// The cell of one sponsor logo, in the sponsor strips of the radio page and of the list rows. It shows the
// sponsor's logo fitted into the cell and reports a tap on it, with the sponsor's link, to its delegate.

#include <memory>
#include <optional>
#include <string>

#include "feeds/Sponsor.h"
#include "ui/ImageLoader.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"

namespace vemora {

class SponsorCell;

// Told when a sponsor's logo is tapped; the screens that show sponsors open the link.
class SponsorCellTappedDelegate {
public:
    virtual ~SponsorCellTappedDelegate() = default;
    virtual void SponsorCellTapped(SponsorCell& cell, const std::string& url) = 0;
};

class SponsorCell : public platform::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SponsorCell";

    SponsorCell();

    // The tappable area and the logo inside it.
    std::shared_ptr<platform::View> sponsorLogoWrapperView;
    std::shared_ptr<platform::ImageView> sponsorLogo;
    // Held weakly; may be missing.
    std::weak_ptr<SponsorCellTappedDelegate> delegate;
    // The sponsor shown; missing until the cell is configured.
    std::optional<Sponsor> sponsor;

    // Shows `sponsor`: keeps it, clears the logo, fits the new logo into the cell and loads it from the image
    // cache or the loader `images` (at the logo pixel height), and makes the logo tappable. Main queue.
    void configureCell(const Sponsor& sponsor, const ImageLoader& images);
    // Loads the logo at `imageUrl`: the loader's cache under the address as it is, else the loader.
    void addImage(const std::string& imageUrl, const ImageLoader& images);
    // Makes the logo area report taps. A reused cell keeps its one recogniser, so a tap reports once, with the
    // sponsor of the latest configuration.
    void addGesture();
    // A tap: the delegate hears it with the sponsor's link when both are there; otherwise nothing happens.
    void tapHandler();

private:
    std::shared_ptr<platform::TapGestureRecognizer> tapRecognizer_;
};

}  // namespace vemora
