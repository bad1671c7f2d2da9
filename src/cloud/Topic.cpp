/*
 * Maps raw topic text back to its enum by scanning every topic, and builds prefixed topic names by
 * appending an id.
 */
#include "cloud/Topic.h"

namespace vemora {

std::optional<Topic> topicFromRawValue(std::string_view text) {
    for (const auto topic : kAllTopics) {
        if (rawValue(topic) == text) return topic;
    }
    return std::nullopt;
}

std::string topicName(Topic prefix, std::string_view id) {
    std::string name(rawValue(prefix));
    name += id;
    return name;
}

}  // namespace vemora
