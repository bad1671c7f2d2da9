// Headers and footers of collection sections; a table's footer view and its cells' disclosure indicator.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIPrinting.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"

using platform::CollectionReusableView;
using platform::CollectionView;
using platform::CollectionViewCell;
using platform::CollectionViewFlowLayout;
using platform::IndexPath;
using platform::Rect;
using platform::Size;
using platform::TableView;
using platform::TableViewCell;
using platform::View;
using platform::Window;
using testing_support::Simulation;

namespace {

// Serves as both data source and delegate of a collection view, taking section and item counts
// from counts and footer sizes from footers. Each supplementary request is logged in asked as its
// kind, a space and the section, as in "SectionHeader 2". onView, when set, runs at the start of
// every cell or supplementary request, so a test can act while the collection is asking.
struct Sections : platform::CollectionViewDataSource, platform::CollectionViewDelegate {
    std::vector<std::size_t> counts;
    std::map<std::size_t, Size> footers;
    std::vector<std::string> asked;
    std::function<void()> onView;
    std::size_t numberOfSections(CollectionView&) override { return counts.size(); }
    std::size_t numberOfItems(CollectionView&, std::size_t section) override { return counts[section]; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, IndexPath path) override {
        if (onView) onView();
        return cv.dequeueReusableCell("Cell", path);
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& cv, const std::string& kind,
                                                                        IndexPath path) override {
        asked.push_back(kind + " " + std::to_string(path.section));
        if (onView) onView();
        // The identifier follows the kind: headers dequeue "HeaderView" and every other kind
        // dequeues "FooterView", matching the two registrations in GridSetup.
        return cv.dequeueReusableSupplementaryView(kind, kind == CollectionView::kSectionHeader ? "HeaderView" : "FooterView",
                                                   path);
    }
    // A section missing from footers gives std::nullopt; a mapped section gives its size, even an
    // empty one, which the first test shows leaves the section without a footer.
    std::optional<Size> referenceSizeForFooterInSection(CollectionView&, std::size_t section) override {
        auto it = footers.find(section);
        if (it == footers.end()) return std::nullopt;
        return it->second;
    }
};

// Builds a visible 300 by 600 window holding a grid with the given frame, in lines of 90-point
// items with 10 points between items and lines, 5 points above and below each section's items, and
// 40-point headers 300 wide; one Sections object serves both data and delegate calls.
struct GridSetup {
    Simulation sim;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 300, 600});
    std::shared_ptr<CollectionViewFlowLayout> layout = std::make_shared<CollectionViewFlowLayout>();
    std::shared_ptr<CollectionView> grid;
    std::shared_ptr<Sections> sections = std::make_shared<Sections>();
    // Only the header factory counts up, so comparing it before and after shows whether headers
    // were made anew or reused.
    int headersMade = 0;

    explicit GridSetup(Rect frame) {
        window->makeKeyAndVisible();
        layout->itemSize = {90, 90};
        layout->minimumInteritemSpacing = 10;
        layout->minimumLineSpacing = 10;
        layout->sectionInset = {5, 0, 5, 0};
        layout->headerReferenceSize = {300, 40};
        grid = std::make_shared<CollectionView>(frame, layout);
        window->addSubview(grid);
        grid->registerCell("Cell", [] { return std::make_shared<CollectionViewCell>(); });
        // The factory captures this, so a GridSetup has to stay where it was built while the grid
        // can still make headers.
        grid->registerSupplementaryView(CollectionView::kSectionHeader, "HeaderView", [this] {
            ++headersMade;
            return std::make_shared<CollectionReusableView>();
        });
        grid->registerSupplementaryView(CollectionView::kSectionFooter, "FooterView",
                                        [] { return std::make_shared<CollectionReusableView>(); });
        grid->setDataSource(sections);
        grid->setCollectionDelegate(sections);
    }
};

}  // namespace

TEST(CollectionSections, HeadersAndFootersTakeTheirSizesFromTheLayoutAndTheDelegate) {
    GridSetup s(Rect{0, 0, 300, 600});
    s.sections->counts = {4, 0, 2};
    s.sections->footers = {{1, Size{265, 40}}, {0, Size{0, 0}}};
    s.sim.drain();

    auto& grid = *s.grid;
    // Section 0: header 0-40, inset 5, two lines of 90 with 10 between (45-235), inset 5: 240; no footer.
    EXPECT_EQ(grid.frameForSupplementaryView(CollectionView::kSectionHeader, 0), (Rect{0, 0, 300, 40}));
    // Three items of 90 with 10 between fill 290 of the 300 points, so index 3 wraps to the second
    // line at x 0 and y 45 + 90 + 10 = 145.
    EXPECT_EQ(grid.frameForItem(IndexPath{0, 3}), (Rect{0, 145, 90, 90}));
    EXPECT_FALSE(grid.frameForSupplementaryView(CollectionView::kSectionFooter, 0)) << "an empty size: no footer";
    // Section 1: header 240-280, the insets, the footer of its own width 290-330.
    EXPECT_EQ(grid.frameForSupplementaryView(CollectionView::kSectionHeader, 1), (Rect{0, 240, 300, 40}));
    EXPECT_EQ(grid.frameForSupplementaryView(CollectionView::kSectionFooter, 1), (Rect{0, 290, 265, 40}));
    EXPECT_EQ(grid.frameForSupplementaryView(CollectionView::kSectionHeader, 2), (Rect{0, 330, 300, 40}));
    // 465 is section 2's header at 330, plus its 40, plus the 5-point inset, plus its one line of
    // 90; the last bottom inset is not counted.
    EXPECT_EQ(grid.contentSize(), (Size{300, 465})) << "to the bottom of the last frame";

    auto footer = grid.supplementaryView(CollectionView::kSectionFooter, 1);
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->reuseIdentifier(), "FooterView");
    EXPECT_EQ(footer->frame(), (Rect{0, 290, 265, 40}));
    EXPECT_EQ(footer->superview().get(), &grid);
    EXPECT_FALSE(grid.supplementaryView(CollectionView::kSectionFooter, 0));

    // The capture holds log output while it lives; "HeaderView" is registered only for headers, so
    // asking for a footer under it gives nullptr and exactly one line.
    testing_support::LogCapture log;
    EXPECT_EQ(grid.dequeueReusableSupplementaryView(CollectionView::kSectionFooter, "HeaderView", IndexPath{0, 0}),
              nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CollectionSections, OnlyViewsInSightAreAskedForAndTheyAreReused) {
    GridSetup s(Rect{0, 0, 300, 200});
    s.sections->counts = {0, 0, 0, 0, 0, 0, 0, 0};
    s.sim.drain();
    // Each section is a header of 40 and its insets of 10: 50 points; the content ends at the last header.
    EXPECT_EQ(s.grid->contentSize().height, 390);
    // In a grid 200 high only headers starting at 0, 50, 100 and 150 are in sight; the fifth
    // starts at 200, the bottom edge, and is not asked for.
    EXPECT_EQ(s.sections->asked, (std::vector<std::string>{"SectionHeader 0", "SectionHeader 1", "SectionHeader 2",
                                                           "SectionHeader 3"}));
    // At offset 200 the span 200 to 400 holds the headers of sections 4 to 7, while header 0, at 0
    // to 40, has left.
    s.grid->setContentOffset({0, 200});
    EXPECT_FALSE(s.grid->supplementaryView(CollectionView::kSectionHeader, 0));
    EXPECT_TRUE(s.grid->supplementaryView(CollectionView::kSectionHeader, 5));
    EXPECT_EQ(s.headersMade, 4) << "the headers that left are reused";
    s.grid->reloadData();
    s.sim.drain();
    EXPECT_EQ(s.headersMade, 4) << "a reload reuses them too";
}

TEST(CollectionSections, AConstraintChangedWhileTheCollectionAsksIsAppliedByTheNextPass) {
    Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 300, 600});
    window->makeKeyAndVisible();
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->itemSize = {90, 90};
    layout->headerReferenceSize = {300, 40};
    auto grid = std::make_shared<CollectionView>(Rect{}, layout);
    window->addSubview(grid);
    grid->registerCell("Cell", [] { return std::make_shared<CollectionViewCell>(); });
    grid->registerSupplementaryView(CollectionView::kSectionHeader, "HeaderView",
                                    [] { return std::make_shared<CollectionReusableView>(); });
    auto height = grid->heightAnchor().constraintEqualToConstant(100);
    platform::LayoutConstraint::activate({
        grid->topAnchor().constraintEqualTo(window->topAnchor()),
        grid->leadingAnchor().constraintEqualTo(window->leadingAnchor()),
        grid->trailingAnchor().constraintEqualTo(window->trailingAnchor()),
        height,
    });
    auto sections = std::make_shared<Sections>();
    sections->counts = {1, 6};
    int depth = 0;
    int deepest = 0;
    // depth counts onView calls running at once, so deepest stays 1 only if changing the constant
    // never makes the grid ask for another view from inside the call.
    sections->onView = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        // The height follows the content, as a screen keeps a grid that does not scroll.
        height->setConstant(grid->contentSize().height);
        --depth;
    };
    grid->setDataSource(sections);
    grid->setCollectionDelegate(sections);
    sim.drain();
    // This layout pass applies the constant set while the grid was asking; the drain after it lets
    // the grid ask for the views that came into sight.
    window->layoutIfNeeded();
    sim.drain();
    EXPECT_EQ(deepest, 1);
    // At 300 wide, section 0 is a 40 header and one line of 90, and section 1 a 40 header and six
    // items in two lines of three with 10 between: 350.
    EXPECT_EQ(grid->contentSize().height, 40 + 90 + 40 + 90 + 10 + 90);
    EXPECT_EQ(grid->frame().height(), grid->contentSize().height);
    // At its first height of 100 only 0 to 100 showed, so section 1's header at 130 stayed out of
    // sight until the grid grew to 350.
    EXPECT_TRUE(grid->supplementaryView(CollectionView::kSectionHeader, 1)) << "in sight once the grid grew";
    EXPECT_TRUE(grid->cellForItem(IndexPath{1, 5}));
}

namespace {

struct ThreeRows : platform::TableViewDataSource {
    std::size_t numberOfRows(TableView&, std::size_t) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("Row", path);
        cell->setAccessoryType(path.item == 1 ? TableViewCell::AccessoryType::DisclosureIndicator
                                              : TableViewCell::AccessoryType::None);
        return cell;
    }
};

}  // namespace

TEST(TableSections, AFooterFollowsTheLastRowAndAChevronNarrowsTheContent) {
    Simulation sim;
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 400});
    auto rows = std::make_shared<ThreeRows>();
    table->registerCell("Row", [] { return std::make_shared<TableViewCell>(); });
    table->setDataSource(rows);
    // The footer comes in 0 wide and 30 high; the table widens it to its own 320, keeps the
    // height, and places it after the rows.
    auto footer = std::make_shared<View>(Rect{0, 0, 0, 30});
    table->setTableFooterView(footer);
    table->layoutIfNeeded();
    // 132 is three rows of 44, the height rows get here with none set; the footer runs from 132 to
    // 162, where the content ends.
    EXPECT_EQ(footer->frame(), (Rect{0, 132, 320, 30}));
    EXPECT_EQ(table->contentSize(), (Size{320, 162}));
    table->setTableFooterView(std::make_shared<View>());
    table->layoutIfNeeded();
    EXPECT_EQ(table->contentSize(), (Size{320, 132})) << "an empty footer ends the table after its rows";
    EXPECT_FALSE(footer->superview());

    auto plain = table->cellForRow(IndexPath{0, 0});
    auto chevron = table->cellForRow(IndexPath{0, 1});
    ASSERT_TRUE(plain && chevron);
    plain->layoutIfNeeded();
    chevron->layoutIfNeeded();
    EXPECT_FALSE(plain->accessoryView());
    ASSERT_TRUE(chevron->accessoryView());
    // Only a cell with an accessory gives up kAccessoryWidth on its right; the mark lies inside
    // that strip, starting strictly after the content view's edge and ending by 320.
    EXPECT_EQ(chevron->contentView()->frame().width(), 320 - TableViewCell::kAccessoryWidth);
    EXPECT_EQ(plain->contentView()->frame().width(), 320);
    const Rect mark = chevron->accessoryView()->frame();
    EXPECT_GT(mark.minX(), 320 - TableViewCell::kAccessoryWidth);
    EXPECT_LE(mark.maxX(), 320);
    ASSERT_TRUE(chevron->accessoryView()->image());
    EXPECT_EQ(chevron->accessoryView()->image()->size(), (Size{8, 13}));
    chevron->setAccessoryType(TableViewCell::AccessoryType::None);
    EXPECT_FALSE(chevron->accessoryView());
    chevron->layoutIfNeeded();
    EXPECT_EQ(chevron->contentView()->frame().width(), 320);
}
