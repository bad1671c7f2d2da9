/*
 * Deletes rows from a table of ten 50-point rows and checks what it shows at once, what it shows
 * during the animation read at simulated clock times, and what is left once the clock has passed
 * it. Tests change the Episodes titles first and then call deleteRows, so the counts match; the
 * last case shows a mismatch or a row out of range making the table reload and log. made counts
 * new cells, which shows reuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::LogCapture;
using testing_support::Simulation;

namespace {

// Keeps the title set by the data source, so a test can tell which row a cell shows.
class TitledCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::string title;
};

struct Episodes : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> titles;
    std::size_t numberOfRows(TableView&, std::size_t) override { return titles.size(); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        // The "Episode" factory makes TitledCell, which this static cast relies on.
        auto cell = std::static_pointer_cast<TitledCell>(table.dequeueReusableCell("Episode", path));
        cell->title = titles[path.row()];
        return cell;
    }
};

// Ten rows of 50 points in a table 300 points high: rows 0 to 5 in view.
struct EpisodeTable {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{0, 0, 390, 300});
    std::shared_ptr<Episodes> episodes = std::make_shared<Episodes>();
    // Counted by the cell factory; six after construction, one per row in view.
    int made = 0;

    EpisodeTable() {
        for (int i = 0; i < 10; ++i) episodes->titles.push_back("episode " + std::to_string(i));
        table->setRowHeight(50);
        table->registerCell("Episode", [this] {
            ++made;
            return std::make_shared<TitledCell>();
        });
        table->setDataSource(episodes);
        table->setTableDelegate(episodes);
        window->makeKeyAndVisible();
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    std::string titleAt(std::size_t row) const {
        auto cell = std::static_pointer_cast<TitledCell>(table->cellForRow(IndexPath::forRow(row)));
        return cell ? cell->title : "(none)";
    }
};

}  // namespace

TEST(TableRowDeletion, TheRowFadesAndTheRowsBelowMoveUpOnTheClock) {
    Simulation sim;
    EpisodeTable t;
    auto deletedCell = t.table->cellForRow(IndexPath::forRow(1));
    auto belowCell = t.table->cellForRow(IndexPath::forRow(2));
    ASSERT_TRUE(deletedCell && belowCell);
    // Row 6 starts at 300, the table's bottom edge, so no cell is made for it.
    EXPECT_FALSE(t.table->cellForRow(IndexPath::forRow(6))) << "only rows in view have cells";
    t.table->selectRow(IndexPath::forRow(3), false);

    // The title goes first, so the table's 10 less one deleted row matches the 9 the data source
    // now gives.
    t.episodes->titles.erase(t.episodes->titles.begin() + 1);
    const double start = sim.clock().monotonicNow();
    t.table->deleteRows({IndexPath::forRow(1)}, TableView::RowAnimation::Automatic);

    // At once: the rows are renumbered and the selection follows its row; the row below has its new place.
    EXPECT_EQ(t.table->numberOfRows(0), 9u);
    EXPECT_EQ(t.table->cellForRow(IndexPath::forRow(1)), belowCell);
    EXPECT_EQ(t.titleAt(1), "episode 2");
    // Row 3 was selected; with row 1 gone it is now row 2.
    EXPECT_EQ(t.table->indexPathForSelectedRow(), IndexPath::forRow(2));
    EXPECT_EQ(belowCell->frame().minY(), 50);
    EXPECT_DOUBLE_EQ(t.table->contentSize().height, 450);
    // On screen the row below slides up from its old place while the deleted row fades out.
    const double duration = TableView::kRowAnimationDuration;
    // The cell's frame is already at 50, its new row 1, while its presentation starts at 100,
    // where row 2 was.
    EXPECT_DOUBLE_EQ(belowCell->presentationFrame(start).minY(), 100);
    const double middle = belowCell->presentationFrame(start + duration / 2).minY();
    EXPECT_GT(middle, 50);
    EXPECT_LT(middle, 100);
    EXPECT_DOUBLE_EQ(deletedCell->presentationAlpha(start), 1);
    EXPECT_LT(deletedCell->presentationAlpha(start + duration / 2), 1);
    EXPECT_EQ(deletedCell->superview(), t.table);
    EXPECT_EQ(deletedCell->frame().minY(), 50) << "the deleted row's cell stays where it was";
    // The row that moved into view at the bottom gets a cell where it belongs, not sliding from elsewhere.
    auto arrived = t.table->cellForRow(IndexPath::forRow(5));
    ASSERT_TRUE(arrived);
    EXPECT_EQ(t.titleAt(5), "episode 6");
    EXPECT_EQ(arrived->presentationFrame(start).minY(), 250);

    // Once it ends the deleted row's cell is gone from the table, ready again for reuse, and opaque.
    sim.advance(duration + 0.01);
    EXPECT_EQ(deletedCell->superview(), nullptr);
    EXPECT_EQ(belowCell->presentationFrame(sim.clock().monotonicNow()).minY(), 50);
    // With 11 titles and offset 200, rows 4 to 9 are in view; made staying put shows the cells
    // held before, the faded one among them, fill them.
    t.episodes->titles.push_back("episode 10");
    const int madeBefore = t.made;
    t.table->reloadData();
    t.table->setContentOffset({0, 200});
    t.table->layoutIfNeeded();
    EXPECT_EQ(t.made, madeBefore) << "cells are reused, the faded one among them";
    auto visible = t.table->visibleCells();
    EXPECT_TRUE(std::all_of(visible.begin(), visible.end(), [](auto& c) { return c->alpha() == 1; }));
}

TEST(TableRowDeletion, DeletingWithoutAnimationOrTheLastRowsAndMismatchedCounts) {
    Simulation sim;
    {
        SCOPED_TRACE("without animation the cells are in place at once");
        EpisodeTable t;
        t.episodes->titles.erase(t.episodes->titles.begin(), t.episodes->titles.begin() + 2);
        // Both rows go at once; rows 0 to 3 are now episodes 2 to 5, and rows 4 and 5 reuse the
        // two freed cells, so made stays at 6.
        t.table->deleteRows({IndexPath::forRow(1), IndexPath::forRow(0)}, TableView::RowAnimation::None);
        EXPECT_EQ(t.titleAt(0), "episode 2");
        EXPECT_EQ(t.titleAt(5), "episode 7") << "the rows that came into view took the deleted rows' cells";
        EXPECT_EQ(t.made, 6);
        // Counting cell subviews against visible cells shows no deleted row's cell is left in the
        // table.
        const auto cells = std::count_if(t.table->subviews().begin(), t.table->subviews().end(),
                                         [](auto& v) { return dynamic_cast<TableViewCell*>(v.get()) != nullptr; });
        EXPECT_EQ(static_cast<std::size_t>(cells), t.table->visibleCells().size());
        EXPECT_FALSE(t.table->cellForRow(IndexPath::forRow(0))->isAnimating(sim.clock().monotonicNow()));
    }
    {
        SCOPED_TRACE("scrolled to the end, the offset comes back within the shorter content");
        EpisodeTable t;
        t.table->setContentOffset({0, 200});
        t.table->layoutIfNeeded();
        t.episodes->titles.resize(7);
        t.table->deleteRows({IndexPath::forRow(7), IndexPath::forRow(8), IndexPath::forRow(9)},
                            TableView::RowAnimation::Automatic);
        // At offset 200 rows 4 to 9 were in view; seven rows are 350 high, and a 300-high table
        // can then scroll only 50.
        EXPECT_DOUBLE_EQ(t.table->contentOffset().y, 50);
        EXPECT_EQ(t.titleAt(1), "episode 1");
        sim.advance(1);
    }
    {
        SCOPED_TRACE("the only row");
        EpisodeTable t;
        t.episodes->titles.resize(1);
        t.table->reloadData();
        t.table->layoutIfNeeded();
        t.episodes->titles.clear();
        t.table->deleteRows({IndexPath::forRow(0)}, TableView::RowAnimation::Automatic);
        EXPECT_EQ(t.table->numberOfRows(0), 0u);
        EXPECT_TRUE(t.table->visibleCells().empty());
        sim.advance(1);
        // Once the animation has run out, no cell is left among the table's subviews.
        EXPECT_TRUE(t.table->subviews().empty() ||
                    std::none_of(t.table->subviews().begin(), t.table->subviews().end(),
                                 [](auto& v) { return dynamic_cast<TableViewCell*>(v.get()) != nullptr; }));
    }
    {
        SCOPED_TRACE("counts that do not match, or a row out of range: the table reloads");
        for (std::vector<IndexPath> paths : {std::vector<IndexPath>{IndexPath::forRow(1)},
                                             std::vector<IndexPath>{IndexPath::forRow(12)}}) {
            EpisodeTable t;
            LogCapture log;
            // The first delete leaves 10 where 9 are due, and the second names row 12 of ten; both
            // make the table reload, keep its 10 rows and titles, and log a line containing "do
            // not match".
            t.table->deleteRows(paths, TableView::RowAnimation::Automatic);  // the data source still has 10
            t.table->layoutIfNeeded();
            EXPECT_EQ(t.table->numberOfRows(0), 10u);
            EXPECT_EQ(t.titleAt(1), "episode 1");
            EXPECT_NE(log.text().find("do not match"), std::string::npos);
        }
    }
}
