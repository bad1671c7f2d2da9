#pragma once
// The option list of one list setting (the stream quality over the mobile network or over Wi-Fi), pushed by
// the settings screen ("SettingSegue") with the setting, its section and its current option. A check mark in
// the main channel's colour sits on the current option; a tap stores the option at once, asks the radio to
// start again while it plays ("playRadio", so the stream of the new quality is picked) and then tells the
// settings screen to reload ("reloadSettingsTable"). Its bar holds the setting's title and a back button that
// reads as the settings screen's title ("Innstillinger").
//
// Automation names: the back button "backButton", an option its label.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class UserSetting;

class SettingOption : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SettingOption";

    SettingOption();

    // The option's label, and its check mark in `checkMarkTint` unless hidden.
    void configureCell(const std::string& label, bool hideCheckmark, platform::Color checkMarkTint);

    std::shared_ptr<platform::Label> optionLabel;
    // Shows the check mark ("checkMark", drawn in the button's tint).
    std::shared_ptr<platform::Button> arrowButton;

    void layoutSubviews() override;
};

class SettingsListVC : public platform::ViewController,
                       public platform::TableViewDataSource,
                       public platform::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsListVC";
    static constexpr double kBarHeight = 44;
    static constexpr double kRowHeight = 40;

    explicit SettingsListVC(ScreenServicesRef services);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;

    // The options of `setting` (of the settings screen's section `section`), `row` carrying the check mark.
    void showSetting(std::shared_ptr<UserSetting> setting, std::size_t section, std::int64_t row);

    // The list ("settingsList"), the back button ("backButton") and the title in the bar.
    const std::shared_ptr<platform::TableView>& settingsList() const { return settingsList_; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UserSetting>& setting() const { return setting_; }
    std::size_t selectedSection() const { return selectedSection_; }
    // The option that carries the check mark.
    std::int64_t selectedRow() const { return selectedRow_; }

    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    std::optional<double> heightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    // Stores option `indexPath.row()`, posts "playRadio" while the radio plays, reloads, posts
    // "reloadSettingsTable".
    void didSelectRow(platform::TableView& table, platform::IndexPath indexPath) override;

private:
    const ScreenServicesRef services_;
    std::shared_ptr<platform::TableView> settingsList_;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<UserSetting> setting_;
    std::size_t selectedSection_ = 0;
    std::int64_t selectedRow_ = 0;
};

}  // namespace vemora
