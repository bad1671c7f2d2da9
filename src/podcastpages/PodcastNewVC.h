#pragma once
// The episode list page of a podcast ("Episoder"): the catalogue's episode list as it stands, one row per
// episode with its title and description. Choosing a row plays that episode from its start or its saved
// position and brings the player page to the front; a link in a description opens in the in-app browser. The
// content container makes the page when it builds a podcast's pages and sets only its title.
//
// "reloadPodcastItems" (a new episode list) reloads the rows; while no episode has been loaded it also shows the
// mini player and has every page make room for it. "clearPodcastItemsList" (another podcast chosen) reloads the
// rows alone: the catalogue holds no list until the new podcast's arrives, so the page never lists the episodes
// of the podcast shown before, also when the new podcast's list is empty or cannot be fetched. The table reads the catalogue at each question, so after an
// empty list is stored the rows counted before stay until the next reload: those show as empty plain rows that
// ignore taps.
//
// The download handlers answer posts that nothing in the app makes today: they show a file's progress, its
// arrival or its failure on its row. Main queue only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "podcastpages/PodcastListPage.h"
#include "podcastpages/PodcastNewCell.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class PodcastNewVC : public PodcastListPage, public PodcastNewCellDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "PodcastNewVC";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit PodcastNewVC(ScreenServicesRef services);

    void loadView() override;

    void reloadPodcastItems();
    void clearPodcastItemsList();
    // Without a loaded episode: "toggleMiniPlayer" {"show": true}, "adjustViewHeight" {"reduceHeight": false}
    // and {true}, "reloadDownloadedItemsList", posted at once in that order. With one, playing or paused, nothing.
    void updateUI();
    void fileDownloadProgress(const notes::FileDownloadProgress& notification);
    void fileDownloaded(const notes::FileDownloaded& notification);
    void fileDownloadFailed(const notes::FileDownloadFailed& notification);

    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& tableView, platform::IndexPath indexPath) override;
    // Plays the row's episode (see the class note); the row stays selected.
    void didSelectRow(platform::TableView& tableView, platform::IndexPath indexPath) override;

    void linkInTextTapped(PodcastNewCell& cell, const std::string& url) override;

private:
    // The row of the episode with `id`, when it is in view.
    std::shared_ptr<PodcastNewCell> visibleCellOf(std::int64_t id);
};

}  // namespace vemora
