#pragma once
// A closure registered on the default notification centre for as long as the guard lives. It is removed on every
// way out of its scope, a failed assertion's early return included, so that no later post calls into the frame
// of a test that has ended.

#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/NotificationCenter.h"

namespace testing_support {

class ScopedObserver {
public:
    // Observes posts of `name` (every name when missing) from any sender, delivered on the posting thread.
    ScopedObserver(const std::optional<std::string>& name, platform::NotificationHandler handler)
        : token_(platform::NotificationCenter::defaultCenter().addObserver(name, nullptr, nullptr,
                                                                            std::move(handler))) {}
    ~ScopedObserver() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

private:
    platform::ObserverToken token_;
};

}  // namespace testing_support
