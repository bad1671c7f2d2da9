/*
 * Every generator adds to one process-wide atomic count; relaxed order suffices, as only the total
 * is read.
 */
#include "platform/ui/SelectionFeedbackGenerator.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<std::size_t> changes{0};
}

void SelectionFeedbackGenerator::selectionChanged() { changes.fetch_add(1, std::memory_order_relaxed); }

std::size_t SelectionFeedbackGenerator::selectionChangeCount() { return changes.load(std::memory_order_relaxed); }

}  // namespace platform
