/*
 * Places a collection's items, section headers and footers, and keeps views only for what is in
 * view. reloadData reads the section and item counts from the data source. computeFrames gathers
 * header and footer sizes, asks the layout for frames in content coordinates and sets the content
 * size. placeCells recycles cells and supplementary views whose frames left bounds() and asks the
 * data source for those that came into it. layoutSubviews and scrolling drive this, and new views
 * come from per-identifier pools before registered factories; a touch on an item highlights its
 * cell and selects the item when released over it.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/foundation/Logger.h"

namespace platform {

// ----- Cells

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>()) {}

// Attaches the content view first when it can, so subviews a caller adds to it end up inside the
// cell.
const std::shared_ptr<View>& CollectionViewCell::contentView() {
    attachContent();
    return contentView_;
}

void CollectionViewCell::attachContent() {
    // weak_from_this() is expired while no shared_ptr owns the cell yet (as in its constructor),
    // so attaching waits for a later call from contentView(), didMoveToSuperview or
    // layoutSubviews.
    if (contentView_->superview() || weak_from_this().expired()) return;
    insertSubview(contentView_, 0);
    contentView_->setFrame(bounds());
}

// Having a superview means the cell is owned by now, so an attach that was put off can happen
// here.
void CollectionViewCell::didMoveToSuperview() {
    View::didMoveToSuperview();
    attachContent();
}

// Keeps the content view the cell's size on every pass, before the cell's own subviews lay out.
void CollectionViewCell::layoutSubviews() {
    attachContent();
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

// Only a real change asks for a redraw.
void CollectionViewCell::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setNeedsDisplay();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

// ----- Headers and footers

CollectionReusableView::CollectionReusableView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)) {}

// ----- Layouts

namespace {

// A size with either side zero or negative counts as none: a header of {320, 0} gives the section
// no header.
bool isEmpty(Size size) { return size.width <= 0 || size.height <= 0; }

}  // namespace

// Wraps layout()'s items section by section with no header or footer, whatever `supplements`
// holds.
std::vector<CollectionViewLayout::SectionFrames> CollectionViewLayout::layoutSections(
    const std::vector<std::size_t>& itemCounts, const std::vector<Supplements>&, double width) const {
    std::vector<SectionFrames> result;
    for (auto& items : layout(itemCounts, width)) result.push_back({std::nullopt, std::move(items), std::nullopt});
    return result;
}

// Each default answer is the layout's own property, so a delegate overrides only what it needs.
Size CollectionViewDelegateFlowLayout::sizeForItem(CollectionView&, CollectionViewFlowLayout& layout, IndexPath) {
    return layout.itemSize;
}
double CollectionViewDelegateFlowLayout::minimumLineSpacing(CollectionView&, CollectionViewFlowLayout& layout, std::size_t) {
    return layout.minimumLineSpacing;
}
double CollectionViewDelegateFlowLayout::minimumInteritemSpacing(CollectionView&, CollectionViewFlowLayout& layout,
                                                                 std::size_t) {
    return layout.minimumInteritemSpacing;
}
EdgeInsets CollectionViewDelegateFlowLayout::insetForSection(CollectionView&, CollectionViewFlowLayout& layout, std::size_t) {
    return layout.sectionInset;
}

// Keeps only the item frames of a flow with no supplements.
std::vector<std::vector<Rect>> CollectionViewFlowLayout::layout(const std::vector<std::size_t>& itemCounts,
                                                                double width) const {
    std::vector<std::vector<Rect>> result;
    for (auto& section : layoutSections(itemCounts, {}, width)) result.push_back(std::move(section.items));
    return result;
}

// Every item gets itemSize and every section the same insets and spacings.
std::vector<CollectionViewLayout::SectionFrames> CollectionViewFlowLayout::layoutSections(
    const std::vector<std::size_t>& itemCounts, const std::vector<Supplements>& supplements, double width) const {
    return flow(itemCounts, supplements, width, [this](IndexPath) { return itemSize; },
                [this](std::size_t) { return FlowValues{sectionInset, minimumLineSpacing, minimumInteritemSpacing}; });
}

// A delegate that is not a CollectionViewDelegateFlowLayout leaves the layout's own values in
// force.
std::vector<CollectionViewLayout::SectionFrames> CollectionViewFlowLayout::layoutSections(
    CollectionView& collection, const std::vector<std::size_t>& itemCounts, const std::vector<Supplements>& supplements,
    double width) const {
    auto sizer = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(collection.collectionDelegate());
    if (!sizer) return layoutSections(itemCounts, supplements, width);
    // The delegate's callbacks take a non-const layout while this method is const.
    auto& self = const_cast<CollectionViewFlowLayout&>(*this);
    return flow(
        itemCounts, supplements, width,
        [&](IndexPath indexPath) { return sizer->sizeForItem(collection, self, indexPath); },
        [&](std::size_t section) {
            return FlowValues{sizer->insetForSection(collection, self, section),
                              sizer->minimumLineSpacing(collection, self, section),
                              sizer->minimumInteritemSpacing(collection, self, section)};
        });
}

// `y` runs down through all sections, so each section starts where the previous one's footer or
// bottom inset ended. Example: width 320, no insets, 100x50 items, spacings 10: items land at x 0,
// 110 and 220; the fourth would start at 330 and 430 > 320, so it breaks to y 60; the section then
// ends at 60 + 50 + 10 - 10 = 110.
std::vector<CollectionViewLayout::SectionFrames> CollectionViewFlowLayout::flow(
    const std::vector<std::size_t>& itemCounts, const std::vector<Supplements>& supplements, double width,
    const std::function<Size(IndexPath)>& sizeOf, const std::function<FlowValues(std::size_t)>& valuesOf) const {
    std::vector<SectionFrames> result;
    double y = 0;
    for (std::size_t s = 0; s < itemCounts.size(); ++s) {
        const std::size_t count = itemCounts[s];
        const FlowValues values = valuesOf(s);
        // Never negative: insets wider than the collection give 0, and each line then holds a
        // single item.
        const double inner = std::max(0.0, width - values.inset.left - values.inset.right);
        // A section with no entry in `supplements` gets neither header nor footer.
        const Supplements sizes = s < supplements.size() ? supplements[s] : Supplements{};
        SectionFrames frames;
        if (!isEmpty(sizes.header)) {
            frames.header = Rect{0, y, width, sizes.header.height};
            y += sizes.header.height;
        }
        auto& section = frames.items;
        y += values.inset.top;
        std::vector<Rect> line;
        // A line is as tall as its tallest item. arrangeLine sees frames measured from the left
        // inset and they are shifted by it only afterwards; `y` then moves past the line and one
        // line spacing.
        auto finishLine = [&] {
            if (line.empty()) return;
            double lineHeight = 0;
            for (const auto& r : line) lineHeight = std::max(lineHeight, r.height());
            arrangeLine(line, inner);
            for (auto& r : line) section.push_back(r.offsetBy(values.inset.left, 0));
            y += lineHeight + values.lineSpacing;
            line.clear();
        };
        for (std::size_t i = 0; i < count; ++i) {
            const Size size = sizeOf(IndexPath{s, i});
            // The first item of a line always sits at 0, even when wider than `inner`, so an
            // oversized item takes a line of its own.
            const double x = line.empty() ? 0 : line.back().maxX() + values.interitemSpacing;
            // An item ending exactly at `inner` still fits; only going past it breaks the line.
            if (!line.empty() && x + size.width > inner) {
                finishLine();
                line.push_back({0, y, size.width, size.height});
            } else {
                line.push_back({x, y, size.width, size.height});
            }
        }
        finishLine();
        // Takes back the spacing added after the last line so the bottom inset follows it
        // directly; a section with no items finished no line and has nothing to take back.
        if (count > 0) y -= values.lineSpacing;
        y += values.inset.bottom;
        if (!isEmpty(sizes.footer)) {
            // Unlike the header, which spans the full width, the footer keeps its own width from
            // the left edge.
            frames.footer = Rect{0, y, sizes.footer.width, sizes.footer.height};
            y += sizes.footer.height;
        }
        result.push_back(std::move(frames));
    }
    return result;
}

// The base flow keeps the frames packed as they were placed.
void CollectionViewFlowLayout::arrangeLine(std::vector<Rect>&, double) const {
    // Packed from the left, minimumInteritemSpacing apart.
}

// Centres the line's span, first item's left edge to last item's right edge. Example: width 320,
// two 100-wide items 10 apart: used 210, shift (320 - 210) / 2 = 55, so they land at 55 and 165.
void CenteredFlowLayout::arrangeLine(std::vector<Rect>& line, double width) const {
    if (line.empty()) return;
    const double used = line.back().maxX() - line.front().x();
    const double shift = (width - used) / 2 - line.front().x();
    for (auto& r : line) r = r.offsetBy(shift, 0);
}

// ----- The collection

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {}

// A null layout falls back to a flow layout. A size of {-1, -1} never matches real bounds, so the
// next layoutSubviews recomputes the frames.
void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    layout_ = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
    framesSize_ = {-1, -1};
    setNeedsLayout();
}

// Clearing loaded_ makes the next layoutSubviews call reloadData.
void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    loaded_ = false;
    setNeedsLayout();
}

void CollectionView::setCollectionDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    collectionDelegate_ = delegate;
    setDelegate(delegate);
}

void CollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

// The pool for the identifier is used first; the registered factory only when the pool is empty.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                         IndexPath indexPath) {
    // A cell comes with its item's frame, so the data source can configure it for its size.
    const auto placed = [&](std::shared_ptr<CollectionViewCell> cell) {
        // The frame is applied only when one exists for the path; otherwise the cell keeps the
        // frame it had.
        if (cell && indexPath.section < frames_.size() && indexPath.item < frames_[indexPath.section].size()) {
            cell->setFrame(frames_[indexPath.section][indexPath.item]);
        }
        return cell;
    };
    auto& pool = reusePool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // Selection and highlight are cleared before prepareForReuse, so the subclass hook sees a
        // reset cell.
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
        return placed(cell);
    }
    auto it = factories_.find(reuseIdentifier);
    // No factory, or an empty function, gives a warning and nullptr; placeCells skips an item
    // whose cell is null.
    if (it == factories_.end() || !it->second) {
        writeLine("Warning: no collection cell is registered as \"" + reuseIdentifier + "\"");
        return nullptr;
    }
    auto cell = it->second();
    // A cell made with no identifier takes the one it was asked for, so recycle returns it to this
    // pool.
    if (cell && cell->reuseIdentifier_.empty()) cell->reuseIdentifier_ = reuseIdentifier;
    return placed(cell);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                               SupplementaryFactory factory) {
    supplementaryFactories_[{kind, reuseIdentifier}] = std::move(factory);
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(
    const std::string& kind, const std::string& reuseIdentifier, IndexPath) {
    // Pools are keyed by kind and identifier. A reused view keeps its old frame until
    // placeSupplementaryViews sets one.
    auto& pool = supplementaryPool_[{kind, reuseIdentifier}];
    if (!pool.empty()) {
        auto view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto it = supplementaryFactories_.find({kind, reuseIdentifier});
    if (it == supplementaryFactories_.end() || !it->second) {
        writeLine("Warning: no collection view of kind \"" + kind + "\" is registered as \"" + reuseIdentifier + "\"");
        return nullptr;
    }
    auto view = it->second();
    if (view && view->reuseIdentifier_.empty()) view->reuseIdentifier_ = reuseIdentifier;
    // Pooled under the kind it was asked for.
    if (view) view->kind_ = kind;
    return view;
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryView(const std::string& kind,
                                                                          std::size_t section) const {
    // Holds only views currently placed, keyed by kind and section.
    auto it = visibleSupplementary_.find({kind, section});
    return it == visibleSupplementary_.end() ? nullptr : it->second;
}

std::optional<Rect> CollectionView::frameForSupplementaryView(const std::string& kind, std::size_t section) const {
    // Any kind other than the two section kinds gives nothing, even though footerFrames_ was
    // picked for it.
    const auto& frames = kind == kSectionHeader ? headerFrames_ : footerFrames_;
    if ((kind != kSectionHeader && kind != kSectionFooter) || section >= frames.size()) return std::nullopt;
    return frames[section];
}

std::size_t CollectionView::numberOfItems(std::size_t section) const {
    // A section past the end has no items.
    return section < itemCounts_.size() ? itemCounts_[section] : 0;
}

// Each section's sizes start from the flow layout's reference sizes (zero for other layouts), and
// the delegate overrides each one it answers. The content is as wide as the bounds and as tall as
// the lowest frame of any item, header or footer.
void CollectionView::computeFrames() {
    std::vector<CollectionViewLayout::Supplements> supplements;
    const auto* flow = dynamic_cast<const CollectionViewFlowLayout*>(layout_.get());
    auto d = collectionDelegate();
    for (std::size_t s = 0; s < itemCounts_.size(); ++s) {
        CollectionViewLayout::Supplements sizes;
        if (flow) sizes = {flow->headerReferenceSize, flow->footerReferenceSize};
        if (d) {
            if (auto header = d->referenceSizeForHeaderInSection(*this, s)) sizes.header = *header;
            if (auto footer = d->referenceSizeForFooterInSection(*this, s)) sizes.footer = *footer;
        }
        supplements.push_back(sizes);
    }
    auto sections = layout_->layoutSections(*this, itemCounts_, supplements, bounds().width());
    // layoutSubviews compares the bounds with this to know when the frames are stale.
    framesSize_ = bounds().size;
    frames_.clear();
    headerFrames_.clear();
    footerFrames_.clear();
    double bottom = 0;
    for (auto& section : sections) {
        for (auto& r : section.items) bottom = std::max(bottom, r.maxY());
        if (section.header) bottom = std::max(bottom, section.header->maxY());
        if (section.footer) bottom = std::max(bottom, section.footer->maxY());
        frames_.push_back(std::move(section.items));
        headerFrames_.push_back(section.header);
        footerFrames_.push_back(section.footer);
    }
    setContentSize({bounds().width(), bottom});
}

void CollectionView::reloadData() {
    loaded_ = true;
    // Keys are copied first because recycle erases from the map being walked.
    std::vector<IndexPath> keys;
    for (auto& [path, cell] : visible_) keys.push_back(path);
    for (auto& path : keys) recycle(path);
    std::vector<SupplementaryKey> supplementary;
    for (auto& [key, view] : visibleSupplementary_) supplementary.push_back(key);
    for (auto& key : supplementary) recycleSupplementary(key);
    itemCounts_.clear();
    // Without a data source there are no sections and no frames.
    if (auto ds = dataSource()) {
        const std::size_t sections = ds->numberOfSections(*this);
        for (std::size_t s = 0; s < sections; ++s) itemCounts_.push_back(ds->numberOfItems(*this, s));
    }
    // Frames are recomputed right away, so the bounds-size check in layoutSubviews then finds them
    // current.
    computeFrames();
    setNeedsLayout();
}

// The cell goes back to the pool of its own reuseIdentifier, which may differ from the one it was
// first asked for.
void CollectionView::recycle(IndexPath path) {
    auto it = visible_.find(path);
    if (it == visible_.end()) return;
    auto cell = it->second;
    visible_.erase(it);
    cell->removeFromSuperview();
    reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::recycleSupplementary(const SupplementaryKey& key) {
    auto it = visibleSupplementary_.find(key);
    if (it == visibleSupplementary_.end()) return;
    auto view = it->second;
    visibleSupplementary_.erase(it);
    view->removeFromSuperview();
    // The same kind and identifier key that dequeueReusableSupplementaryView reads from.
    supplementaryPool_[{view->kind_, view->reuseIdentifier()}].push_back(view);
}

// Drops views whose section lost its frame, that left the visible area, or all of them when the
// data source is gone. Then each header or footer frame in view either keeps its view or asks the
// data source; nullptr leaves the room empty and is asked for again on the next pass.
void CollectionView::placeSupplementaryViews(const std::shared_ptr<CollectionViewDataSource>& ds,
                                             const Rect& visibleArea) {
    std::vector<SupplementaryKey> gone;
    for (auto& [key, view] : visibleSupplementary_) {
        const auto frame = frameForSupplementaryView(key.first, key.second);
        if (!ds || !frame || !frame->intersects(visibleArea)) gone.push_back(key);
    }
    for (auto& key : gone) recycleSupplementary(key);
    if (!ds) return;
    for (const char* kind : {kSectionHeader, kSectionFooter}) {
        const auto& frames = std::string(kind) == kSectionHeader ? headerFrames_ : footerFrames_;
        for (std::size_t s = 0; s < frames.size(); ++s) {
            if (!frames[s] || !frames[s]->intersects(visibleArea)) continue;
            const SupplementaryKey key{kind, s};
            auto it = visibleSupplementary_.find(key);
            std::shared_ptr<CollectionReusableView> view;
            if (it != visibleSupplementary_.end()) {
                view = it->second;
            } else {
                view = ds->viewForSupplementaryElement(*this, kind, IndexPath{s, 0});
                if (!view) continue;
                // A view the data source made without dequeuing has no kind yet; it takes the one
                // it is shown as so it can be pooled.
                if (view->kind_.empty()) view->kind_ = kind;
                visibleSupplementary_[key] = view;
            }
            view->setFrame(*frames[s]);
            // Inserted only when not already a child, at index 0.
            if (view->superview().get() != this) insertSubview(view, 0);
        }
    }
}

void CollectionView::placeCells() {
    auto ds = dataSource();
    const Rect visibleArea = bounds();
    std::vector<IndexPath> gone;
    // Collected first, then recycled: a cell goes when the data source is gone, its path no longer
    // exists after a reload, or its frame left bounds().
    for (auto& [path, cell] : visible_) {
        if (!ds || path.section >= frames_.size() || path.item >= frames_[path.section].size() ||
            !frames_[path.section][path.item].intersects(visibleArea)) {
            gone.push_back(path);
        }
    }
    for (auto& path : gone) recycle(path);
    placeSupplementaryViews(ds, visibleArea);
    if (!ds) return;
    for (std::size_t s = 0; s < frames_.size(); ++s) {
        for (std::size_t i = 0; i < frames_[s].size(); ++i) {
            const Rect frame = frames_[s][i];
            if (!frame.intersects(visibleArea)) continue;
            const IndexPath path{s, i};
            auto it = visible_.find(path);
            std::shared_ptr<CollectionViewCell> cell;
            if (it != visible_.end()) {
                cell = it->second;
            } else {
                // willDisplayCell is sent only for a cell that just came into view.
                cell = ds->cellForItem(*this, path);
                if (!cell) continue;
                visible_[path] = cell;
                if (auto d = collectionDelegate()) d->willDisplayCell(*this, *cell, path);
            }
            cell->setFrame(frame);
            if (cell->superview().get() != this) insertSubview(cell, 0);
        }
    }
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Runs the first load and any load requested by setDataSource; reloadData records the frames'
    // size, so the check below does not compute them twice.
    if (!loaded_) reloadData();
    if (framesSize_ != bounds().size) computeFrames();
    placeCells();
}

void CollectionView::contentOffsetDidChange() {
    // Nothing is placed before the first load.
    if (loaded_) placeCells();
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(IndexPath indexPath) const {
    auto it = visible_.find(indexPath);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> cells;
    for (auto& [path, cell] : visible_) cells.push_back(cell);
    return cells;
}

// Scans every frame in section order and returns the first containing the point, which is in
// content coordinates like the frames.
std::optional<IndexPath> CollectionView::indexPathForItem(Point point) const {
    for (std::size_t s = 0; s < frames_.size(); ++s) {
        for (std::size_t i = 0; i < frames_[s].size(); ++i) {
            if (frames_[s][i].contains(point)) return IndexPath{s, i};
        }
    }
    return std::nullopt;
}

Rect CollectionView::frameForItem(IndexPath indexPath) const {
    // An index path out of range gives an empty Rect.
    if (indexPath.section >= frames_.size() || indexPath.item >= frames_[indexPath.section].size()) return {};
    return frames_[indexPath.section][indexPath.item];
}

void CollectionView::touchesBegan(const Touch& touch) {
    // A touch that starts on an item is kept from the scroll view, so it highlights instead of
    // scrolling; touchesMoved ignores it as well.
    touched_ = indexPathForItem(touch.location(this));
    if (!touched_) {
        ScrollView::touchesBegan(touch);
        return;
    }
    if (auto cell = cellForItem(*touched_)) cell->setHighlighted(true);
}

void CollectionView::touchesMoved(const Touch& touch) {
    if (!touched_) ScrollView::touchesMoved(touch);
}

void CollectionView::touchesEnded(const Touch& touch) {
    if (!touched_) {
        ScrollView::touchesEnded(touch);
        return;
    }
    const IndexPath path = *touched_;
    touched_.reset();
    if (auto cell = cellForItem(path)) cell->setHighlighted(false);
    // Selects only when the touch ends over the same item it began on.
    if (indexPathForItem(touch.location(this)) != path) return;
    // Holds the collection alive through didSelectItem, which may drop the last other reference to
    // it.
    auto keep = shared_from_this();
    if (auto d = collectionDelegate()) d->didSelectItem(*this, path);
}

void CollectionView::touchesCancelled(const Touch& touch) {
    if (!touched_) {
        ScrollView::touchesCancelled(touch);
        return;
    }
    // A cancelled touch clears the highlight and selects nothing.
    if (auto cell = cellForItem(*touched_)) cell->setHighlighted(false);
    touched_.reset();
}

}  // namespace platform
