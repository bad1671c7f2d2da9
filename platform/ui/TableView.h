#pragma once
// A table: rows in sections, one below the other, full width. The data source gives the counts and the cells;
// cells are made from the prototypes registered by reuse identifier and reused once they scroll out of
// sight, so only the rows in view have cells (cellForRow gives nothing for a row out of view).
//
// Row heights: the delegate's answer, else rowHeight; with kAutomaticDimension a row is as high as its cell's
// sizeThatFits at the table's width, measured when the row first comes into view, and estimatedRowHeight
// until then. A tap on a row (a touch that goes down and up on it without scrolling) selects it and tells the
// delegate.
//
// Section headers: each section may open with a header, as high as the delegate says, else
// kDefaultSectionHeaderHeight when the data source gives the section a title, else 0 (no header). Its view is
// the delegate's, else a TableViewHeaderFooterView showing the title; the delegate is told before a header
// view comes into view. Headers scroll with their rows.
//
// A footer view (tableFooterView) follows the last row, full width at its own height; an empty one ends the
// table after its rows. A cell's disclosure indicator is a grey chevron at its right edge, the content view
// narrowed by kAccessoryWidth to make room for it.
//
// Deleting rows: the data source has already dropped them; the deleted rows' cells fade out and the rows
// below move up into the room over kRowAnimationDuration on the clock (at once without animation).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace platform {

class TableView;

class ImageView;

class TableViewCell : public View {
public:
    enum class SelectionStyle { None, Default };
    enum class AccessoryType { None, DisclosureIndicator };
    // Points at the right edge that an accessory takes.
    static constexpr double kAccessoryWidth = 30;

    explicit TableViewCell(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Where the cell's content goes; it fills the cell.
    const std::shared_ptr<View>& contentView();

    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle style) { selectionStyle_ = style; }
    AccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(AccessoryType type);
    // The chevron's view while the cell shows the disclosure indicator, else nothing.
    std::shared_ptr<ImageView> accessoryView() const;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);
    // Called before the cell is handed out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    friend class TableView;
    void attachContent();

    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    SelectionStyle selectionStyle_ = SelectionStyle::Default;
    AccessoryType accessoryType_ = AccessoryType::None;
    std::shared_ptr<ImageView> accessoryView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

// The standard header of a section: its title in a label at the left, on a light grey band.
class TableViewHeaderFooterView : public View {
public:
    TableViewHeaderFooterView();
    const std::shared_ptr<Label>& textLabel();
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> textLabel_;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual std::size_t numberOfSections(TableView&) { return 1; }
    // Nothing: the section has no title.
    virtual std::optional<std::string> titleForHeader(TableView&, std::size_t /*section*/) { return std::nullopt; }
    virtual std::size_t numberOfRows(TableView&, std::size_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Nothing: the table's rowHeight.
    virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual void didDeselectRow(TableView&, IndexPath) {}
    // Nothing: the standard header showing the section's title (none without a title).
    virtual std::shared_ptr<View> viewForHeader(TableView&, std::size_t /*section*/) { return nullptr; }
    // Nothing: kDefaultSectionHeaderHeight with a title, else 0.
    virtual std::optional<double> heightForHeader(TableView&, std::size_t /*section*/) { return std::nullopt; }
    virtual void willDisplayHeaderView(TableView&, View& /*view*/, std::size_t /*section*/) {}
};

class TableView : public ScrollView {
public:
    static constexpr double kAutomaticDimension = -1;
    static constexpr double kDefaultSectionHeaderHeight = 28;

    TableView();
    explicit TableView(Rect frame);

    // Both held weakly. Setting the delegate also makes it the scroll delegate.
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setTableDelegate(const std::shared_ptr<TableViewDelegate>& delegate);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    // A cell for the identifier: one that scrolled away (after prepareForReuse), else a new one from the
    // prototype; nullptr (said on the print sink) for an identifier nobody registered.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);

    void setRowHeight(double height);
    void setEstimatedRowHeight(double height);

    // Below the last row, held strongly; nothing: none.
    void setTableFooterView(std::shared_ptr<View> view);

    // Asks the data source again for everything.
    void reloadData();

    enum class RowAnimation { None, Fade, Automatic };
    // Removes rows the data source no longer has. Paths out of range, or counts of the data source that do
    // not match the deletion, are said on the print sink and the table reloads instead.
    void deleteRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
    static constexpr double kRowAnimationDuration = 0.3;
    std::size_t numberOfSections() const { return rowCounts_.size(); }
    std::size_t numberOfRows(std::size_t section) const;

    // The cell of a row in view, or nothing.
    std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    // The row's rectangle in the table's content coordinates.
    Rect rectForRow(IndexPath indexPath) const;
    // The section header's rectangle (0 high without a header), and its view while it is in view.
    Rect rectForHeader(std::size_t section) const;
    std::shared_ptr<View> headerView(std::size_t section) const;

    enum class ScrollPosition { None, Top, Middle, Bottom };

    // Selection by code tells the delegate nothing (as by the user it does).
    void selectRow(std::optional<IndexPath> indexPath, bool animated);
    void deselectRow(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

    void layoutSubviews() override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    void contentOffsetDidChange() override;

private:
    std::size_t flatIndex(IndexPath indexPath) const;
    IndexPath pathOf(std::size_t flat) const;
    double heightOf(IndexPath indexPath);
    void recomputeOffsets();
    void placeCells();
    void recycle(std::size_t flat);
    double headerHeightOf(std::size_t section);
    void placeHeaders();
    void removeHeaders();
    std::optional<std::size_t> rowAt(double y) const;
    void removeLeavingCell(const std::shared_ptr<TableViewCell>& cell);

    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;
    std::vector<std::size_t> rowCounts_;
    std::vector<double> heights_;   // per row, flat
    std::vector<bool> measured_;    // automatic heights measured
    std::vector<double> tops_;      // per row, flat
    std::vector<double> headerHeights_;  // per section
    std::vector<double> headerTops_;     // per section
    std::map<std::size_t, std::shared_ptr<View>> headerViews_;  // headers in view, by section
    std::map<std::size_t, std::shared_ptr<TableViewCell>> visible_;
    // Cells of deleted rows while they fade out.
    std::vector<std::shared_ptr<TableViewCell>> leaving_;
    std::shared_ptr<View> footerView_;
    double rowHeight_ = 44;
    double estimatedRowHeight_ = 44;
    bool allowsSelection_ = true;
    bool loaded_ = false;
    // Set while placeCells runs: a row measured there may shorten the content and so move the offset, which the
    // placing then follows itself.
    bool placingCells_ = false;
    std::optional<IndexPath> selected_;
    std::optional<std::size_t> touchedRow_;
};

}  // namespace platform
