#pragma once
// The rows of the settings screen: a toggle setting with its switch (SettingToggle), a list setting with the
// label of its chosen option (SettingList), and the red "delete every episode" button (SettingButton), which
// no screen shows yet.
//
// Automation names: a row is named by its setting's title, a toggle's switch by "switch " and the title.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class FileManager;
class UserSetting;

// The background of every settings row.
inline constexpr const char* kSettingRowColorHex = "#F4F4F4";

class SettingToggle : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SettingToggle";

    SettingToggle();

    // Keeps the setting and shows it: its title, and the switch on only when its value is the Bool true.
    // `services` carry the setting out (the application's screen lock, the cloud user's push topics).
    void configure(const std::shared_ptr<UserSetting>& setting, ScreenServicesRef services);
    // The switch's action: stores the switch's state as the setting's value, then carries the setting out
    // (the screen lock, the podcast, news-break and live-TV push topics).
    void settingSwitchTapped(platform::Switch& sender);

    std::shared_ptr<platform::Switch> settingSwitch;
    std::shared_ptr<platform::Label> settingLabel;
    std::shared_ptr<UserSetting> setting;

    void layoutSubviews() override;

private:
    ScreenServicesRef services_;
};

class SettingList : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SettingList";

    SettingList();

    void configureCell(const std::string& title, const std::string& label);

    std::shared_ptr<platform::Label> valueLabel;
    std::shared_ptr<platform::Label> settingLabel;

    void layoutSubviews() override;
};

class SettingButton : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SettingButton";
    static constexpr const char* kConfirmationMessage = "Er du sikker på at du vil slette alle episoder?";

    SettingButton();

    // `vc` presents the confirmation (held weakly); `podcastFolder` is the folder emptied.
    void configureCell(const std::shared_ptr<platform::ViewController>& vc, FileManager& podcastFolder);
    // Both ask for confirmation; "OK" deletes every file of the podcast folder. Nothing without a `vc`.
    void deleteButtonTapped();
    void showAlert();

    std::shared_ptr<platform::Button> buttonView;
    std::weak_ptr<platform::ViewController> vc;
    // The folder emptied, as configured; none before.
    FileManager* fileManager = nullptr;

    void layoutSubviews() override;
};

}  // namespace vemora
