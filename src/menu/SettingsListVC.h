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

namespace vemora {

class UserSetting;

class SettingOption : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SettingOption";

    SettingOption();

    void configureCell(const std::string& label, bool hideCheckmark);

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

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;

    std::shared_ptr<platform::TableView> settingsList;
    std::shared_ptr<platform::Button> backButton;
    std::shared_ptr<platform::Label> titleLabel;

    std::shared_ptr<UserSetting> setting;
    std::size_t selectedSection = 0;
    // The option that carries the check mark.
    std::int64_t selectedRow = 0;

    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    std::optional<double> heightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    // Stores option `indexPath.row()`, posts "playRadio" while the radio plays, reloads, posts
    // "reloadSettingsTable".
    void didSelectRow(platform::TableView& table, platform::IndexPath indexPath) override;
};

}  // namespace vemora
