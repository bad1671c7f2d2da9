/*
 * Builds the option list of one list setting and stores the listener's choice. The settings screen
 * calls showSetting with the setting, its section and its current option before the view loads;
 * loadView then builds a bar (title and back button) and a table of SettingOption rows.
 * viewDidLoad makes the screen the table's data source and delegate, and cellForRow puts the check
 * mark on the row equal to selectedRow_. A tap in didSelectRow moves the check mark, saves the
 * setting, and posts the notifications that restart the radio and refresh the settings screen.
 */
#include "menu/SettingsListVC.h"

#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "feeds/UserSetting.h"
#include "menu/SettingCells.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewMaking.h"
#include "playback/AudioService.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

// Gap at both row edges and between the label and the check mark.
constexpr double kSideMargin = 15;
// Side of the square check-mark button, in points.
constexpr double kCheckMarkSize = 24;

}  // namespace

// ----- An option

SettingOption::SettingOption() : TableViewCell(kReuseIdentifier) {
    optionLabel = std::make_shared<Label>();
    optionLabel->setFont(Font::system(15));
    arrowButton = std::make_shared<Button>(Button::Type::System);
    // With interaction off, a tap on the check mark falls through to the row, so didSelectRow
    // still fires.
    arrowButton->setUserInteractionEnabled(false);
    contentView()->addSubview(optionLabel);
    contentView()->addSubview(arrowButton);
}

void SettingOption::configureCell(const std::string& label, bool hideCheckmark, platform::Color checkMarkTint) {
    MAIN_THREAD_ONLY();
    setSelectionStyle(SelectionStyle::None);
    setBackgroundColor(colorFromHex(kSettingRowColorHex));
    const auto checkMark = Image::named("checkMark");
    // A missing image leaves the button blank; template rendering draws the image in the button's
    // tint, so checkMarkTint decides its colour.
    arrowButton->setImage(checkMark ? checkMark->withRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr);
    arrowButton->setTintColor(checkMarkTint);
    optionLabel->setText(label);
    setAccessibilityIdentifier(label);
    // Hidden on every row except the checked one; a reused row is shown or hidden again on each
    // configure.
    arrowButton->setHidden(hideCheckmark);
}

void SettingOption::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    arrowButton->setFrame({b.width() - kSideMargin - kCheckMarkSize, (b.height() - kCheckMarkSize) / 2, kCheckMarkSize,
                           kCheckMarkSize});
    // With a 320-point content view and a 40-point row, the check mark sits at x 281, y 8, and the
    // label spans x 15 to 266; the width is clamped at 0 so a narrow row never gets a negative
    // frame.
    optionLabel->setFrame({kSideMargin, 0, std::max(0.0, b.width() - 3 * kSideMargin - kCheckMarkSize), b.height()});
}

// ----- The list

SettingsListVC::SettingsListVC(ScreenServicesRef services) : services_(std::move(services)) {}

// Only stores the values, without reloading; the table reads them when it loads its rows, which is
// why this runs before the screen appears.
void SettingsListVC::showSetting(std::shared_ptr<UserSetting> setting, std::size_t section, std::int64_t row) {
    setting_ = std::move(setting);
    selectedSection_ = section;
    selectedRow_ = row;
}

void SettingsListVC::loadView() {
    const Rect bounds(Point{0, 0}, Screen::main().bounds());
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::white());
    setView(root);

    // The title spans from x 100 to 100 points short of the right edge, which leaves room for the
    // back button (x 8 to 108); viewWillAppear lays both out again.
    titleLabel_ = addView<Label>(*root, "", Rect{100, 0, bounds.width() - 200, kBarHeight});
    LabelStyle{Font::system(16, FontWeight::Semibold), Color::black(), 1, TextAlignment::Center}.applyTo(*titleLabel_);

    backButton_ = addView<Button>(*root, "backButton", Button::Type::System, Rect{8, 0, 100, kBarHeight});
    // A weak reference, so the button's action does not keep the screen alive; after the screen is
    // gone the tap does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    backButton_->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        auto self = weak.lock();
        if (auto navigation = self ? self->navigationController() : nullptr) navigation->popViewController(true);
    });

    settingsList_ = std::make_shared<TableView>(Rect{0, kBarHeight, bounds.width(), bounds.height() - kBarHeight});
    settingsList_->setAccessibilityIdentifier("settingsList");
    settingsList_->setRowHeight(kRowHeight);
    settingsList_->registerCell(SettingOption::kReuseIdentifier, [] { return std::make_shared<SettingOption>(); });
    root->addSubview(settingsList_);
}

void SettingsListVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    // The aliasing shared_ptr points at the data-source base while sharing ownership of the whole
    // screen, so the screen must already be owned by a shared_ptr here.
    settingsList_->setDataSource(std::shared_ptr<TableViewDataSource>(shared_from_this(), this));
    settingsList_->setTableDelegate(std::shared_ptr<TableViewDelegate>(shared_from_this(), this));
}

void SettingsListVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewWillAppear(animated);
    titleLabel_->setText(title().value_or(""));
    const auto navigation = navigationController();
    const auto back = navigation ? navigation->backButtonTitle() : std::nullopt;
    backButton_->setTitle(back);
    // Without a back title from the navigation controller the button is hidden, not left empty.
    backButton_->setHidden(!back);
    // A setting's title is long for a bar: laid out as a navigation bar lays its own out, the back button's
    // text shortened before the title's.
    NavigationBar::layoutItems({0, 0, view()->bounds().width(), kBarHeight}, backButton_.get(), *titleLabel_);
}

InterfaceOrientationMask SettingsListVC::supportedInterfaceOrientations() const {
    return InterfaceOrientationMask::Portrait;
}

std::size_t SettingsListVC::numberOfRows(TableView&, std::size_t) {
    // Zero rows when no setting was given or it has no options.
    return setting_ && setting_->options ? setting_->options->size() : 0;
}

std::shared_ptr<TableViewCell> SettingsListVC::cellForRow(TableView& table, IndexPath indexPath) {
    // Rows with no label to show get a plain empty cell, not a crash.
    if (!setting_ || !setting_->labels || indexPath.row() >= setting_->labels->size()) {
        return std::make_shared<TableViewCell>();
    }
    auto cell = std::dynamic_pointer_cast<SettingOption>(table.dequeueReusableCell(SettingOption::kReuseIdentifier, indexPath));
    if (!cell) return std::make_shared<TableViewCell>();
    // A negative selectedRow_ checks no row at all.
    const bool checked = selectedRow_ >= 0 && static_cast<std::size_t>(selectedRow_) == indexPath.row();
    const auto mainChannel = services_->channels().mainChannel();
    cell->configureCell((*setting_->labels)[indexPath.row()], !checked,
                        colorFromHex("#" + (mainChannel ? mainChannel->mainColor : globalTintColorHex)));
    return cell;
}

void SettingsListVC::didSelectRow(TableView& table, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    // Updated before the reload below, so the reload moves the check mark to the tapped row.
    selectedRow_ = static_cast<std::int64_t>(indexPath.row());
    if (setting_) {
        setting_->setValue(selectedRow_);
        setting_->save();
    }
    // Posted only while the radio plays, so a stopped radio does not start.
    if (services_->radio().isPlaying()) post<notes::PlayRadio>();
    table.reloadData();
    // Posted after the stored value is saved, so the settings screen reads the new option when it
    // reloads.
    post<notes::ReloadSettingsTable>();
}

}  // namespace vemora
