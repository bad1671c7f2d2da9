#pragma once
// Debug printing and error logging. Every diagnostic line of the app goes through debugLog, under one
// switch; every caught error is reported through Logger::error in a fixed frame of lines. The output goes
// to standard output only: nothing is shown to the user or stored.
//
// Each call hands its whole text to the print sink in one write, so calls from any thread never mix within
// a line.

#include <array>
#include <atomic>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"

namespace vemora {

// The one switch for all diagnostic output; on from the start.
extern std::atomic<bool> isDebugLoggingEnabled;

namespace detail {

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool hasNoDescription = false;

// The standard description of one item: text as it is, a Bool as "true" or "false", a whole number in
// decimal, a double as formatDouble gives it ("10.0"), a value with description() through it, an optional
// as its value or "nil".
template <class T>
std::string describe(const T& item) {
    if constexpr (std::is_same_v<T, bool>) {
        return item ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, item);
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(item);
    } else if constexpr (std::is_floating_point_v<T>) {
        return platform::formatDouble(static_cast<double>(item));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(item));
    } else if constexpr (isOptional<T>) {
        return item ? describe(*item) : std::string("nil");
    } else if constexpr (requires {
                             { item.description() } -> std::convertible_to<std::string>;
                         }) {
        return item.description();
    } else {
        static_assert(hasNoDescription<T>, "debugLog has no description for this item");
    }
}

// Joins the texts with `separator`, adds `terminator` and writes it all in one piece.
void writeJoined(const std::string* texts, std::size_t count, std::string_view separator,
                 std::string_view terminator);

}  // namespace detail

// When the switch is on: writes the items' descriptions joined by `separator`, then `terminator`.
template <class... Items>
void debugLogWith(std::string_view separator, std::string_view terminator, const Items&... items) {
    if (!isDebugLoggingEnabled.load(std::memory_order_relaxed)) return;
    const std::array<std::string, sizeof...(Items)> texts{detail::describe(items)...};
    detail::writeJoined(texts.data(), texts.size(), separator, terminator);
}

// One line: the items' descriptions separated by one blank.
template <class... Items>
void debugLog(const Items&... items) {
    debugLogWith(" ", "\n", items...);
}

class Logger {
public:
    Logger() = delete;

    // Writes, each line through its own debugLog call: "--- ERROR ---"; then "Error: " and the error's
    // description as two items when the description is not empty, otherwise the message when one is given
    // (no line without one); then the description alone; then "---".
    static void error(const platform::Error& error, const std::optional<std::string>& message = std::nullopt);
};

}  // namespace vemora
