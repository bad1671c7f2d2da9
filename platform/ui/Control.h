#pragma once
// A control: a view that reacts to touches with actions for events (a touch-up inside it, a value change),
// and has the states enabled, selected and highlighted.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform {

// A state set; Normal is the empty set.
enum class ControlState : unsigned { Normal = 0, Highlighted = 1u << 0, Disabled = 1u << 1, Selected = 1u << 2 };

constexpr ControlState operator|(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

enum class ControlEvent {
    TouchDown,
    TouchUpInside,
    TouchUpOutside,
    TouchCancel,
    ValueChanged,
    PrimaryActionTriggered,
    // A text field took the keyboard focus, its text was changed by the user, it lost the focus, Return was pressed.
    EditingDidBegin,
    EditingChanged,
    EditingDidEnd,
    EditingDidEndOnExit,
};

class Control : public View {
public:
    using View::View;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    // True from a touch that went down in the control until it ends.
    bool isTracking() const { return tracking_; }
    void setHighlighted(bool highlighted);
    ControlState state() const;

    // Runs `action` on `event`.
    void addAction(ControlEvent event, std::function<void(Control&)> action);
    // Calls target->action(sender) on `event`; the target is held weakly and its action stops running once
    // it is gone. The sender is this control, as the type the action takes.
    template <class T, class Sender>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(Sender&), ControlEvent event) {
        std::weak_ptr<T> weak = target;
        addEntry(event, std::weak_ptr<void>(target), true, [weak, action](Control& control) {
            auto strong = weak.lock();
            auto* sender = dynamic_cast<Sender*>(&control);
            if (strong && sender) ((*strong).*action)(*sender);
        });
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), ControlEvent event) {
        std::weak_ptr<T> weak = target;
        addEntry(event, std::weak_ptr<void>(target), true, [weak, action](Control&) {
            if (auto strong = weak.lock()) ((*strong).*action)();
        });
    }
    // Runs the actions of an event, in the order they were added.
    void sendActions(ControlEvent event);

    // A touch that goes down in the control highlights it; lifted within 70 points of it, it is a touch-up
    // inside (TouchUpInside, then PrimaryActionTriggered). A disabled control passes touches on.
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

    static constexpr double kTouchSlop = 70;

protected:
    // Called when enabled, selected or highlighted changed.
    virtual void stateDidChange() {}

private:
    struct Entry {
        ControlEvent event;
        std::weak_ptr<void> target;
        bool hasTarget;
        std::function<void(Control&)> action;
    };
    void addEntry(ControlEvent event, std::weak_ptr<void> target, bool hasTarget, std::function<void(Control&)> action);
    bool isNear(const Touch& touch) const;

    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    std::vector<Entry> entries_;
};

}  // namespace platform
