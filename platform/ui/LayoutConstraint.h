#pragma once
// Layout constraints: first.attribute = multiplier * second.attribute + constant, with a constant that may
// change at run time (a change lays the views out again at the next layout pass).
//
// The engine is small on purpose. It covers the forms the screens use: edges pinned to the superview or to a
// sibling, fixed widths and heights, spacings between siblings, centring, and sizes proportional to another
// view's. Relations are equalities only, priorities are kept but not weighed, and there is no general solver:
// values spread from what is known (the container's bounds, constants) along the constraints; a view whose
// size stays open takes its natural size (intrinsicContentSize, for wrapping text the height at its width) or
// keeps its current one, and a view whose position stays open keeps its current origin. Where constraints
// disagree, the one met first wins.
//
// A constraint is installed on the nearest common ancestor of its views (the container), which resolves it
// in its own coordinates (origin at the top left of its bounds, whatever its scroll offset) whenever it lays
// out its subviews.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform {

class View;

enum class LayoutAttribute { NotAnAttribute, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY };

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    // first.firstAttribute = multiplier * second.secondAttribute + constant; without a second view (or with
    // NotAnAttribute) first.firstAttribute = constant.
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                                  const std::shared_ptr<View>& second, LayoutAttribute secondAttribute,
                                                  double multiplier = 1.0, double constant = 0.0);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    // Changes the constant; the container lays out again at its next layout pass.
    void setConstant(double constant);

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    // Installs the constraint on the nearest common ancestor of its views, or removes it from there. A
    // constraint whose views share no ancestor stays inactive (and says so on the print sink).
    bool isActive() const { return !container_.expired(); }
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    // The view it is installed on.
    std::shared_ptr<View> container() const { return container_.lock(); }

    // Constraints from the visual format: "H:" or "V:" (H by default), "|" for the superview's edge,
    // "[name]" for a view of `views`, "[name(34.0)]" or "[name(==34)]" for a fixed size, "-N-" for a spacing
    // of N, "-" for the standard spacing of 8, and nothing between two items for a spacing of 0. Examples:
    // "H:|[a]|", "V:|[a]|", "V:[a(34.0)]", "V:|-34.0-[a(0.5)]", "H:|-8-[a]-[b(40)]-8-|". Text that does not
    // follow this form, or names a view not in `views`, gives no constraints (and says so on the print sink).
    static std::vector<std::shared_ptr<LayoutConstraint>> constraintsWithVisualFormat(
        std::string_view format, const std::map<std::string, std::shared_ptr<View>>& views);

private:
    friend class View;
    LayoutConstraint() = default;

    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
    double multiplier_ = 1;
    double constant_ = 0;
    std::string identifier_;
    std::weak_ptr<View> container_;
};

// One attribute of one view, to write constraints the short way:
// a->leadingAnchor().constraintEqualTo(b->trailingAnchor(), 8)->setActive(true).
struct LayoutAnchor {
    std::weak_ptr<View> view;
    LayoutAttribute attribute = LayoutAttribute::NotAnAttribute;

    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    // Proportional: this = multiplier * other + constant.
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double multiplier,
                                                        double constant) const;
    // A fixed value (for widths and heights).
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
};

// Resolves the constraints installed on `container` and sets the frames of the views they name. Called by
// View::layoutSubviews.
void applyConstraintLayout(View& container);

}  // namespace platform
