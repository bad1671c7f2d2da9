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
#include "playback/AudioService.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kSideMargin = 15;
constexpr double kCheckMarkSize = 24;

}  // namespace

// ----- An option

SettingOption::SettingOption() : TableViewCell(kReuseIdentifier) {
    optionLabel = std::make_shared<Label>();
    optionLabel->setFont(Font::system(15));
    arrowButton = std::make_shared<Button>(Button::Type::System);
    arrowButton->setUserInteractionEnabled(false);
    contentView()->addSubview(optionLabel);
    contentView()->addSubview(arrowButton);
}

void SettingOption::configureCell(const std::string& label, bool hideCheckmark) {
    MAIN_THREAD_ONLY();
    setSelectionStyle(SelectionStyle::None);
    setBackgroundColor(colorFromHex(kSettingRowColorHex));
    const auto checkMark = Image::named("checkMark");
    arrowButton->setImage(checkMark ? checkMark->withRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr);
    const auto mainChannel = ChannelManager::shared().mainChannel();
    arrowButton->setTintColor(colorFromHex("#" + (mainChannel ? mainChannel->mainColor : globalTintColorHex())));
    optionLabel->setText(label);
    setAccessibilityIdentifier(label);
    arrowButton->setHidden(hideCheckmark);
}

void SettingOption::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    arrowButton->setFrame({b.width() - kSideMargin - kCheckMarkSize, (b.height() - kCheckMarkSize) / 2, kCheckMarkSize,
                           kCheckMarkSize});
    optionLabel->setFrame({kSideMargin, 0, std::max(0.0, b.width() - 3 * kSideMargin - kCheckMarkSize), b.height()});
}

// ----- The list

void SettingsListVC::loadView() {
    const Rect bounds(Point{0, 0}, Screen::main().bounds());
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::white());
    setView(root);

    titleLabel = std::make_shared<Label>(Rect{100, 0, bounds.width() - 200, kBarHeight});
    titleLabel->setFont(Font::system(16, FontWeight::Semibold));
    titleLabel->setTextAlignment(TextAlignment::Center);
    root->addSubview(titleLabel);

    backButton = std::make_shared<Button>(Button::Type::System, Rect{8, 0, 100, kBarHeight});
    backButton->setAccessibilityIdentifier("backButton");
    std::weak_ptr<ViewController> weak = weak_from_this();
    backButton->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        auto self = weak.lock();
        if (auto navigation = self ? self->navigationController() : nullptr) navigation->popViewController(true);
    });
    root->addSubview(backButton);

    settingsList = std::make_shared<TableView>(Rect{0, kBarHeight, bounds.width(), bounds.height() - kBarHeight});
    settingsList->setAccessibilityIdentifier("settingsList");
    settingsList->setRowHeight(kRowHeight);
    settingsList->registerCell(SettingOption::kReuseIdentifier, [] { return std::make_shared<SettingOption>(); });
    root->addSubview(settingsList);
}

void SettingsListVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    settingsList->setDataSource(std::shared_ptr<TableViewDataSource>(shared_from_this(), this));
    settingsList->setTableDelegate(std::shared_ptr<TableViewDelegate>(shared_from_this(), this));
}

void SettingsListVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewWillAppear(animated);
    titleLabel->setText(title().value_or(""));
    const auto navigation = navigationController();
    const auto back = navigation ? navigation->backButtonTitle() : std::nullopt;
    backButton->setTitle(back);
    backButton->setHidden(!back);
    // A setting's title is long for a bar: laid out as a navigation bar lays its own out, the back button's
    // text shortened before the title's.
    NavigationBar::layoutItems({0, 0, view()->bounds().width(), kBarHeight}, backButton.get(), *titleLabel);
}

InterfaceOrientationMask SettingsListVC::supportedInterfaceOrientations() const {
    return InterfaceOrientationMask::Portrait;
}

std::size_t SettingsListVC::numberOfRows(TableView&, std::size_t) {
    return setting && setting->options ? setting->options->size() : 0;
}

std::shared_ptr<TableViewCell> SettingsListVC::cellForRow(TableView& table, IndexPath indexPath) {
    if (!setting || !setting->labels || indexPath.row() >= setting->labels->size()) {
        return std::make_shared<TableViewCell>();
    }
    auto cell = std::dynamic_pointer_cast<SettingOption>(table.dequeueReusableCell(SettingOption::kReuseIdentifier, indexPath));
    if (!cell) return std::make_shared<TableViewCell>();
    const bool checked = selectedRow >= 0 && static_cast<std::size_t>(selectedRow) == indexPath.row();
    cell->configureCell((*setting->labels)[indexPath.row()], !checked);
    return cell;
}

void SettingsListVC::didSelectRow(TableView& table, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    selectedRow = static_cast<std::int64_t>(indexPath.row());
    if (setting) {
        setting->setValue(selectedRow);
        setting->save();
    }
    if (AudioService::shared().isPlaying()) post<notes::PlayRadio>();
    table.reloadData();
    post<notes::ReloadSettingsTable>();
}

}  // namespace vemora
