#pragma once
// A row of the stored-episode list: the episode's title, its description as plain text (markup shows as
// written) and a delete button, whose tap goes to the row's delegate. Main queue only.

#include <memory>
#include <optional>

#include "feeds/PodcastItem.h"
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
};

class PodcastDownloadedCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PodcastDownloadedCell";
    static constexpr const char* kDeleteTitle = "Slett";

    PodcastDownloadedCell();

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> descriptionLabel;
    std::shared_ptr<platform::Button> deleteButton;
    // Held weakly: the list that shows the row.
    std::weak_ptr<PodcastDownloadedCellDelegate> delegate;
    std::optional<PodcastItem> item;

    void configure(const PodcastItem& shown);
    // Empty texts.
    void prepareForReuse() override;
    void deleteButtonTapped(platform::Control& sender);

    platform::Size sizeThatFits(platform::Size size) const override;
};

}  // namespace vemora
