/*
 * The About screen's controller. It registers two storyboard scenes, builds a table inside the
 * body below the closable bar, and acts as that table's data source and delegate. Section 0 holds
 * one AboutCell, which gets the whole view model, the controller and the services. Section 1 holds
 * one LicenseCell per licence. The model arrives through setViewModel, and every row is a blank
 * cell until it does.
 */
#include "menu/AboutVC.h"

#include "menu/AboutCells.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace vemora {

using namespace platform;

void AboutVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    // Each factory captures the services by value, so every instantiation builds a fresh screen
    // that shares the same services.
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<AboutVC>(services); });
    storyboard.registerScene(kNavigationStoryboardIdentifier, [services] {
        auto navigation = std::make_shared<NavigationController>(std::make_shared<AboutVC>(services));
        // The screen shows its own bar.
        navigation->setNavigationBarHidden(true, false);
        return navigation;
    });
}

AboutVC::AboutVC(ScreenServicesRef services) : services_(std::move(services)) { setTitle("Om appen"); }

void AboutVC::loadView() {
    ClosableScreen::loadView();
    // The table takes the body's bounds at this moment, so the base loadView must run first:
    // body() is only set there.
    tableView_ = std::make_shared<TableView>(body()->bounds());
    tableView_->setAccessibilityIdentifier("aboutTable");
    body()->addSubview(tableView_);
}

void AboutVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ClosableScreen::viewDidLoad();
    setupTable();
}

void AboutVC::setupTable() {
    // The aliasing constructor shares ownership with the controller while pointing at its data
    // source base. Whatever the table keeps therefore refers to the controller itself, which must
    // already be owned by a shared_ptr.
    tableView_->setDataSource(std::shared_ptr<TableViewDataSource>(shared_from_this(), this));
    tableView_->setTableDelegate(std::shared_ptr<TableViewDelegate>(shared_from_this(), this));
    tableView_->setRowHeight(TableView::kAutomaticDimension);
    tableView_->setEstimatedRowHeight(kEstimatedRowHeight);
    // The factories are registered under the identifiers that cellForRow dequeues with, before any
    // reload can ask for a cell.
    tableView_->registerCell(AboutCell::kReuseIdentifier, [] { return std::make_shared<AboutCell>(); });
    tableView_->registerCell(LicenseCell::kReuseIdentifier, [] { return std::make_shared<LicenseCell>(); });
}

void AboutVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ClosableScreen::viewWillAppear(animated);
    if (tableView_) tableView_->reloadData();
}

InterfaceOrientationMask AboutVC::supportedInterfaceOrientations() const { return InterfaceOrientationMask::Portrait; }

void AboutVC::setViewModel(std::shared_ptr<AboutViewViewModel> model) {
    MAIN_THREAD_ONLY();
    viewModel_ = std::move(model);
    // Before the view loads there is no table to reload; viewWillAppear reloads anyway each time
    // the screen appears.
    if (isViewLoaded() && tableView_) tableView_->reloadData();
}

std::size_t AboutVC::numberOfRows(TableView&, std::size_t section) {
    // Section 0 always reports one row, even without a model; cellForRow then returns a blank cell
    // for it.
    if (section == 0) return 1;
    // For example, a model with three licences gives 3 rows; no model, or licences unset, gives 0.
    return viewModel_ && viewModel_->licenses ? viewModel_->licenses->size() : 0;
}

std::optional<std::string> AboutVC::titleForHeader(TableView&, std::size_t section) {
    // Section 0 gets an empty title rather than none, and heightForHeader gives it a height of 0.
    return section == 0 ? std::string() : std::string(kLicensesHeader);
}

std::optional<double> AboutVC::heightForHeader(TableView&, std::size_t section) {
    return section == 0 ? 0.0 : kLicensesHeaderHeight;
}

void AboutVC::willDisplayHeaderView(TableView&, View& view, std::size_t) { view.setTintColor(Color::white()); }

std::shared_ptr<TableViewCell> AboutVC::cellForRow(TableView& table, IndexPath indexPath) {
    if (!viewModel_) return std::make_shared<TableViewCell>();
    if (indexPath.section == 0) {
        // If the dequeued cell is of another type, the cast yields null and a blank cell is shown
        // instead.
        auto cell = std::dynamic_pointer_cast<AboutCell>(table.dequeueReusableCell(AboutCell::kReuseIdentifier, indexPath));
        if (!cell) return std::make_shared<TableViewCell>();
        cell->configure(viewModel_, shared_from_this(), services_);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<LicenseCell>(table.dequeueReusableCell(LicenseCell::kReuseIdentifier, indexPath));
    if (!cell) return std::make_shared<TableViewCell>();
    // The row index selects the licence within the model's list.
    cell->configure(viewModel_, indexPath.row());
    return cell;
}

}  // namespace vemora
