/*
 * Keeps a table's rows, sections, headers and footer stacked in one scrolling column, with cells
 * only for the rows in view. reloadData asks the data source for counts and fills the per-row
 * arrays heights_, measured_ and tops_, which number the rows of all sections in one run (see
 * flatIndex and pathOf); recomputeOffsets stacks headers, rows and footer into tops and a content
 * size. layoutSubviews and content-offset changes run placeCells, which returns cells of rows that
 * left the view to reusePool_, asks the data source for cells of rows that came in, measures
 * automatic heights on the way, then places section headers. deleteRows edits the arrays in place
 * and moves or fades cells instead of reloading, and a touch that goes down and up on one row
 * selects it. The cell and standard header classes live here too, with a disclosure chevron drawn
 * once and shared by all cells.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/foundation/Logger.h"
#include "platform/ui/ImageView.h"

namespace platform {

namespace {

// The disclosure indicator: a chevron pointing right, 8 x 13 points, in the system's light grey.
std::shared_ptr<const Image> makeChevron() {
    // 16 x 26 pixels at scale 2 make the 8 x 13 points; each pixel is sampled on a 4 x 4 grid, and
    // the stroke is 3 pixels wide, 1.5 on each side of its centre line.
    constexpr double kScale = 2;
    constexpr int kWidth = 16, kHeight = 26, kSamples = 4;
    constexpr double kHalfStroke = 1.5;  // pixels
    constexpr std::uint32_t kRed = 0xC7, kGreen = 0xC7, kBlue = 0xCC;
    struct Segment {
        double x0, y0, x1, y1;
    };
    // In pixels: one stroke runs down-right from (3, 3) to (12, 13), the other down-left from
    // there to (3, 23).
    const Segment segments[] = {{3, 3, 12, 13}, {12, 13, 3, 23}};
    // A point is on the chevron when its distance to either segment is at most kHalfStroke; t
    // projects the point onto the segment and is clamped to [0, 1], so the ends come out as round
    // caps.
    auto inside = [&](double x, double y) {
        for (const auto& s : segments) {
            const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            const double t = std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            const double ex = x - s.x0 - t * dx, ey = y - s.y0 - t * dy;
            if (ex * ex + ey * ey <= kHalfStroke * kHalfStroke) return true;
        }
        return false;
    };
    // Zero is fully transparent, so pixels that no sample hits stay clear.
    std::vector<std::uint32_t> pixels(kWidth * kHeight, 0);
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4 x 4 grid inside the pixel: for pixel (0,
                    // 0), at 0.125, 0.375, 0.625 and 0.875 on each axis.
                    if (inside(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples)) ++hits;
                }
            }
            // Coverage becomes alpha: 16 hits give 255, 8 hits give 127 (255 * 8 / 16 = 127.5,
            // truncated).
            const std::uint32_t alpha = static_cast<std::uint32_t>(255 * hits / (kSamples * kSamples));
            // Alpha goes in the top byte, then red, green and blue, each multiplied by alpha /
            // 255, so the colour is premultiplied and an uncovered pixel is all zero.
            pixels[py * kWidth + px] =
                (alpha << 24) | ((kRed * alpha / 255) << 16) | ((kGreen * alpha / 255) << 8) | (kBlue * alpha / 255);
        }
    }
    return std::make_shared<Image>(kWidth, kHeight, kScale, std::move(pixels));
}

// The image is built on the first call only; every later call, and every cell's indicator, shares
// that same image.
const std::shared_ptr<const Image>& chevron() {
    static const std::shared_ptr<const Image> image = makeChevron();
    return image;
}

}  // namespace

// ----- Cells

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>()) {
    setBackgroundColor(Color::white());
}

// The content view is attached on first use, so a caller that adds subviews right after making the
// cell finds it already inside the cell.
const std::shared_ptr<View>& TableViewCell::contentView() {
    attachContent();
    return contentView_;
}

void TableViewCell::attachContent() {
    // Attaching waits until a shared_ptr owns the cell (weak_from_this is expired inside the
    // constructor) and happens once, because afterwards the content view has a superview.
    if (contentView_->superview() || weak_from_this().expired()) return;
    // Index 0 puts the content view behind anything the cell already holds, such as the accessory.
    insertSubview(contentView_, 0);
    contentView_->setFrame(bounds());
}

// This gives a second chance to attach, for a cell whose contentView was first asked for before a
// shared_ptr owned it.
void TableViewCell::didMoveToSuperview() {
    View::didMoveToSuperview();
    attachContent();
}

void TableViewCell::setAccessoryType(AccessoryType type) {
    // Setting the same type changes nothing and requests no layout.
    if (type == accessoryType_) return;
    accessoryType_ = type;
    if (type == AccessoryType::DisclosureIndicator) {
        // The chevron view is made once per cell and kept while the type is None, so switching
        // back reuses it; it ignores touches so they reach the cell.
        if (!accessoryView_) {
            accessoryView_ = std::make_shared<ImageView>(chevron());
            accessoryView_->setUserInteractionEnabled(false);
        }
        addSubview(accessoryView_);
    } else if (accessoryView_) {
        accessoryView_->removeFromSuperview();
    }
    setNeedsLayout();
}

std::shared_ptr<ImageView> TableViewCell::accessoryView() const {
    return accessoryType_ == AccessoryType::DisclosureIndicator ? accessoryView_ : nullptr;
}

void TableViewCell::layoutSubviews() {
    attachContent();
    Rect content = bounds();
    // Only the disclosure indicator has a view. The content loses kAccessoryWidth at the right,
    // clamped at 0 for cells narrower than that.
    if (accessoryType_ != AccessoryType::None && accessoryView_) {
        content.size.width = std::max(0.0, content.size.width - kAccessoryWidth);
        const Size size = chevron()->size();
        // The chevron is centred in the accessory strip, then moved 4 points left. For a 320 x 44
        // cell and an 8 x 13 chevron: content width 290, x = 290 + 11 - 4 = 297, y = 15.5.
        accessoryView_->setFrame({content.maxX() + (kAccessoryWidth - size.width) / 2 - 4,
                                  (bounds().height() - size.height) / 2, size.width, size.height});
    }
    contentView_->setFrame(content);
    View::layoutSubviews();
}

// A change only marks the cell for redrawing; setting the same state does nothing.
void TableViewCell::setSelected(bool selected, bool) {
    if (selected == selected_) return;
    selected_ = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

// ----- Section headers

TableViewHeaderFooterView::TableViewHeaderFooterView() { setBackgroundColor(Color{0.97, 0.97, 0.97, 1}); }

// The label is made on the first call and added to the header then; layout is requested so that it
// gets its frame.
const std::shared_ptr<Label>& TableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::system(13, FontWeight::Semibold));
        textLabel_->setTextColor(Color{0.43, 0.43, 0.45, 1});
        addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

void TableViewHeaderFooterView::layoutSubviews() {
    View::layoutSubviews();
    // The label fills the header, less 16 points at the left and the right.
    if (textLabel_) textLabel_->setFrame(bounds().insetBy(16, 0));
}

// ----- The table

TableView::TableView() : TableView(Rect{}) {}

// The table bounces vertically even when its rows do not fill it.
TableView::TableView(Rect frame) : ScrollView(frame) { setAlwaysBounceVertical(true); }

// A new data source marks the table unloaded, and the next layout pass calls reloadData; the old
// rows and cells stay until then.
void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    loaded_ = false;
    setNeedsLayout();
}

// The same object becomes the scroll view's delegate, so scroll callbacks reach it too.
void TableView::setTableDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    tableDelegate_ = delegate;
    setDelegate(delegate);
}

// A second registration for the same identifier replaces the first factory; cells already in the
// pool remain.
void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

// A reused cell comes from the back of its pool, the one recycled most recently. Selection and
// highlight are cleared before prepareForReuse, so that method sees a plain cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    auto& pool = reusePool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->setSelected(false, false);
        cell->setHighlighted(false, false);
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(reuseIdentifier);
    // An empty factory counts as unregistered.
    if (it == factories_.end() || !it->second) {
        writeLine("Warning: no table cell is registered as \"" + reuseIdentifier + "\"");
        return nullptr;
    }
    auto cell = it->second();
    // A factory's cell without an identifier takes the one it was registered under, so recycling
    // returns it to this pool; a cell with its own identifier is pooled under that one.
    if (cell && cell->reuseIdentifier_.empty()) cell->reuseIdentifier_ = reuseIdentifier;
    return cell;
}

// A change after loading rebuilds every row's height; before loading, it applies at the first
// reloadData.
void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    if (loaded_) reloadData();
}

void TableView::setEstimatedRowHeight(double height) {
    estimatedRowHeight_ = height;
    if (loaded_) reloadData();
}

std::size_t TableView::numberOfRows(std::size_t section) const {
    return section < rowCounts_.size() ? rowCounts_[section] : 0;
}

// The rows of earlier sections plus the item: with row counts {3, 0, 2}, section 2 item 1 is 3 + 0
// + 1 = 4. Sections past the end add nothing, and the item is not range-checked.
std::size_t TableView::flatIndex(IndexPath indexPath) const {
    std::size_t flat = 0;
    for (std::size_t s = 0; s < indexPath.section && s < rowCounts_.size(); ++s) flat += rowCounts_[s];
    return flat + indexPath.item;
}

// This is the inverse of flatIndex and skips empty sections: with {3, 0, 2}, flat 4 gives section
// 2, item 1. An index past all rows gives section rowCounts_.size(), item 0.
IndexPath TableView::pathOf(std::size_t flat) const {
    for (std::size_t s = 0; s < rowCounts_.size(); ++s) {
        if (flat < rowCounts_[s]) return {s, flat};
        flat -= rowCounts_[s];
    }
    return {rowCounts_.size(), 0};
}

// The delegate's height wins unless it is kAutomaticDimension, with negatives becoming 0.
// Otherwise rowHeight is used, and automatic rows take the estimate until placeCells measures
// them.
double TableView::heightOf(IndexPath indexPath) {
    if (auto d = tableDelegate()) {
        if (auto h = d->heightForRow(*this, indexPath); h && *h != kAutomaticDimension) return std::max(0.0, *h);
    }
    return rowHeight_ == kAutomaticDimension ? estimatedRowHeight_ : rowHeight_;
}

// A delegate height applies even to a section without a title; otherwise only a non-empty title
// gives a header.
double TableView::headerHeightOf(std::size_t section) {
    if (auto d = tableDelegate()) {
        if (auto h = d->heightForHeader(*this, section)) return std::max(0.0, *h);
    }
    auto ds = dataSource();
    const auto title = ds ? ds->titleForHeader(*this, section) : std::nullopt;
    return title && !title->empty() ? kDefaultSectionHeaderHeight : 0;
}

// Each section's header and then its rows are stacked from y = 0. With one header of 28 and rows
// of 44, the rows start at 28, 72 and 116. The bound on i stops early if rowCounts_ promises more
// rows than heights_ holds.
void TableView::recomputeOffsets() {
    tops_.assign(heights_.size(), 0);
    headerTops_.assign(rowCounts_.size(), 0);
    // resize rather than assign keeps the header heights already worked out and only pads or trims
    // them to the section count.
    headerHeights_.resize(rowCounts_.size(), 0);
    double y = 0;
    std::size_t i = 0;
    for (std::size_t s = 0; s < rowCounts_.size(); ++s) {
        headerTops_[s] = y;
        y += headerHeights_[s];
        for (std::size_t r = 0; r < rowCounts_[s] && i < heights_.size(); ++r, ++i) {
            tops_[i] = y;
            y += heights_[i];
        }
    }
    // The footer keeps its own height, starts right after the last row and is widened to the
    // table.
    if (footerView_) {
        footerView_->setFrame({0, y, bounds().width(), footerView_->frame().height()});
        y += footerView_->frame().height();
    }
    // The content is exactly as wide as the table, so it scrolls only vertically.
    setContentSize({bounds().width(), y});
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (footerView_ == view) return;
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(view);
    if (footerView_) addSubview(footerView_);
    recomputeOffsets();
    setNeedsLayout();
}

// Every visible cell goes back to its pool first, so the data source's cellForRow can dequeue them
// again.
void TableView::reloadData() {
    loaded_ = true;
    std::vector<std::size_t> keys;
    for (auto& [flat, cell] : visible_) keys.push_back(flat);
    for (auto flat : keys) recycle(flat);

    rowCounts_.clear();
    auto ds = dataSource();
    if (ds) {
        const std::size_t sections = ds->numberOfSections(*this);
        for (std::size_t s = 0; s < sections; ++s) rowCounts_.push_back(ds->numberOfRows(*this, s));
    }
    std::size_t total = 0;
    for (auto n : rowCounts_) total += n;
    heights_.assign(total, 0);
    measured_.assign(total, false);
    // All rows start unmeasured, at the height heightOf gives, which is the estimate for automatic
    // rows.
    for (std::size_t i = 0; i < total; ++i) heights_[i] = heightOf(pathOf(i));
    // Header views are dropped rather than refreshed, so placeHeaders asks the delegate or data
    // source again.
    removeHeaders();
    headerHeights_.assign(rowCounts_.size(), 0);
    for (std::size_t s = 0; s < rowCounts_.size(); ++s) headerHeights_[s] = headerHeightOf(s);
    recomputeOffsets();
    // A selection whose row no longer exists is dropped; one still in range keeps its path, even
    // though that path may now name other data.
    if (selected_ && (selected_->section >= rowCounts_.size() || selected_->item >= rowCounts_[selected_->section])) {
        selected_.reset();
    }
    setNeedsLayout();
}

void TableView::deleteRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation) {
    // Before the first load there is nothing to move, so a full load takes the place of the
    // deletion.
    if (!loaded_) {
        reloadData();
        return;
    }
    // The rows to drop, as flat indices of the table as it stands, and how many go from each section.
    std::vector<std::size_t> deleted;
    std::vector<std::size_t> perSection(rowCounts_.size(), 0);
    bool valid = true;
    // A path out of range stops the check; a repeated path counts once.
    for (const auto& path : indexPaths) {
        if (path.section >= rowCounts_.size() || path.item >= rowCounts_[path.section]) {
            valid = false;
            break;
        }
        const std::size_t flat = flatIndex(path);
        if (std::find(deleted.begin(), deleted.end(), flat) != deleted.end()) continue;
        deleted.push_back(flat);
        ++perSection[path.section];
    }
    auto ds = dataSource();
    // The data source must already show the deletion: the same section count, and each section
    // short by exactly its deleted rows. With counts {3, 2}, deleting (0,1) twice gives perSection
    // {1, 0}, so the source must say 2 and 2.
    if (valid && ds) {
        valid = ds->numberOfSections(*this) == rowCounts_.size();
        for (std::size_t s = 0; valid && s < rowCounts_.size(); ++s) {
            valid = ds->numberOfRows(*this, s) == rowCounts_[s] - perSection[s];
        }
    }
    if (!valid || !ds) {
        writeLine("Warning: the rows to delete do not match the table's data; the table is reloaded");
        reloadData();
        return;
    }
    // An empty list of paths leaves the table as it is.
    if (deleted.empty()) return;
    std::sort(deleted.begin(), deleted.end());
    // A surviving row's new index is its old one less the deleted rows before it: with deleted {1,
    // 4}, row 5 becomes 3 and row 2 becomes 1.
    auto shift = [&](std::size_t flat) {
        return flat - static_cast<std::size_t>(std::lower_bound(deleted.begin(), deleted.end(), flat) - deleted.begin());
    };
    auto isDeleted = [&](std::size_t flat) { return std::binary_search(deleted.begin(), deleted.end(), flat); };

    const bool animated = animation != RowAnimation::None;
    std::map<std::size_t, std::shared_ptr<TableViewCell>> moved;
    std::vector<std::shared_ptr<TableViewCell>> fading;
    // Surviving rows keep their cells under their new indices. A deleted row's cell either fades,
    // held in leaving_ until the animation ends, or goes straight back to its pool.
    for (auto& [flat, cell] : visible_) {
        if (!isDeleted(flat)) {
            moved[shift(flat)] = cell;
        } else if (animated) {
            leaving_.push_back(cell);
            fading.push_back(cell);
        } else {
            cell->removeFromSuperview();
            reusePool_[cell->reuseIdentifier()].push_back(cell);
        }
    }
    visible_ = std::move(moved);
    std::optional<std::size_t> selectedFlat;
    // The selection becomes a flat index before rowCounts_ changes, because flatIndex reads the
    // counts.
    if (selected_) selectedFlat = flatIndex(*selected_);
    for (std::size_t s = 0; s < rowCounts_.size(); ++s) rowCounts_[s] -= perSection[s];
    // Erasing from the highest index down keeps the lower indices valid.
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        heights_.erase(heights_.begin() + static_cast<std::ptrdiff_t>(*it));
        measured_.erase(measured_.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    selected_.reset();
    // A selected row that was deleted clears the selection; a surviving one moves with its row.
    if (selectedFlat && !isDeleted(*selectedFlat)) selected_ = pathOf(shift(*selectedFlat));

    auto rearrange = [&] {
        // A shorter content pulls an offset past its end back (the scroll view keeps it in range).
        recomputeOffsets();
        placeCells();
    };
    if (!animated) {
        // Without animation, the new frames apply at once, even inside an enclosing animation
        // block.
        View::performWithoutAnimation(rearrange);
        return;
    }
    // The completion holds the table weakly, so a table destroyed before the fade ends is not kept
    // alive, and its fading cells are left as they are.
    std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
    // Inside the block, the fading cells go transparent and the surviving cells slide to their new
    // tops; cells that come into view are set in place without animation by placeCells.
    View::animate(kRowAnimationDuration, 0, AnimationOptions{AnimationCurve::EaseInOut, true}, [&] {
        for (auto& cell : fading) cell->setAlpha(0);
        rearrange();
    }, [weak, fading](bool) {
        auto self = weak.lock();
        if (!self) return;
        // Each faded cell is pooled only if it is still in leaving_.
        for (auto& cell : fading) self->removeLeavingCell(cell);
    });
}

// A cell that is no longer in leaving_ is ignored, so a second call for it does nothing. Alpha is
// restored without animation, so a reused cell does not fade back in.
void TableView::removeLeavingCell(const std::shared_ptr<TableViewCell>& cell) {
    auto it = std::find(leaving_.begin(), leaving_.end(), cell);
    if (it == leaving_.end()) return;
    leaving_.erase(it);
    cell->removeFromSuperview();
    View::performWithoutAnimation([&] { cell->setAlpha(1); });
    reusePool_[cell->reuseIdentifier()].push_back(cell);
}

// Binary search over the row tops, which never decrease: upper_bound finds the first top past y,
// and the row before it holds y unless y lies below that row's bottom, in a later header or the
// footer. With tops {28, 72} and heights 44, y = 80 gives row 1 and y = 10 gives nothing.
std::optional<std::size_t> TableView::rowAt(double y) const {
    if (tops_.empty() || y < 0) return std::nullopt;
    auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    // Above the first row: the first section's header.
    if (it == tops_.begin()) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - tops_.begin()) - 1;
    if (y >= tops_[i] + heights_[i]) return std::nullopt;
    return i;
}

void TableView::recycle(std::size_t flat) {
    auto it = visible_.find(flat);
    if (it == visible_.end()) return;
    auto cell = it->second;
    visible_.erase(it);
    cell->removeFromSuperview();
    reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::removeHeaders() {
    for (auto& [section, view] : headerViews_) view->removeFromSuperview();
    headerViews_.clear();
}

void TableView::placeHeaders() {
    // Only headers that overlap the visible band [y0, y1) get views; zero-height headers never do.
    const double y0 = contentOffset().y;
    const double y1 = y0 + bounds().height();
    const double width = bounds().width();
    for (std::size_t s = 0; s < headerHeights_.size() && s < headerTops_.size(); ++s) {
        const Rect frame{0, headerTops_[s], width, headerHeights_[s]};
        const bool inView = frame.height() > 0 && frame.maxY() > y0 && frame.minY() < y1;
        auto it = headerViews_.find(s);
        if (!inView) {
            if (it != headerViews_.end()) {
                it->second->removeFromSuperview();
                headerViews_.erase(it);
            }
            continue;
        }
        // A header already shown only moves; its view is not asked for again.
        if (it != headerViews_.end()) {
            it->second->setFrame(frame);
            continue;
        }
        auto d = tableDelegate();
        std::shared_ptr<View> header = d ? d->viewForHeader(*this, s) : nullptr;
        if (!header) {
            auto ds = dataSource();
            const auto title = ds ? ds->titleForHeader(*this, s) : std::nullopt;
            // With no delegate view and no title, there is no view, although the section keeps its
            // header height.
            if (!title || title->empty()) continue;
            auto standard = std::make_shared<TableViewHeaderFooterView>();
            standard->textLabel()->setText(*title);
            header = standard;
        }
        // The frame is set before the view joins the table and outside any animation, so the
        // header appears in place.
        View::performWithoutAnimation([&] { header->setFrame(frame); });
        headerViews_[s] = header;
        if (d) d->willDisplayHeaderView(*this, *header, s);
        addSubview(header);
    }
}

void TableView::placeCells() {
    auto ds = dataSource();
    // With nothing to show, all cells are recycled; headers are still placed if the table is
    // loaded and has a data source.
    if (!loaded_ || !ds || heights_.empty()) {
        std::vector<std::size_t> keys;
        for (auto& [flat, cell] : visible_) keys.push_back(flat);
        for (auto flat : keys) recycle(flat);
        if (loaded_ && ds) {
            placeHeaders();
        } else {
            removeHeaders();
        }
        return;
    }
    const double width = bounds().width();
    const bool automatic = rowHeight_ == kAutomaticDimension;
    // placeCells can be re-entered while it runs, for example from a layout pass. The guard
    // restores the earlier value of placingCells_ on every return, so only the outermost call
    // clears it.
    const bool nested = placingCells_;
    placingCells_ = true;
    struct Placing {
        bool& flag;
        bool nested;
        ~Placing() { flag = nested; }
    } placing{placingCells_, nested};
    const Point startOffset = contentOffset();
    std::vector<std::size_t> added;
    // Measuring a row may change the heights, and so which rows are in view: go round until it settles.
    auto recycleOutOfView = [&](double y0, double y1) {
        std::vector<std::size_t> gone;
        for (auto& [i, cell] : visible_) {
            if (tops_[i] + heights_[i] <= y0 || tops_[i] >= y1) gone.push_back(i);
        }
        for (auto i : gone) recycle(i);
    };
    // There are at most 8 rounds, and a round repeats only when a measurement changed a height.
    for (int round = 0; round < 8; ++round) {
        const double y0 = contentOffset().y;
        const double y1 = y0 + bounds().height();
        // Rows that left first, so the rows that come can reuse their cells.
        recycleOutOfView(y0, y1);
        bool heightsChanged = false;
        for (std::size_t i = 0; i < heights_.size(); ++i) {
            // Rows are in top order, so the first row starting at or below the view's bottom ends
            // the scan.
            if (tops_[i] >= y1) break;
            if (tops_[i] + heights_[i] <= y0 || visible_.count(i)) continue;
            const IndexPath path = pathOf(i);
            auto cell = ds->cellForRow(*this, path);
            // If the data source returns no cell, the row stays blank and is asked for again on
            // the next pass.
            if (!cell) continue;
            visible_[i] = cell;
            added.push_back(i);
            // Each automatic row is measured once, the first time it gets a cell; a fixed height
            // from the delegate is never replaced by the measurement.
            if (automatic && !measured_[i]) {
                measured_[i] = true;
                bool delegateAnswers = false;
                if (auto d = tableDelegate()) {
                    auto h = d->heightForRow(*this, path);
                    delegateAnswers = h && *h != kAutomaticDimension;
                }
                if (!delegateAnswers) {
                    // The cell is measured at the table's width with height 0, and a result of 0
                    // or less keeps the estimate. With an estimate of 44 and a cell that fits at
                    // 60, the rows below move down 16.
                    const double h = cell->sizeThatFits({width, 0}).height;
                    if (h > 0 && h != heights_[i]) {
                        heights_[i] = h;
                        heightsChanged = true;
                        // The rows below move now, so a row pushed out of view by this one gets no cell.
                        recomputeOffsets();
                    }
                }
            }
        }
        // Heights settled with no change, so another round would give the same result.
        if (!heightsChanged) break;
        recomputeOffsets();
    }
    // A final sweep drops cells whose rows a measurement pushed out of view.
    recycleOutOfView(contentOffset().y, contentOffset().y + bounds().height());
    for (auto& [i, cell] : visible_) {
        const Rect frame{0, tops_[i], width, heights_[i]};
        if (cell->superview().get() != this) {
            // A cell coming into view starts where its row is, even inside an animation.
            View::performWithoutAnimation([&cell = cell, &frame] { cell->setFrame(frame); });
        } else {
            cell->setFrame(frame);
        }
        // Selection is applied again to every placed cell, since a reused cell arrives deselected.
        const bool isSelected = selected_ && *selected_ == pathOf(i);
        cell->setSelected(isSelected, false);
        if (cell->superview().get() != this) {
            // The delegate hears only about cells obtained in this call.
            if (std::find(added.begin(), added.end(), i) != added.end()) {
                if (auto d = tableDelegate()) d->willDisplayCell(*this, *cell, pathOf(i));
            }
            // Index 0 keeps cells beneath the headers and the footer.
            insertSubview(cell, 0);
        }
    }
    placeHeaders();
    // Rows measured shorter pulled the offset back: the next pass places the rows that came into view.
    if (contentOffset() != startOffset) setNeedsLayout();
}

// reloadData runs on the first layout or after a new data source; then the content width is
// matched to a resized table before cells are placed.
void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!loaded_) reloadData();
    if (contentSize().width != bounds().width()) setContentSize({bounds().width(), contentSize().height});
    placeCells();
}

// Each scroll step places cells; an offset change caused during placeCells itself is left to the
// setNeedsLayout at its end.
void TableView::contentOffsetDidChange() {
    if (loaded_ && !placingCells_) placeCells();
}

Rect TableView::rectForHeader(std::size_t section) const {
    if (section >= headerTops_.size() || section >= headerHeights_.size()) return {};
    return {0, headerTops_[section], bounds().width(), headerHeights_[section]};
}

std::shared_ptr<View> TableView::headerView(std::size_t section) const {
    auto it = headerViews_.find(section);
    return it == headerViews_.end() ? nullptr : it->second;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath indexPath) const {
    // The range check keeps an out-of-range path from landing, through flatIndex, on another
    // section's row.
    if (indexPath.section >= rowCounts_.size() || indexPath.item >= rowCounts_[indexPath.section]) return nullptr;
    auto it = visible_.find(flatIndex(indexPath));
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& [i, cell] : visible_) cells.push_back(cell);
    return cells;
}

Rect TableView::rectForRow(IndexPath indexPath) const {
    if (indexPath.section >= rowCounts_.size() || indexPath.item >= rowCounts_[indexPath.section]) return {};
    const std::size_t i = flatIndex(indexPath);
    return {0, tops_[i], bounds().width(), heights_[i]};
}

// The old cell is deselected first, so passing the same path or nothing works. Only rows with
// cells change now; the others pick up the selection in placeCells.
void TableView::selectRow(std::optional<IndexPath> indexPath, bool animated) {
    if (selected_) {
        if (auto old = cellForRow(*selected_)) old->setSelected(false, animated);
    }
    selected_ = indexPath;
    if (selected_) {
        if (auto cell = cellForRow(*selected_)) cell->setSelected(true, animated);
    }
}

void TableView::deselectRow(IndexPath indexPath, bool animated) {
    // Only the row that is currently selected can be deselected.
    if (selected_ != indexPath) return;
    if (auto cell = cellForRow(indexPath)) cell->setSelected(false, animated);
    selected_.reset();
}

// A touch on a row is kept from the scroll view, so it does not scroll. Touches off the rows, or
// every touch when selection is off, go to the scroll view.
void TableView::touchesBegan(const Touch& touch) {
    touchedRow_.reset();
    if (allowsSelection_) touchedRow_ = rowAt(touch.location(this).y);
    if (!touchedRow_) {
        ScrollView::touchesBegan(touch);
        return;
    }
    if (auto it = visible_.find(*touchedRow_); it != visible_.end()) {
        // The highlight follows the cell's selection style, but the row is tracked either way.
        if (it->second->selectionStyle() != TableViewCell::SelectionStyle::None) it->second->setHighlighted(true, false);
    }
}

void TableView::touchesMoved(const Touch& touch) {
    if (!touchedRow_) ScrollView::touchesMoved(touch);
}

void TableView::touchesEnded(const Touch& touch) {
    if (!touchedRow_) {
        ScrollView::touchesEnded(touch);
        return;
    }
    const std::size_t row = *touchedRow_;
    touchedRow_.reset();
    if (auto it = visible_.find(row); it != visible_.end()) it->second->setHighlighted(false, false);
    // Lifting the finger off the row it went down on cancels the tap. keep holds the table alive
    // while the delegate runs, in case the delegate drops the other references.
    if (rowAt(touch.location(this).y) != row) return;
    auto keep = shared_from_this();
    const IndexPath path = pathOf(row);
    auto d = tableDelegate();
    // A different previous selection is deselected and reported first; tapping the selected row
    // again reports only didSelectRow.
    if (selected_ && *selected_ != path) {
        const IndexPath old = *selected_;
        deselectRow(old, false);
        if (d) d->didDeselectRow(*this, old);
    }
    selectRow(path, false);
    if (d) d->didSelectRow(*this, path);
}

// Cancelling removes the highlight and forgets the row without selecting it.
void TableView::touchesCancelled(const Touch& touch) {
    if (!touchedRow_) {
        ScrollView::touchesCancelled(touch);
        return;
    }
    if (auto it = visible_.find(*touchedRow_); it != visible_.end()) it->second->setHighlighted(false, false);
    touchedRow_.reset();
}

}  // namespace platform
