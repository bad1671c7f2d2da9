#pragma once
// An error with a domain, a code and a description for people. Descriptions never carry a URL's query.

#include <string>

namespace platform {

struct Error {
    std::string domain;
    int code = 0;
    std::string description;

    const std::string& localizedDescription() const { return description; }
};

}  // namespace platform
