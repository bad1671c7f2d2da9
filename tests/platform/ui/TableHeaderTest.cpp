// Section headers of the table: their heights, their views, where the rows go around them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;

namespace {

// Sections of `rows` rows 30 high; titles and header heights by section, a header view of its own for
// section 2; records the headers it was told of.
class Sections : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::size_t> rows;
    std::vector<std::optional<std::string>> titles;
    std::vector<std::optional<double>> heights;
    std::vector<std::string> shown;
    std::vector<IndexPath> selected;

    std::size_t numberOfSections(TableView&) override { return rows.size(); }
    std::size_t numberOfRows(TableView&, std::size_t section) override { return rows[section]; }
    std::optional<std::string> titleForHeader(TableView&, std::size_t section) override { return titles[section]; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override { return std::make_shared<TableViewCell>(); }
    std::optional<double> heightForRow(TableView&, IndexPath) override { return 30; }
    std::optional<double> heightForHeader(TableView&, std::size_t section) override { return heights[section]; }
    std::shared_ptr<View> viewForHeader(TableView&, std::size_t section) override {
        if (section != 2) return nullptr;
        auto own = std::make_shared<View>();
        own->setAccessibilityIdentifier("own header");
        return own;
    }
    void willDisplayHeaderView(TableView&, View& view, std::size_t section) override {
        view.setTintColor(Color::white());
        shown.push_back(std::to_string(section));
    }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
};

}  // namespace

TEST(TableHeaders, SectionsOpenWithTheirHeadersAndTheRowsFollowBelowThem) {
    testing_support::Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto table = std::make_shared<TableView>(Rect{0, 0, 390, 600});
    auto sections = std::make_shared<Sections>();
    // 0: a title, the default height; 1: no title, no header; 2: its own view, 40 high; 3: a title, 0 high;
    // 4: no rows, a title, 40 high.
    sections->rows = {2, 1, 1, 1, 0};
    sections->titles = {"ERSTE", std::nullopt, "TREDJE", "FJERDE", "FEMTE"};
    sections->heights = {std::nullopt, std::nullopt, 40.0, 0.0, 40.0};
    table->setDataSource(sections);
    table->setTableDelegate(sections);
    window->addSubview(table);
    window->layoutIfNeeded();

    const double first = TableView::kDefaultSectionHeaderHeight;
    EXPECT_EQ(table->rectForHeader(0), (Rect{0, 0, 390, first}));
    EXPECT_EQ(table->rectForRow({0, 0}).y(), first);
    EXPECT_EQ(table->rectForHeader(1).height(), 0);
    EXPECT_EQ(table->rectForRow({1, 0}).y(), first + 60) << "no header: the row right below the last";
    EXPECT_EQ(table->rectForHeader(2), (Rect{0, first + 90, 390, 40}));
    EXPECT_EQ(table->rectForRow({2, 0}).y(), first + 130);
    EXPECT_EQ(table->rectForRow({3, 0}).y(), first + 160) << "a header 0 high takes no room";
    EXPECT_EQ(table->rectForHeader(4), (Rect{0, first + 190, 390, 40})) << "a section without rows keeps its header";
    EXPECT_EQ(table->contentSize().height, first + 230);

    // The headers in view: the standard one with its title, the delegate's own, the empty section's; none for
    // the sections without a header.
    auto standard = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerView(0));
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->textLabel()->text(), "ERSTE");
    EXPECT_EQ(standard->frame(), table->rectForHeader(0));
    ASSERT_TRUE(table->headerView(2));
    EXPECT_EQ(table->headerView(2)->accessibilityIdentifier(), "own header");
    EXPECT_EQ(table->headerView(2)->frame(), table->rectForHeader(2));
    EXPECT_FALSE(table->headerView(1));
    EXPECT_FALSE(table->headerView(3));
    ASSERT_TRUE(table->headerView(4));
    EXPECT_EQ(table->headerView(4)->tintColor(), Color::white()) << "the delegate saw it before it showed";
    EXPECT_EQ(sections->shown, (std::vector<std::string>{"0", "2", "4"}));

    // A tap on a header selects no row; a tap on a row below it selects that row.
    window->sendTouch(TouchPhase::Began, {100, first + 100});
    window->sendTouch(TouchPhase::Ended, {100, first + 100});
    window->sendTouch(TouchPhase::Began, {100, 5});
    window->sendTouch(TouchPhase::Ended, {100, 5});
    EXPECT_TRUE(sections->selected.empty());
    window->sendTouch(TouchPhase::Began, {100, first + 140});
    window->sendTouch(TouchPhase::Ended, {100, first + 140});
    EXPECT_EQ(sections->selected, (std::vector<IndexPath>{{2, 0}}));

    // A reload asks for the headers again.
    sections->titles[0] = "NY";
    table->reloadData();
    window->layoutIfNeeded();
    standard = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerView(0));
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->textLabel()->text(), "NY");
}

TEST(TableHeaders, AHeaderScrolledOutOfViewIsTakenAway) {
    testing_support::Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto table = std::make_shared<TableView>(Rect{0, 0, 390, 100});
    auto sections = std::make_shared<Sections>();
    sections->rows = {10, 10};
    sections->titles = {"A", "B"};
    sections->heights = {std::nullopt, std::nullopt};
    table->setDataSource(sections);
    table->setTableDelegate(sections);
    window->addSubview(table);
    window->layoutIfNeeded();
    ASSERT_TRUE(table->headerView(0));
    EXPECT_FALSE(table->headerView(1)) << "out of view";
    table->setContentOffset({0, table->rectForHeader(1).y()});
    EXPECT_FALSE(table->headerView(0));
    ASSERT_TRUE(table->headerView(1));
    EXPECT_EQ(table->headerView(1)->superview(), table);
}
