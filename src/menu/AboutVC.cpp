#include "menu/AboutVC.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kInfoHeight = 130;
constexpr double kLicenseRowHeight = 36;

}  // namespace

void AboutVC::registerScene(Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<AboutVC>(); });
    storyboard.registerScene(kNavigationStoryboardIdentifier, [] {
        return std::make_shared<NavigationController>(std::make_shared<AboutVC>());
    });
}

AboutVC::AboutVC() { setTitle("Om appen"); }

void AboutVC::loadView() {
    ClosableScreen::loadView();
    const Rect bounds = body->bounds();
    infoLabel = std::make_shared<Label>(Rect{16, 8, bounds.width() - 32, kInfoHeight - 16});
    infoLabel->setNumberOfLines(0);
    infoLabel->setFont(Font::system(13));
    body->addSubview(infoLabel);
    tableView = std::make_shared<TableView>(Rect{0, kInfoHeight, bounds.width(), bounds.height() - kInfoHeight});
    tableView->setAccessibilityIdentifier("aboutTable");
    tableView->setRowHeight(kLicenseRowHeight);
    tableView->setDataSource(std::shared_ptr<TableViewDataSource>(shared_from_this(), this));
    body->addSubview(tableView);
}

void AboutVC::viewWillAppear(bool animated) {
    ClosableScreen::viewWillAppear(animated);
    reload();
}

void AboutVC::setViewModel(std::shared_ptr<AboutViewViewModel> model) {
    viewModel_ = std::move(model);
    if (isViewLoaded()) reload();
}

void AboutVC::reload() {
    std::string text;
    if (viewModel_ && viewModel_->info) {
        const auto& info = *viewModel_->info;
        text = info.info1 + " " + info.emailButtonTitle + "\n" + info.info2;
        if (info.vendorId) text += "\nID: " + *info.vendorId;
    }
    infoLabel->setText(text);
    tableView->reloadData();
}

std::size_t AboutVC::numberOfRows(TableView&, std::size_t) {
    return viewModel_ && viewModel_->licenses ? viewModel_->licenses->size() : 0;
}

std::shared_ptr<TableViewCell> AboutVC::cellForRow(TableView& table, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>();
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    if (!viewModel_ || !viewModel_->licenses) return cell;
    const auto& license = viewModel_->licenses->at(indexPath.row());
    auto label = std::make_shared<Label>(Rect{16, 0, table.bounds().width() - 32, kLicenseRowHeight});
    label->setFont(Font::system(13));
    label->setText(license.title + " (" + license.license + ")");
    cell->contentView()->addSubview(label);
    return cell;
}

}  // namespace vemora
