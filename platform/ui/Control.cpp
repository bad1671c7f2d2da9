/*
 * Tracks a touch on a control from down to up, moving the highlighted state with it, and runs the
 * registered actions for each event. The three state setters return early when nothing changes;
 * otherwise they call stateDidChange, then setNeedsDisplay. Actions live as entries in
 * registration order, and an entry made with a target is skipped once that target is gone. A touch
 * counts as tracked only if it began while the control was enabled; touches that are not tracked
 * go to View.
 */
#include "platform/ui/Control.h"

namespace platform {

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Disabling also drops the highlight, so a disabled control never shows highlighted, and
    // subclasses get a single stateDidChange for both changes.
    if (!enabled) highlighted_ = false;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

// Builds the bit set; for example, highlighted and selected give 1 | 4 = 5, and all flags off give
// Normal (0).
ControlState Control::state() const {
    unsigned s = 0;
    if (highlighted_) s |= static_cast<unsigned>(ControlState::Highlighted);
    if (!enabled_) s |= static_cast<unsigned>(ControlState::Disabled);
    if (selected_) s |= static_cast<unsigned>(ControlState::Selected);
    return static_cast<ControlState>(s);
}

void Control::addAction(ControlEvent event, std::function<void(Control&)> action) {
    // An empty weak pointer with hasTarget false means sendActions never treats this entry as
    // expired.
    addEntry(event, {}, false, std::move(action));
}

void Control::addEntry(ControlEvent event, std::weak_ptr<void> target, bool hasTarget,
                       std::function<void(Control&)> action) {
    entries_.push_back({event, std::move(target), hasTarget, std::move(action)});
}

void Control::sendActions(ControlEvent event) {
    // Holds an owner so the control outlives any action that releases it.
    auto keep = shared_from_this();
    // Iterates a copy, so actions may add entries without breaking the loop; entries added here
    // first run on the next send.
    const auto entries = entries_;
    for (auto& e : entries) {
        if (e.event != event) continue;
        if (e.hasTarget && e.target.expired()) continue;
        e.action(*this);
    }
}

bool Control::isNear(const Touch& touch) const {
    const Point p = touch.location(this);
    // The negative inset grows the bounds by the slop on every side, so a drag slightly outside
    // still counts as inside.
    return pointInside(p) || bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const Touch& touch) {
    // tracking_ stays false here, so the later phases of this touch also go to View.
    if (!enabled_) {
        View::touchesBegan(touch);
        return;
    }
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const Touch& touch) {
    if (!tracking_) {
        View::touchesMoved(touch);
        return;
    }
    // Dragging away un-highlights the control and dragging back highlights it again.
    setHighlighted(isNear(touch));
}

void Control::touchesEnded(const Touch& touch) {
    if (!tracking_) {
        View::touchesEnded(touch);
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    // When the control was disabled mid-touch, tracking still ends and the highlight clears, but
    // no action runs.
    if (!enabled_) return;
    if (isNear(touch)) {
        sendActions(ControlEvent::TouchUpInside);
        sendActions(ControlEvent::PrimaryActionTriggered);
    } else {
        sendActions(ControlEvent::TouchUpOutside);
    }
}

void Control::touchesCancelled(const Touch& touch) {
    if (!tracking_) {
        View::touchesCancelled(touch);
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    // Unlike touchesEnded, this runs even if the control was disabled mid-touch.
    sendActions(ControlEvent::TouchCancel);
}

}  // namespace platform
