#pragma once
// The settings screen ("Innstillinger"): the listener's settings in three sections ("GENERELT", "PODCAST",
// "VARSLER"), a switch for each toggle setting and, for each list setting, a row that opens its option list
// ("SettingSegue"). The content container presents it through "settingsSegue" inside a navigation controller
// of its own ("SettingsNavigationController", its bar hidden: the screen shows its title and "Lukk" itself),
// which the option list is pushed on. The rows are read from the settings manager for every cell, so a choice
// made in the option list shows once "reloadSettingsTable" arrives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "menu/ClosableScreen.h"
#include "platform/ui/TableView.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class UserSetting;

class SettingsVC : public ClosableScreen, public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsVC";
    // The navigation controller with this screen at its top, which "settingsSegue" presents.
    static constexpr const char* kNavigationStoryboardIdentifier = "SettingsNavigationController";
    static constexpr const char* kSettingSegue = "SettingSegue";
    // The section titles, shown upper-cased; section i holds the settings of UserSettingSections value i.
    static const std::vector<std::string>& sectionTitles();
    static constexpr double kHeaderHeight = 40;
    static constexpr double kRowHeight = 40;
    static constexpr double kFadeInDuration = 0.4;
    static constexpr const char* kHeaderTextColorHex = "#6d6d72";

    // Registers this screen, its navigation controller and the option list behind "SettingSegue".
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit SettingsVC(ScreenServicesRef services);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    void prepare(platform::StoryboardSegue& segue, const std::any& sender) override;

    // Observer of "reloadSettingsTable": copies the settings again and reloads the table.
    void reloadSettingsTable();

    // The wrapper that fades in on the first appearance ("settingsWrapper"), and the table inside it
    // ("settingsTable").
    const std::shared_ptr<platform::View>& settingsWrapper() const { return settingsWrapper_; }
    const std::shared_ptr<platform::TableView>& settingsTable() const { return settingsTable_; }

    // The row last chosen: its setting, its section, and the list setting's current option index.
    // Nothing in the app reads these three today; kept as the screen's properties.
    const std::shared_ptr<UserSetting>& setting() const { return setting_; }
    std::size_t selectedSection() const { return selectedSection_; }
    std::int64_t selectedRow() const { return selectedRow_; }
    // Whether the screen has yet to appear (the wrapper fades in at the first appearance).
    bool isFirstRun() const { return isFirstRun_; }

    // Table
    std::size_t numberOfSections(platform::TableView&) override;
    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::optional<std::string> titleForHeader(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    std::shared_ptr<platform::View> viewForHeader(platform::TableView& table, std::size_t section) override;
    std::optional<double> heightForHeader(platform::TableView&, std::size_t) override { return kHeaderHeight; }
    std::optional<double> heightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    void didSelectRow(platform::TableView& table, platform::IndexPath indexPath) override;

private:
    const ScreenServicesRef services_;
    std::shared_ptr<platform::View> settingsWrapper_;
    std::shared_ptr<platform::TableView> settingsTable_;
    std::shared_ptr<UserSetting> setting_;
    std::size_t selectedSection_ = 0;
    std::int64_t selectedRow_ = 0;
    bool isFirstRun_ = true;
    // The settings as they were at the last appearance or reload (the table reads the manager itself).
    std::vector<std::shared_ptr<UserSetting>> settings_;
    std::vector<Notification> notifications_;
};

}  // namespace vemora
