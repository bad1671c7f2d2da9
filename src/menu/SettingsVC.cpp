/*
 * Shows the settings screen: the listener's settings grouped into three sections, one row per
 * setting. registerScene ties this screen, its own navigation controller and the option list
 * together through the storyboard and the "SettingSegue" segue. The table reads its rows from the
 * settings manager on every call. Toggle rows use SettingToggle, which reacts to its own switch. A
 * tap on a list row remembers that setting, its section and its current index, and prepare hands
 * them to SettingsListVC. A "reloadSettingsTable" notification, which the option list posts after
 * a choice, reloads the table so the new option label shows.
 */
#include "menu/SettingsVC.h"

#include <variant>

#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "menu/SettingCells.h"
#include "menu/SettingsListVC.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

// Section index i is cast to UserSettingSections value i, so the section titles must stay in the
// enum's order.
std::vector<std::shared_ptr<UserSetting>> settingsOf(SettingsManager& manager, std::size_t section) {
    return manager.userSettings(static_cast<UserSettingSections>(section));
}

}  // namespace

const std::vector<std::string>& SettingsVC::sectionTitles() {
    // Built once, on the first call, and shared by every screen.
    static const std::vector<std::string> titles{"Generelt", "Podcast", "Varsler"};
    return titles;
}

void SettingsVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    // Each instantiation makes a new screen that shares the same services.
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<SettingsVC>(services); });
    // The screen comes from the storyboard, so that its segue to the option list is found there.
    storyboard.registerScene(kNavigationStoryboardIdentifier, [&storyboard, services] {
        auto navigation = std::make_shared<NavigationController>(storyboard.instantiateViewController(kStoryboardIdentifier));
        // The screens show their own bars.
        navigation->setNavigationBarHidden(true, false);
        return navigation;
    });
    storyboard.registerScene(SettingsListVC::kStoryboardIdentifier, [services] { return std::make_shared<SettingsListVC>(services); });
    // A Show segue pushes the option list onto the navigation controller registered above.
    storyboard.registerSegue(kStoryboardIdentifier, kSettingSegue, StoryboardSegue::Kind::Show,
                             SettingsListVC::kStoryboardIdentifier);
}

SettingsVC::SettingsVC(ScreenServicesRef services) : services_(std::move(services)) {
    setTitle("Innstillinger");
    // Only built here; the observer is registered in viewDidLoad, once the screen is owned and can
    // hand out a weak reference.
    notifications_ = {Notification::of<notes::ReloadSettingsTable>(this, &SettingsVC::reloadSettingsTable)};
}

void SettingsVC::loadView() {
    ClosableScreen::loadView();
    // The table fills the wrapper, so fading the wrapper's alpha fades the whole list.
    settingsWrapper_ = std::make_shared<View>(body()->bounds());
    settingsWrapper_->setAccessibilityIdentifier("settingsWrapper");
    body()->addSubview(settingsWrapper_);
    settingsTable_ = std::make_shared<TableView>(settingsWrapper_->bounds());
    settingsTable_->setAccessibilityIdentifier("settingsTable");
    settingsTable_->setBackgroundColor(Color::white());
    settingsTable_->setRowHeight(kRowHeight);
    settingsTable_->registerCell(SettingToggle::kReuseIdentifier, [] { return std::make_shared<SettingToggle>(); });
    settingsTable_->registerCell(SettingList::kReuseIdentifier, [] { return std::make_shared<SettingList>(); });
    settingsWrapper_->addSubview(settingsTable_);
}

void SettingsVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ClosableScreen::viewDidLoad();
    settingsTable_->setTableDelegate(std::shared_ptr<TableViewDelegate>(shared_from_this(), this));
    settingsTable_->setDataSource(std::shared_ptr<TableViewDataSource>(shared_from_this(), this));
    // Registered with a weak reference, so the notification does not keep the screen alive.
    registerNotifications(notifications_, weak_from_this());
}

void SettingsVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ClosableScreen::viewWillAppear(animated);
    // Only on the first appearance: alpha drops to 0 with no animation, and viewDidAppear fades it
    // back to 1 over kFadeInDuration (0.4 seconds).
    if (isFirstRun_) View::performWithoutAnimation([&] { settingsWrapper_->setAlpha(0.0); });
    // Copied again on every appearance, so choices made while away show on return.
    settings_ = services_->settings().userSettings();
    settingsTable_->reloadData();
}

void SettingsVC::viewDidAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ClosableScreen::viewDidAppear(animated);
    // Later appearances skip the fade, since isFirstRun_ is cleared here.
    if (!isFirstRun_) return;
    isFirstRun_ = false;
    auto wrapper = settingsWrapper_;
    View::animate(kFadeInDuration, [wrapper] { wrapper->setAlpha(1.0); });
}

InterfaceOrientationMask SettingsVC::supportedInterfaceOrientations() const { return InterfaceOrientationMask::Portrait; }

void SettingsVC::reloadSettingsTable() {
    MAIN_THREAD_ONLY();
    settings_ = services_->settings().userSettings();
    // The guard covers a notification that arrives before the view has loaded.
    if (settingsTable_) settingsTable_->reloadData();
}

// ----- The table

std::size_t SettingsVC::numberOfSections(TableView&) { return sectionTitles().size(); }

std::size_t SettingsVC::numberOfRows(TableView&, std::size_t section) {
    return services_->settings().numberOfUserSettings(static_cast<UserSettingSections>(section));
}

std::optional<std::string> SettingsVC::titleForHeader(TableView&, std::size_t section) {
    // An unknown section gets no title; viewForHeader then shows an empty label.
    if (section >= sectionTitles().size()) return std::nullopt;
    return uppercased(sectionTitles()[section]);
}

std::shared_ptr<View> SettingsVC::viewForHeader(TableView& table, std::size_t section) {
    // The header view is as large as the table's bounds, but the table gives it only
    // heightForHeader (40 points); the label at y 20 with height 20 fills its lower half.
    const Rect size(Point{0, 0}, table.bounds().size);
    auto header = std::make_shared<View>(size);
    header->setBackgroundColor(Color::white());
    auto label = std::make_shared<Label>(Rect{10.0, 20.0, table.bounds().width() - 20.0, 20.0});
    label->setFont(Font::system(13.0, FontWeight::Regular));
    label->setTextColor(colorFromHex(kHeaderTextColorHex));
    label->setText(titleForHeader(table, section).value_or(""));
    header->addSubview(label);
    return header;
}

std::shared_ptr<TableViewCell> SettingsVC::cellForRow(TableView& table, IndexPath indexPath) {
    // The manager is queried on every cell, so the rows always show its current values.
    const auto rows = settingsOf(services_->settings(), indexPath.section);
    if (indexPath.row() >= rows.size()) return std::make_shared<TableViewCell>();
    const auto& rowSetting = rows[indexPath.row()];
    // Any setting that is not a Toggle is drawn as a list row.
    if (rowSetting->type == UserSettingType::Toggle) {
        auto cell = std::dynamic_pointer_cast<SettingToggle>(table.dequeueReusableCell(SettingToggle::kReuseIdentifier, indexPath));
        if (!cell) return std::make_shared<TableViewCell>();
        cell->configure(rowSetting, services_);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<SettingList>(table.dequeueReusableCell(SettingList::kReuseIdentifier, indexPath));
    const UserSettingValue value = rowSetting->value();
    const auto* index = std::get_if<std::int64_t>(&value);
    const auto& labels = rowSetting->labels;
    // An index outside the labels shows as a setting without labels.
    if (!cell || !labels || !index || *index < 0 || static_cast<std::size_t>(*index) >= labels->size()) {
        return std::make_shared<TableViewCell>();
    }
    cell->configureCell(rowSetting->title, (*labels)[static_cast<std::size_t>(*index)]);
    return cell;
}

void SettingsVC::didSelectRow(TableView& table, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    // Deselected at once, so no row stays highlighted after returning from the option list.
    table.deselectRow(indexPath, false);
    const auto rows = settingsOf(services_->settings(), indexPath.section);
    if (indexPath.row() >= rows.size()) return;
    setting_ = rows[indexPath.row()];
    selectedSection_ = indexPath.section;
    // Toggle rows are still remembered but open nothing; their switch does the work.
    if (setting_->type != UserSettingType::List) return;
    const UserSettingValue value = setting_->value();
    const auto* index = std::get_if<std::int64_t>(&value);
    // A list setting whose value is not an integer opens nothing.
    if (!index) return;
    selectedRow_ = *index;
    // Goes through prepare below, which hands the remembered values to the option list.
    performSegue(kSettingSegue, std::any(shared_from_this()));
}

void SettingsVC::prepare(StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != kSettingSegue) return;
    auto list = std::dynamic_pointer_cast<SettingsListVC>(segue.destination());
    if (!list) return;
    list->showSetting(setting_, selectedSection_, selectedRow_);
    // The option list's bar shows the setting's title, or none if no setting was remembered.
    list->setTitle(setting_ ? std::optional<std::string>(setting_->title) : std::nullopt);
}

}  // namespace vemora
