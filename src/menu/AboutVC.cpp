#include "menu/AboutVC.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kRowHeight = 96;

std::shared_ptr<TableViewCell> textCell(const std::string& text, Rect bounds) {
    auto cell = std::make_shared<TableViewCell>();
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    auto label = std::make_shared<Label>(Rect{16, 8, bounds.width() - 32, kRowHeight - 16});
    label->setNumberOfLines(0);
    label->setFont(Font::system(13));
    label->setText(text);
    cell->contentView()->addSubview(label);
    return cell;
}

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
    tableView = std::make_shared<TableView>(body->bounds());
    tableView->setAccessibilityIdentifier("aboutTable");
    tableView->setRowHeight(kRowHeight);
    tableView->setDataSource(std::shared_ptr<TableViewDataSource>(shared_from_this(), this));
    body->addSubview(tableView);
}

void AboutVC::viewWillAppear(bool animated) {
    ClosableScreen::viewWillAppear(animated);
    tableView->reloadData();
}

void AboutVC::setViewModel(std::shared_ptr<AboutViewViewModel> model) {
    viewModel_ = std::move(model);
    if (isViewLoaded()) tableView->reloadData();
}

std::size_t AboutVC::numberOfRows(TableView&, std::size_t section) {
    if (section == 0) return 1;
    return viewModel_ && viewModel_->licenses ? viewModel_->licenses->size() : 0;
}

std::shared_ptr<TableViewCell> AboutVC::cellForRow(TableView& table, IndexPath indexPath) {
    if (!viewModel_) return std::make_shared<TableViewCell>();
    if (indexPath.section == 0) {
        std::string text;
        if (const auto& info = viewModel_->info) {
            text = info->info1 + " " + info->emailButtonTitle + "\n" + info->info2;
            if (info->vendorId) text += "\nID: " + *info->vendorId;
        }
        return textCell(text, table.bounds());
    }
    const auto& license = viewModel_->licenses->at(indexPath.row());
    return textCell(license.title + " (" + license.license + ")", table.bounds());
}

}  // namespace vemora
