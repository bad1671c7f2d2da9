#pragma once
// The place of a row (in a table) or an item (in a collection): its section and its index in the section.

#include <compare>
#include <cstddef>

namespace platform {

struct IndexPath {
    std::size_t section = 0;
    std::size_t item = 0;

    std::size_t row() const { return item; }
    static IndexPath forRow(std::size_t row, std::size_t section = 0) { return {section, row}; }
    static IndexPath forItem(std::size_t item, std::size_t section = 0) { return {section, item}; }

    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace platform
