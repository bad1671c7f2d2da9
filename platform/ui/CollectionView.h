#pragma once
// A collection: items in sections placed by a replaceable layout. As with tables, the data source gives the
// counts and the cells, made from prototypes by reuse identifier and reused once out of sight; only items in
// view have cells. A tap on an item selects it and tells the delegate.
//
// Layouts: the flow layout fills lines from the left, item after item minimumInteritemSpacing apart (itemSize,
// lines minimumLineSpacing apart, section insets), a line breaking where the next item would not fit; the
// centring flow layout breaks lines the same way and centres each line in the width.
//
// Supplementary views: a section may have a header above its items (its insets included) and a footer below
// them, each of the kind kSectionHeader or kSectionFooter. Their sizes come from the delegate
// (referenceSizeForHeaderInSection, referenceSizeForFooterInSection), else from the flow layout's
// headerReferenceSize and footerReferenceSize; a size of zero height or width leaves the section without that
// view. The flow layout gives a header the full width and a footer its own width, both from the left edge. The
// data source makes them like cells (registered and dequeued by kind and reuse identifier, reused once out of
// sight); only those in view are asked for. The content size is set by every layout of the frames.
//
// The data source's callbacks run inside the collection's layout pass: a constraint they change is applied by
// the next pass of the window, never inside this one.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

namespace platform {

class CollectionView;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView();
    virtual void setSelected(bool selected);
    virtual void setHighlighted(bool highlighted);
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    friend class CollectionView;
    void attachContent();

    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

// A section's header or footer.
class CollectionReusableView : public View {
public:
    explicit CollectionReusableView(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called before the view is handed out again.
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
    // The kind it was made for: the pool it goes back to.
    std::string kind_;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual std::size_t numberOfSections(CollectionView&) { return 1; }
    virtual std::size_t numberOfItems(CollectionView&, std::size_t section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, IndexPath indexPath) = 0;
    // The header or footer (`kind`) of section indexPath.section (item 0); nothing leaves the room empty.
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView&, const std::string& kind,
                                                                                IndexPath indexPath) {
        (void)kind;
        (void)indexPath;
        return nullptr;
    }
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void didSelectItem(CollectionView&, IndexPath) {}
    // Nothing: the flow layout's headerReferenceSize or footerReferenceSize.
    virtual std::optional<Size> referenceSizeForHeaderInSection(CollectionView&, std::size_t) { return std::nullopt; }
    virtual std::optional<Size> referenceSizeForFooterInSection(CollectionView&, std::size_t) { return std::nullopt; }
};

// Places the items of a collection.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    // The frames of every item, by section, in content coordinates, for a collection of `width`.
    virtual std::vector<std::vector<Rect>> layout(const std::vector<std::size_t>& itemCounts, double width) const = 0;

    struct Supplements {
        Size header;
        Size footer;
    };
    struct SectionFrames {
        std::optional<Rect> header;
        std::vector<Rect> items;
        std::optional<Rect> footer;
    };
    // The frames of every item with the sections' headers and footers (sizes in `supplements`, one per section;
    // a missing entry or an empty size: none). This layout places no headers or footers: only layout()'s items.
    virtual std::vector<SectionFrames> layoutSections(const std::vector<std::size_t>& itemCounts,
                                                      const std::vector<Supplements>& supplements, double width) const;
    // The same for `collection`, whose delegate may have a say (see CollectionViewDelegateFlowLayout).
    virtual std::vector<SectionFrames> layoutSections(CollectionView& /*collection*/,
                                                      const std::vector<std::size_t>& itemCounts,
                                                      const std::vector<Supplements>& supplements, double width) const {
        return layoutSections(itemCounts, supplements, width);
    }
};

class CollectionViewFlowLayout;

// A collection delegate that sizes the items of a flow layout, and sets its spacings and insets, section by
// section; each answer defaults to the layout's own value.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual Size sizeForItem(CollectionView&, CollectionViewFlowLayout& layout, IndexPath indexPath);
    virtual double minimumLineSpacing(CollectionView&, CollectionViewFlowLayout& layout, std::size_t section);
    virtual double minimumInteritemSpacing(CollectionView&, CollectionViewFlowLayout& layout, std::size_t section);
    virtual EdgeInsets insetForSection(CollectionView&, CollectionViewFlowLayout& layout, std::size_t section);
};

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize{50, 50};
    double minimumInteritemSpacing = 10;
    double minimumLineSpacing = 10;
    EdgeInsets sectionInset;
    // Each section's header and footer size unless the delegate says otherwise; none by default.
    Size headerReferenceSize{0, 0};
    Size footerReferenceSize{0, 0};

    std::vector<std::vector<Rect>> layout(const std::vector<std::size_t>& itemCounts, double width) const override;
    std::vector<SectionFrames> layoutSections(const std::vector<std::size_t>& itemCounts,
                                              const std::vector<Supplements>& supplements, double width) const override;
    // Asks a CollectionViewDelegateFlowLayout delegate of `collection` for each item's size and each section's
    // spacings and insets.
    std::vector<SectionFrames> layoutSections(CollectionView& collection, const std::vector<std::size_t>& itemCounts,
                                              const std::vector<Supplements>& supplements, double width) const override;

protected:
    // Places one line's frames (already at their y, packed from the left edge of the insets) in `width`.
    virtual void arrangeLine(std::vector<Rect>& line, double width) const;

private:
    struct FlowValues {
        EdgeInsets inset;
        double lineSpacing = 0;
        double interitemSpacing = 0;
    };
    std::vector<SectionFrames> flow(const std::vector<std::size_t>& itemCounts, const std::vector<Supplements>& supplements,
                                    double width,
                                        const std::function<Size(IndexPath)>& sizeOf,
                                        const std::function<FlowValues(std::size_t)>& valuesOf) const;
};

class CenteredFlowLayout : public CollectionViewFlowLayout {
protected:
    void arrangeLine(std::vector<Rect>& line, double width) const override;
};

class CollectionView : public ScrollView {
public:
    explicit CollectionView(Rect frame = {}, std::shared_ptr<CollectionViewLayout> layout = nullptr);

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    // Replaces the layout and places the items again.
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    // Both held weakly. Setting the delegate also makes it the scroll delegate.
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setCollectionDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }

    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);

    static constexpr const char* kSectionHeader = "SectionHeader";
    static constexpr const char* kSectionFooter = "SectionFooter";
    using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>()>;
    void registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                   SupplementaryFactory factory);
    // One that scrolled away (after prepareForReuse), else a new one; nullptr (said on the print sink) for a kind
    // and identifier nobody registered.
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                             const std::string& reuseIdentifier,
                                                                             IndexPath indexPath);
    // The header or footer of `section` in view, or nothing.
    std::shared_ptr<CollectionReusableView> supplementaryView(const std::string& kind, std::size_t section) const;
    // Its frame in content coordinates; nothing when the section has none.
    std::optional<Rect> frameForSupplementaryView(const std::string& kind, std::size_t section) const;

    void reloadData();
    std::size_t numberOfSections() const { return itemCounts_.size(); }
    std::size_t numberOfItems(std::size_t section) const;
    std::shared_ptr<CollectionViewCell> cellForItem(IndexPath indexPath) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::optional<IndexPath> indexPathForItem(Point point) const;
    // The item's frame in content coordinates.
    Rect frameForItem(IndexPath indexPath) const;

    void layoutSubviews() override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    void contentOffsetDidChange() override;

private:
    void computeFrames();
    void placeCells();
    void recycle(IndexPath indexPath);
    using SupplementaryKey = std::pair<std::string, std::size_t>;
    void recycleSupplementary(const SupplementaryKey& key);
    void placeSupplementaryViews(const std::shared_ptr<CollectionViewDataSource>& ds, const Rect& visibleArea);

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> reusePool_;
    std::vector<std::size_t> itemCounts_;
    std::vector<std::vector<Rect>> frames_;
    std::vector<std::optional<Rect>> headerFrames_;
    std::vector<std::optional<Rect>> footerFrames_;
    std::map<std::pair<std::string, std::string>, SupplementaryFactory> supplementaryFactories_;
    std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<CollectionReusableView>>> supplementaryPool_;
    std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> visibleSupplementary_;
    // The bounds size the frames were computed for (the delegate may size items by either side).
    Size framesSize_{-1, -1};
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    bool loaded_ = false;
    std::optional<IndexPath> touched_;
};

}  // namespace platform
