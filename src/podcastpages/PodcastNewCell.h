#pragma once
// A row of the episode list: the episode's title and its description. The feed writes descriptions in HTML;
// the row reads it inertly (text, paragraphs, lists, character references and web links; nothing is loaded or
// run) each time it is configured, shows it in one light 12-point font, and makes web addresses written in the
// text links too. A tapped link goes to the row's delegate. Main queue only.
//
// The download controls stay hidden and inert: the app stores no episode files itself.

#include <memory>
#include <optional>
#include <string>

#include "feeds/PodcastItem.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "podcastpages/PodcastEpisodeRow.h"

namespace vemora {

class PodcastNewCell;

class PodcastNewCellDelegate {
public:
    virtual ~PodcastNewCellDelegate() = default;
    // `url`: the tapped link's absolute address.
    virtual void linkInTextTapped(PodcastNewCell& cell, const std::string& url) = 0;
};

class PodcastNewCell : public platform::TableViewCell, public platform::AttributedLabelDelegate {
public:
    static constexpr const char* kReuseIdentifier = "PodcastNewCell";
    static constexpr const char* kDescriptionErrorMessage = episode_row::kDescriptionErrorMessage;
    static constexpr const char* kAlertTitle = "Kan ikke laste ned";
    static constexpr const char* kAlertMessage =
        "Nedlasting av episoder over mobilnett er ikke tillatt. GÅ til innstillinger for å endre.";

    PodcastNewCell();

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::AttributedLabel> descriptionLabel;
    // Hidden and disabled once configured.
    std::shared_ptr<platform::Button> downloadButton;
    std::shared_ptr<platform::Button> downloadButtonCover;
    std::shared_ptr<platform::View> progressWrapperView;
    std::shared_ptr<platform::ProgressView> progressView;
    // Held weakly: the list that shows the row.
    std::weak_ptr<PodcastNewCellDelegate> delegate;
    std::optional<PodcastItem> item;
    // Held weakly: the screen that presents the row's alert.
    std::weak_ptr<platform::ViewController> vc;

    // Shows `shown`. A description that cannot be read is printed with kDescriptionErrorMessage and leaves the
    // description (and the download button) as they were.
    void configure(const PodcastItem& shown, const std::shared_ptr<platform::ViewController>& presenter);
    // Empty texts, the download arrow back on the button, the progress hidden.
    void prepareForReuse() override;
    // The download button's action: nothing.
    void downloadButtonTapped();
    // The alert that downloads over the mobile network are not allowed, with a way to the settings ("setSettings"
    // on the main queue), presented by `vc`.
    void showAlert();

    void attributedLabelDidSelectLink(platform::AttributedLabel& label, const std::string& address) override;

    platform::Size sizeThatFits(platform::Size size) const override;
};

}  // namespace vemora
