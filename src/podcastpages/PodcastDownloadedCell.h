#pragma once
// A row of the stored-episode list: the episode's title, its description read from the feed's HTML as the
// episode list reads it (PodcastEpisodeRow.h), and a delete button. The delete button's tap and a tapped link go
// to the row's delegate. Main queue only.

#include <memory>
#include <optional>
#include <string>

#include "feeds/PodcastItem.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace vemora {

class PodcastDownloadedCell;

class PodcastDownloadedCellDelegate {
public:
    virtual ~PodcastDownloadedCellDelegate() = default;
    // `sender`: the control whose action it was.
    virtual void podcastDeleteCellTapped(PodcastDownloadedCell& cell, platform::Control& sender) = 0;
    // `url`: the tapped link's absolute address.
    virtual void linkInTextTapped(PodcastDownloadedCell& cell, const std::string& url) = 0;
};

class PodcastDownloadedCell : public platform::TableViewCell, public platform::AttributedLabelDelegate {
public:
    static constexpr const char* kReuseIdentifier = "PodcastDownloadedCell";
    static constexpr const char* kDeleteTitle = "Slett";

    PodcastDownloadedCell();

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::AttributedLabel> descriptionLabel;
    std::shared_ptr<platform::Button> deleteButton;
    // Held weakly: the list that shows the row.
    std::weak_ptr<PodcastDownloadedCellDelegate> delegate;
    std::optional<PodcastItem> item;

    // Shows `shown`. A description that cannot be read is printed and shows as no description.
    void configure(const PodcastItem& shown);
    // Empty texts.
    void prepareForReuse() override;
    void deleteButtonTapped(platform::Control& sender);
    void attributedLabelDidSelectLink(platform::AttributedLabel& label, const std::string& address) override;

    platform::Size sizeThatFits(platform::Size size) const override;
};

}  // namespace vemora
