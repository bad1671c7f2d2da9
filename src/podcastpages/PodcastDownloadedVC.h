#pragma once
// The stored-episode list page of a podcast: those episodes of the catalogue's episode list whose file lies in the
// podcast folder, in the list's order. The content container makes it from the storyboard on request and sets only
// its title. The rows are rebuilt from the folder when the page loads, each time it comes into view, on
// "reloadDownloadedItemsList" and "fileDownloaded", and 0.4 s after the last row was deleted.
//
// A row's delete button asks for a confirmation; "OK" deletes the file of the episode the row showed when the
// question was asked (a reload meanwhile may give the row another episode), and the folder's "fileDeleted"
// removes that episode's row. Choosing a row plays its episode from its web address, unless it is the episode
// loaded already: then the player page comes to the front, told of the episode when it is not playing, and
// playback is neither started nor resumed. Main queue only.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "podcastpages/PodcastDownloadedCell.h"
#include "podcastpages/PodcastListPage.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class PodcastDownloadedVC : public PodcastListPage, public PodcastDownloadedCellDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "PodcastDownloadedVC";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    // Seconds after the last row was deleted before the list is rebuilt.
    static constexpr double kRebuildDelay = 0.4;
    static constexpr const char* kDeleteTitle = "Slett episode";
    static constexpr const char* kDeleteMessage = "Er du sikker på at du vil slette denne episoden?";

    explicit PodcastDownloadedVC(ScreenServicesRef services);

    // The episodes shown, one a row.
    const std::vector<PodcastItem>& items() const { return items_; }
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Appends the episodes whose file the folder holds (its callers empty the list first).
    void populateList();
    void reloadDownloadedItemsList();
    void fileDeleted(const notes::FileDeleted& notification);
    void fileDeleteFailed(const notes::FileDeleteFailed& notification);

    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& tableView, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView& tableView, platform::IndexPath indexPath) override;

    void podcastDeleteCellTapped(PodcastDownloadedCell& cell, platform::Control& sender) override;
    // Opens the link as the episode list does.
    void linkInTextTapped(PodcastDownloadedCell& cell, const std::string& url) override;

private:
    std::vector<PodcastItem> items_;
};

}  // namespace vemora
