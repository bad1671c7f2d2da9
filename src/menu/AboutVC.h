#pragma once
// The About screen ("Om appen"), shown inside a navigation controller ("AboutNavigationController", its bar
// hidden: the screen shows its title and "Lukk" itself) opened by the content container through "aboutSegue",
// which hands it a fresh view model. Its table holds two sections: one AboutCell (the feedback address, the
// terms, the reference id), then one LicenseCell per licence under the header "LISENSER:".

#include <memory>

#include "menu/AboutViewViewModel.h"
#include "menu/ClosableScreen.h"
#include "platform/ui/TableView.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class AboutVC : public ClosableScreen, public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "AboutVC";
    // The navigation controller with this screen at its top.
    static constexpr const char* kNavigationStoryboardIdentifier = "AboutNavigationController";
    static constexpr const char* kLicensesHeader = "LISENSER:";
    static constexpr double kLicensesHeaderHeight = 40;
    static constexpr double kEstimatedRowHeight = 40;
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit AboutVC(ScreenServicesRef services);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;

    std::shared_ptr<AboutViewViewModel> viewModel() const { return viewModel_; }
    // Reloads the table when it is loaded.
    void setViewModel(std::shared_ptr<AboutViewViewModel> model);

    // The table ("aboutTable").
    const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }

    std::size_t numberOfSections(platform::TableView&) override { return 2; }
    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::optional<std::string> titleForHeader(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    std::optional<double> heightForHeader(platform::TableView&, std::size_t section) override;
    void willDisplayHeaderView(platform::TableView&, platform::View& view, std::size_t section) override;

private:
    void setupTable();

    const ScreenServicesRef services_;
    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<AboutViewViewModel> viewModel_;
};

}  // namespace vemora
