#pragma once
// A collection: items in sections placed by a replaceable layout. As with tables, the data source gives the
// counts and the cells, made from prototypes by reuse identifier and reused once out of sight; only items in
// view have cells. A tap on an item selects it and tells the delegate.
//
// Layouts: the flow layout fills lines from the left, item after item minimumInteritemSpacing apart (itemSize,
// lines minimumLineSpacing apart, section insets), a line breaking where the next item would not fit; the
// centring flow layout breaks lines the same way and centres each line in the width.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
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

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual std::size_t numberOfSections(CollectionView&) { return 1; }
    virtual std::size_t numberOfItems(CollectionView&, std::size_t section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, IndexPath indexPath) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void didSelectItem(CollectionView&, IndexPath) {}
};

// Places the items of a collection.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    // The frames of every item, by section, in content coordinates, for a collection of `width`.
    virtual std::vector<std::vector<Rect>> layout(const std::vector<std::size_t>& itemCounts, double width) const = 0;
    // The same for `collection`, whose delegate may have a say (see CollectionViewDelegateFlowLayout).
    virtual std::vector<std::vector<Rect>> layout(CollectionView& /*collection*/, const std::vector<std::size_t>& itemCounts,
                                                  double width) const {
        return layout(itemCounts, width);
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

    std::vector<std::vector<Rect>> layout(const std::vector<std::size_t>& itemCounts, double width) const override;
    // Asks a CollectionViewDelegateFlowLayout delegate of `collection` for each item's size and each section's
    // spacings and insets.
    std::vector<std::vector<Rect>> layout(CollectionView& collection, const std::vector<std::size_t>& itemCounts,
                                          double width) const override;

protected:
    // Places one line's frames (already at their y, packed from the left edge of the insets) in `width`.
    virtual void arrangeLine(std::vector<Rect>& line, double width) const;

private:
    struct FlowValues {
        EdgeInsets inset;
        double lineSpacing = 0;
        double interitemSpacing = 0;
    };
    std::vector<std::vector<Rect>> flow(const std::vector<std::size_t>& itemCounts, double width,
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

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> reusePool_;
    std::vector<std::size_t> itemCounts_;
    std::vector<std::vector<Rect>> frames_;
    double framesWidth_ = -1;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    bool loaded_ = false;
    std::optional<IndexPath> touched_;
};

}  // namespace platform
