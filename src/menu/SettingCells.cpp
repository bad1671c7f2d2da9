/*
 * Three row cells for the settings table. The first is a toggle bound to a UserSetting: it saves
 * the new value, then applies the side effect for that setting. The second is a list row showing a
 * title and a value. The third is a red delete button that asks for confirmation before removing
 * all podcast files. Each lays out its views by hand in layoutSubviews, with 15-point side
 * margins. A cell must be configured before it acts: the toggle ignores changes without a setting
 * and services, and the button does nothing without a live presenter.
 */
#include "menu/SettingCells.h"

#include <variant>

#include "app/DebugLog.h"
#include "cloud/FirebaseManager.h"
#include "cloud/Topic.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewMaking.h"
#include "podcasts/FileManager.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kSideMargin = 15;
constexpr double kRowFontSize = 14;

// The longest titles take two lines of the 40-point row.
std::shared_ptr<Label> rowLabel() { return makeLabel({Font::system(kRowFontSize), Color::black(), 2}); }

// Asks the messaging client for one fixed topic, saying so in one line (the client's own).
void setTopic(FirebaseManager& cloudUser, Topic topic, bool subscribed) {
    // The client is given the topic's raw string name.
    const std::string name(rawValue(topic));
    if (subscribed) {
        cloudUser.subscribeToTopic(name);
    } else {
        cloudUser.unsubscribeFromTopic(name);
    }
}

}  // namespace

// ----- A toggle

SettingToggle::SettingToggle() : TableViewCell(kReuseIdentifier) {
    settingLabel = rowLabel();
    settingSwitch = std::make_shared<Switch>();
    contentView()->addSubview(settingLabel);
    contentView()->addSubview(settingSwitch);
    settingSwitch->addAction(ControlEvent::ValueChanged, [this](Control& sender) {
        // The cast guards against an action from a control that is not a Switch.
        if (auto* toggle = dynamic_cast<Switch*>(&sender)) settingSwitchTapped(*toggle);
    });
}

void SettingToggle::configure(const std::shared_ptr<UserSetting>& newSetting, ScreenServicesRef services) {
    MAIN_THREAD_ONLY();
    services_ = std::move(services);
    setting = newSetting;
    setSelectionStyle(SelectionStyle::None);
    setBackgroundColor(colorFromHex(kSettingRowColorHex));
    // Without a setting, the row shows an empty title and the switch is off.
    const std::string title = setting ? setting->title : std::string();
    settingLabel->setText(title);
    setAccessibilityIdentifier(title);
    settingSwitch->setAccessibilityIdentifier("switch " + title);
    bool on = false;
    if (setting) {
        const UserSettingValue value = setting->value();
        // Only a bool value can turn the switch on; any other alternative of the value leaves it
        // off.
        if (const bool* flag = std::get_if<bool>(&value)) on = *flag;
    }
    settingSwitch->setOn(on, false);
    settingSwitch->setTintColor(Color::white());
}

void SettingToggle::settingSwitchTapped(Switch& sender) {
    MAIN_THREAD_ONLY();
    // Before configure, a change is neither stored nor applied.
    if (!setting || !services_) return;
    const bool on = sender.isOn();
    // The value is stored and saved before its side effect runs.
    setting->setValue(on);
    setting->save();
    switch (setting->id) {
        case UserSettingIdentifier::PreventScreenLock:
            // While this setting is on, the idle timer is disabled and the screen does not lock.
            services_->application().setIdleTimerDisabled(on);
            break;
        case UserSettingIdentifier::NotifyPodcast:
            if (on) {
                // Podcast notifications go through the client's podcast-topic calls rather than
                // one fixed topic.
                services_->cloudUser().subscribeToPodcastTopics();
            } else {
                services_->cloudUser().unsubscribeFromPodcastTopics();
            }
            break;
        case UserSettingIdentifier::NotifyNewsBreak:
            setTopic(services_->cloudUser(), Topic::newsBreak, on);
            break;
        case UserSettingIdentifier::NotifyLiveTV:
            setTopic(services_->cloudUser(), Topic::liveTv, on);
            break;
        // These settings are only saved; nothing is applied at the moment of change.
        case UserSettingIdentifier::RememberChannel:
        case UserSettingIdentifier::StreamMobile:
        case UserSettingIdentifier::StreamWifi:
        case UserSettingIdentifier::RememberPlaybackPosition:
            break;
    }
}

void SettingToggle::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    const Size knob = Switch::kSize;
    // The switch is right-aligned 15 points from the edge and centred vertically in the row.
    settingSwitch->setFrame({b.width() - kSideMargin - knob.width, (b.height() - knob.height) / 2, knob.width, knob.height});
    // The title's width leaves a margin on its left, one between it and the switch, and one at the
    // right, and it is clamped to zero in narrow rows.
    settingLabel->setFrame({kSideMargin, 0, std::max(0.0, b.width() - 3 * kSideMargin - knob.width), b.height()});
}

// ----- A list

SettingList::SettingList() : TableViewCell(kReuseIdentifier) {
    settingLabel = rowLabel();
    valueLabel = rowLabel();
    valueLabel->setTextColor(Color{0.56, 0.56, 0.58, 1});
    valueLabel->setTextAlignment(TextAlignment::Right);
    contentView()->addSubview(settingLabel);
    contentView()->addSubview(valueLabel);
}

void SettingList::configureCell(const std::string& title, const std::string& label) {
    MAIN_THREAD_ONLY();
    setSelectionStyle(SelectionStyle::None);
    setBackgroundColor(colorFromHex(kSettingRowColorHex));
    settingLabel->setText(title);
    valueLabel->setText(label);
    setAccessibilityIdentifier(title);
}

void SettingList::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    constexpr double kValueWidth = 80;
    // In a row 320 points wide, the value label sits at x 225 and is 80 points wide, while the
    // title sits at x 15 and is 320 − 45 − 80 = 195 points wide.
    valueLabel->setFrame({b.width() - kSideMargin - kValueWidth, 0, kValueWidth, b.height()});
    settingLabel->setFrame({kSideMargin, 0, std::max(0.0, b.width() - 3 * kSideMargin - kValueWidth), b.height()});
}

// ----- The delete button

SettingButton::SettingButton() : TableViewCell(kReuseIdentifier) {
    // A custom-type button, so the background colour and corner radius set in configure are what
    // show.
    buttonView = std::make_shared<Button>(Button::Type::Custom);
    buttonView->addAction(ControlEvent::TouchUpInside, [this](Control&) { deleteButtonTapped(); });
    contentView()->addSubview(buttonView);
}

void SettingButton::configureCell(const std::shared_ptr<ViewController>& presenter, FileManager& podcastFolder) {
    MAIN_THREAD_ONLY();
    vc = presenter;
    // The cell keeps the presenter weakly and the folder only as a pointer; it owns neither.
    fileManager = &podcastFolder;
    setSelectionStyle(SelectionStyle::None);
    buttonView->setBackgroundColor(colorFromHex("#DD2929"));
    buttonView->layer().setCornerRadius(10.0);
}

void SettingButton::deleteButtonTapped() { showAlert(); }

void SettingButton::showAlert() {
    MAIN_THREAD_ONLY();
    auto presenter = vc.lock();
    if (!presenter) return;
    auto alert = std::make_shared<AlertController>(std::nullopt, kConfirmationMessage, AlertController::Style::Alert);
    // The pointer is copied into the action, so the alert's handler does not reach back through
    // the cell.
    FileManager* folder = fileManager;
    alert->addAction({"OK", AlertAction::Style::Destructive, [folder](const AlertAction&) {
                          // Files are deleted only when OK is chosen; "Avbryt" closes the alert
                          // and does nothing else.
                          if (folder) folder->deleteAllFiles();
                      }});
    alert->addAction({"Avbryt", AlertAction::Style::Cancel, nullptr});
    presenter->present(alert, true);
}

void SettingButton::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // In a row 320 by 40 points, the button is 290 by 32 points at (15, 4).
    buttonView->setFrame(contentView()->bounds().insetBy(kSideMargin, 4));
}

}  // namespace vemora
