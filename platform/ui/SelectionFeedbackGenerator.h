#pragma once
// Selection feedback: the small tick a phone gives when a selection changes. The desktop has nothing to give,
// so each signal is only counted (tests read the count).

#include <cstddef>

namespace platform {

class SelectionFeedbackGenerator {
public:
    void selectionChanged();

    // Signals given in this process so far (from any generator).
    static std::size_t selectionChangeCount();
};

}  // namespace platform
