/*
 * Builds constraints, installs them on a shared ancestor of their views, parses the visual format
 * into constraints, and resolves a container's constraints into frames. The solver holds four
 * optional values per view and axis: start, end, size and centre, in the container's coordinates.
 * It first gathers the container's constraints and the views they name. It then spreads known
 * values along each constraint in either direction until nothing changes. When spreading stalls,
 * it gives one open view-axis a default, spreads again, and finally writes the frames. A slot is
 * written only while empty, so the first constraint to reach it decides its value.
 */
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>

#include "platform/foundation/Logger.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform {

// ----- Constraint objects

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& first,
                                                         LayoutAttribute firstAttribute,
                                                         const std::shared_ptr<View>& second,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
    // The constructor is private, so this is how constraints are created.
    auto c = std::shared_ptr<LayoutConstraint>(new LayoutConstraint);
    c->first_ = first;
    c->firstAttribute_ = firstAttribute;
    // A second view and a second attribute are kept together or not at all: a missing view clears
    // the attribute, and NotAnAttribute drops the view.
    if (secondAttribute != LayoutAttribute::NotAnAttribute) c->second_ = second;
    c->secondAttribute_ = second ? secondAttribute : LayoutAttribute::NotAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

void LayoutConstraint::setConstant(double constant) {
    if (constant == constant_) return;
    constant_ = constant;
    // A constraint that is not installed only stores the new constant.
    if (auto c = container()) c->setNeedsLayout();
}

namespace {

std::shared_ptr<View> commonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
    // A constraint with no second view goes on the first view's superview. Otherwise the result is
    // the first view on a's chain, starting at a, that b descends from, or null.
    if (!b) return a ? a->superview() : nullptr;
    for (auto v = a; v; v = v->superview()) {
        if (b->isDescendantOf(*v)) return v;
    }
    return nullptr;
}

}  // namespace

void LayoutConstraint::setActive(bool active) {
    // Installed means a container is still reachable, so activating twice, or deactivating an
    // inactive constraint, does nothing.
    if (active == isActive()) return;
    if (!active) {
        if (auto c = container()) c->removeConstraint(*this);
        return;
    }
    auto first = firstItem();
    auto second = secondItem();
    auto host = commonAncestor(first, second);
    // A constraint between a view and one of its own subviews is resolved by that view's superview.
    if (host && host == first && second) host = first->superview() ? first->superview() : first;
    if (!host) {
        // The constraint is left uninstalled. An anchor whose view has gone produces a constraint
        // with no first item, which always ends up here.
        writeLine("Warning: a layout constraint was not activated: its views share no ancestor");
        return;
    }
    host->addConstraint(shared_from_this());
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    // Null entries are skipped.
    for (auto& c : constraints) {
        if (c) c->setActive(true);
    }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& c : constraints) {
        if (c) c->setActive(false);
    }
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double constant) const {
    return LayoutConstraint::make(view.lock(), attribute, other.view.lock(), other.attribute, 1.0, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double multiplier,
                                                                  double constant) const {
    return LayoutConstraint::make(view.lock(), attribute, other.view.lock(), other.attribute, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
    return LayoutConstraint::make(view.lock(), attribute, nullptr, LayoutAttribute::NotAnAttribute, 1.0, constant);
}

// ----- The engine

namespace {

enum class Axis { Horizontal, Vertical };
enum class Slot { Start, End, Size, Center };

// Left, Right, Leading, Trailing, Width and CenterX fall to the default, along with
// NotAnAttribute; Leading and Trailing behave exactly like Left and Right.
Axis axisOf(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Top:
        case LayoutAttribute::Bottom:
        case LayoutAttribute::Height:
        case LayoutAttribute::CenterY:
            return Axis::Vertical;
        default:
            return Axis::Horizontal;
    }
}

// CenterX, CenterY and NotAnAttribute all map to the centre slot.
Slot slotOf(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Top:
            return Slot::Start;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Bottom:
            return Slot::End;
        case LayoutAttribute::Width:
        case LayoutAttribute::Height:
            return Slot::Size;
        default:
            return Slot::Center;
    }
}

// What is known of one view along one axis; any two of the four give the rest.
struct AxisValues {
    std::optional<double> start, end, size, center;

    std::optional<double>& at(Slot s) {
        switch (s) {
            case Slot::Start:
                return start;
            case Slot::End:
                return end;
            case Slot::Size:
                return size;
            case Slot::Center:
                return center;
        }
        return start;
    }
    bool complete() const { return start && end && size && center; }
    void derive() {
        // Two rounds let a value found late feed an earlier rule. With centre 50 and size 20, the
        // first round gives start 40 and the second gives end 60. Rules only fill empty slots and
        // never check that set values agree.
        for (int round = 0; round < 2; ++round) {
            if (start && end && !size) size = *end - *start;
            if (start && size && !end) end = *start + *size;
            if (end && size && !start) start = *end - *size;
            if (center && size && !start) start = *center - *size / 2;
            if (center && start && !size) size = 2 * (*center - *start);
            if (center && end && !size) size = 2 * (*end - *center);
            if (start && size && !center) center = *start + *size / 2;
        }
    }
};

struct Item {
    View* view;
    AxisValues x, y;
    AxisValues& axis(Axis a) { return a == Axis::Horizontal ? x : y; }
};

class Solver {
public:
    explicit Solver(View& container) : container_(container) {
        // The container's values are fully known and never written. A width of 320 gives start 0,
        // end 320, size 320 and centre 160.
        const Size s = container.bounds().size;
        containerValues_.x = {0.0, s.width, s.width, s.width / 2};
        containerValues_.y = {0.0, s.height, s.height, s.height / 2};
        containerValues_.view = &container;
    }

    void run() {
        // Constraints whose first view has gone are dropped. One whose second view has gone is
        // read later as first = constant.
        for (auto& c : container_.constraints()) {
            auto first = c->firstItem();
            if (!first) continue;
            constraints_.push_back(c.get());
            itemFor(first.get());
            if (auto second = c->secondItem()) itemFor(second.get());
        }
        // When the constraints name only the container, there are no frames to set.
        if (items_.empty()) return;
        propagate();
        // Fill what stays open, one view-axis at a time, and spread again from there.
        for (std::size_t guard = 0; guard < items_.size() * 4 + 4; ++guard) {
            bool filled = false;
            for (auto& item : items_) {
                for (Axis a : {Axis::Horizontal, Axis::Vertical}) {
                    if (!item.axis(a).complete()) {
                        fillDefault(item, a);
                        filled = true;
                        break;
                    }
                }
                if (filled) break;
            }
            if (!filled) break;
            propagate();
        }
        apply();
    }

private:
    // The container maps to its fixed values; any other view is found by a linear search or
    // appended.
    Item* itemFor(View* view) {
        if (view == &container_) return &containerValues_;
        for (auto& item : items_) {
            if (item.view == view) return &item;
        }
        items_.push_back({view, {}, {}});
        return &items_.back();
    }

    void propagate() {
        // The loop repeats until a whole pass fills nothing. Each pass either fills an empty slot
        // or ends, so it stops.
        for (bool changed = true; changed;) {
            changed = false;
            for (auto* c : constraints_) {
                Item* first = itemFor(c->firstItem().get());
                // Each side uses the axis of its own attribute, so a width can follow another
                // view's height.
                const Axis axis = axisOf(c->firstAttribute());
                auto& target = first->axis(axis).at(slotOf(c->firstAttribute()));
                auto second = c->secondItem();
                if (!second || c->secondAttribute() == LayoutAttribute::NotAnAttribute) {
                    if (!target && first != &containerValues_) {
                        target = c->constant();
                        first->axis(axis).derive();
                        changed = true;
                    }
                    continue;
                }
                Item* other = itemFor(second.get());
                const Axis otherAxis = axisOf(c->secondAttribute());
                auto& source = other->axis(otherAxis).at(slotOf(c->secondAttribute()));
                if (source && !target && first != &containerValues_) {
                    // Forward: with b.leading = a.trailing + 8 and a.trailing at 100, b.leading
                    // becomes 108.
                    target = c->multiplier() * *source + c->constant();
                    first->axis(axis).derive();
                    changed = true;
                } else if (target && !source && other != &containerValues_ && c->multiplier() != 0) {
                    source = (*target - c->constant()) / c->multiplier();
                    other->axis(otherAxis).derive();
                    changed = true;
                }
            }
        }
    }

    void fillDefault(Item& item, Axis a) {
        AxisValues& v = item.axis(a);
        const Rect frame = item.view->frame();
        if (!v.size) {
            const Size natural = item.view->intrinsicContentSize();
            double size = a == Axis::Horizontal ? natural.width : natural.height;
            // Only views with an intrinsic height whose width is already fixed are asked for their
            // height at that width, with unlimited height.
            if (a == Axis::Vertical && size != View::kNoIntrinsicMetric && item.x.size) {
                // Wrapping content is as high as it needs at its width.
                size = item.view->sizeThatFits({*item.x.size, kUnlimitedTextExtent}).height;
            }
            // A view with no natural size in this axis keeps its current frame size.
            if (size == View::kNoIntrinsicMetric) size = a == Axis::Horizontal ? frame.width() : frame.height();
            v.size = size;
        } else {
            // This branch runs only when the size is known but start, end and centre are all open,
            // so the current origin places it.
            v.start = a == Axis::Horizontal ? frame.x() : frame.y();
        }
        v.derive();
        if (!v.complete()) {
            // Only a size was known and derive could not place it: keep the current origin.
            if (!v.start) v.start = a == Axis::Horizontal ? frame.x() : frame.y();
            v.derive();
        }
    }

    void apply() {
        for (auto& item : items_) {
            // Negative derived sizes clamp to 0; a start of 10 and an end of 4 give a width of 0.
            Rect r{*item.x.start, *item.y.start, std::max(0.0, *item.x.size), std::max(0.0, *item.y.size)};
            auto parent = item.view->superview();
            // Values are in the container's coordinates; a view nested deeper gets them converted
            // into its own superview's coordinates.
            if (parent && parent.get() != &container_) r = parent->convertFrom(r, &container_);
            item.view->setFrame(r);
        }
    }

    View& container_;
    Item containerValues_{};
    std::deque<Item> items_;  // stable addresses
    std::vector<LayoutConstraint*> constraints_;
};

}  // namespace

void applyConstraintLayout(View& container) {
    // Without constraints, frames are left as they are.
    if (container.constraints().empty()) return;
    Solver(container).run();
}

// ----- Visual format

namespace {

struct FormatParser {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    void skipSpaces() {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    bool accept(char c) {
        skipSpaces();
        if (peek() == c) {
            ++pos;
            return true;
        }
        return false;
    }
    std::optional<double> number() {
        skipSpaces();
        const std::size_t begin = pos;
        // A lone sign makes stod throw, which restores the position and reports no number.
        if (peek() == '-' || peek() == '+') ++pos;
        while (!atEnd() && (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.')) ++pos;
        if (pos == begin) return std::nullopt;
        try {
            return std::stod(std::string(text.substr(begin, pos - begin)));
        } catch (...) {
            pos = begin;
            return std::nullopt;
        }
    }
    std::string name() {
        skipSpaces();
        const std::size_t begin = pos;
        while (!atEnd() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) ++pos;
        return std::string(text.substr(begin, pos - begin));
    }
};

constexpr double kStandardSpacing = 8;

}  // namespace

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat(
    std::string_view format, const std::map<std::string, std::shared_ptr<View>>& views) {
    std::vector<std::shared_ptr<LayoutConstraint>> result;
    // Any failure logs the whole format string and discards the constraints built so far.
    auto fail = [&](const std::string& why) {
        writeLine("Warning: layout format \"" + std::string(format) + "\" " + why);
        return std::vector<std::shared_ptr<LayoutConstraint>>{};
    };

    FormatParser p{format};
    bool vertical = false;
    p.skipSpaces();
    // The prefix is matched only in upper case after leading spaces; without a prefix the format
    // is horizontal.
    if (p.text.substr(p.pos, 2) == "H:") {
        p.pos += 2;
    } else if (p.text.substr(p.pos, 2) == "V:") {
        vertical = true;
        p.pos += 2;
    }
    const auto start = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
    const auto end = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    const auto size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

    // The previous item: nothing yet, the superview's edge, or a view.
    bool previousIsSuperview = false;
    std::shared_ptr<View> previous;
    double pendingSpacing = 0;  // a spacing written after the previous item (0 when none is written)
    bool sawItem = false;

    // Trace of "H:|-8-[a]-[b(40)]-8-|": a.leading = superview.leading + 8, b.width = 40, b.leading
    // = a.trailing + 8, and superview.trailing = b.trailing + 8. The last one keeps b 8 points
    // inside the trailing edge.
    auto connect = [&](const std::shared_ptr<View>& next, bool nextIsSuperview) {
        const double spacing = pendingSpacing;
        pendingSpacing = 0;
        if (previousIsSuperview && next) {
            result.push_back(make(next, start, next->superview(), start, 1, spacing));
        } else if (previous && nextIsSuperview) {
            result.push_back(make(previous->superview(), end, previous, end, 1, spacing));
        } else if (previous && next) {
            result.push_back(make(next, start, previous, end, 1, spacing));
        }
    };

    while (true) {
        p.skipSpaces();
        if (p.atEnd()) break;
        if (p.accept('|')) {
            if (sawItem) {
                // An edge must follow a view, so "||" or "|-|" fails.
                if (!previous) return fail("has an edge without a view");
                connect(nullptr, true);
                previous.reset();
            }
            // Only a leading "|" marks the superview as the previous item. A closing one clears
            // it, so a view written after a closing edge is connected to nothing.
            previousIsSuperview = !sawItem;
            sawItem = true;
            continue;
        }
        if (p.accept('-')) {
            // "-N-" needs its closing dash; a dash with no number means the standard 8 points, as
            // in "[a]-[b]".
            if (auto n = p.number()) {
                if (!p.accept('-')) return fail("has a spacing without its closing \"-\"");
                pendingSpacing = *n;
            } else {
                pendingSpacing = kStandardSpacing;
            }
            continue;
        }
        if (p.accept('[')) {
            const std::string n = p.name();
            auto it = views.find(n);
            if (n.empty() || it == views.end() || !it->second) return fail("names an unknown view \"" + n + "\"");
            auto view = it->second;
            // Every edge and spacing constraint refers to the view's superview, so one is
            // required.
            if (!view->superview()) return fail("names a view without a superview \"" + n + "\"");
            if (p.accept('(')) {
                // Zero, one or two "=" are accepted before the size, so "(34)", "(=34)" and
                // "(==34)" give the same constraint.
                p.accept('=');
                p.accept('=');
                auto value = p.number();
                if (!value || !p.accept(')')) return fail("has a size that is not a number");
                result.push_back(make(view, size, nullptr, LayoutAttribute::NotAnAttribute, 1, *value));
            }
            if (!p.accept(']')) return fail("has a view without its closing \"]\"");
            // The first item has nothing before it to connect to.
            if (sawItem) connect(view, false);
            previous = view;
            previousIsSuperview = false;
            sawItem = true;
            continue;
        }
        return fail("has an unexpected character");
    }
    return result;
}

}  // namespace platform
