#pragma once
// The desktop's stand-in for the phone's background fetch: while the app runs, the stored usage records are
// uploaded at a fixed interval, and once more when the app ends. The program's host starts it after launch and
// calls applicationWillTerminate() on its way out; both run on the main thread.

#include <functional>
#include <memory>

#include "platform/foundation/Timer.h"

namespace vemora {

class BackgroundFetch : public std::enable_shared_from_this<BackgroundFetch> {
public:
    // The shortest interval the phone grants a background fetch, in seconds.
    static constexpr double kMinimumInterval = 15 * 60;

    using Fetch = std::function<void()>;

    // `fetch` runs at every fetch; by default AmazonLogManager::submitRecordsInBackground.
    static std::shared_ptr<BackgroundFetch> make(double interval = kMinimumInterval, Fetch fetch = nullptr);

    BackgroundFetch(const BackgroundFetch&) = delete;
    BackgroundFetch& operator=(const BackgroundFetch&) = delete;
    ~BackgroundFetch();

    // Fetches every `interval` seconds from now on, on the current thread's run loop; a second call starts the
    // count again.
    void start();
    // No further periodic fetch.
    void stop();
    // The app ends: one last fetch, then no more.
    void applicationWillTerminate();

    bool isRunning() const;

private:
    BackgroundFetch(double interval, Fetch fetch);
    void fire(platform::Timer& timer);

    const double interval_;
    const Fetch fetch_;
    std::shared_ptr<platform::Timer> timer_;
};

}  // namespace vemora
