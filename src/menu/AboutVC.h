#pragma once
// The About screen ("Om appen"), shown inside a navigation controller opened by the content container through
// "aboutSegue", which hands it a fresh view model. It shows the information texts, the feedback address and the
// reference id, then a table with one row per licence. The e-mail and terms buttons and the rows' own cells
// come with its own work.

#include <memory>

#include "menu/AboutViewViewModel.h"
#include "menu/ClosableScreen.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class AboutVC : public ClosableScreen, public platform::TableViewDataSource {
public:
    static constexpr const char* kStoryboardIdentifier = "AboutVC";
    // The navigation controller with this screen at its top.
    static constexpr const char* kNavigationStoryboardIdentifier = "AboutNavigationController";
    static void registerScene(platform::Storyboard& storyboard);

    AboutVC();

    void loadView() override;
    void viewWillAppear(bool animated) override;

    std::shared_ptr<AboutViewViewModel> viewModel() const { return viewModel_; }
    // Reloads the table when it is loaded.
    void setViewModel(std::shared_ptr<AboutViewViewModel> model);

    // The information texts above the table of licences.
    std::shared_ptr<platform::Label> infoLabel;
    std::shared_ptr<platform::TableView> tableView;

    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;

private:
    void reload();

    std::shared_ptr<AboutViewViewModel> viewModel_;
};

}  // namespace vemora
