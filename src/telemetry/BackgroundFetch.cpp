/*
 * Runs a fetch callback on a repeating timer and once more at app end; make supplies the default
 * upload callback when none is given.
 */
#include "telemetry/BackgroundFetch.h"

#include <utility>

#include "platform/foundation/MainThreadChecker.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

std::shared_ptr<BackgroundFetch> BackgroundFetch::make(double interval, Fetch fetch) {
    if (!fetch) fetch = [] { AmazonLogManager::submitRecordsInBackground(); };
    // The constructor is private, so every instance is owned by a shared pointer, which start
    // needs for shared_from_this.
    return std::shared_ptr<BackgroundFetch>(new BackgroundFetch(interval, std::move(fetch)));
}

BackgroundFetch::BackgroundFetch(double interval, Fetch fetch) : interval_(interval), fetch_(std::move(fetch)) {}

BackgroundFetch::~BackgroundFetch() { stop(); }

void BackgroundFetch::start() {
    MAIN_THREAD_ONLY();
    // Stopping first keeps at most one timer alive, so calling start again restarts the count.
    stop();
    timer_ = platform::Timer::scheduledTimer(interval_, shared_from_this(), &BackgroundFetch::fire, true);
}

void BackgroundFetch::stop() {
    MAIN_THREAD_ONLY();
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void BackgroundFetch::applicationWillTerminate() {
    MAIN_THREAD_ONLY();
    stop();
    fetch_();
}

bool BackgroundFetch::isRunning() const { MAIN_THREAD_ONLY(); return timer_ && timer_->isValid(); }

void BackgroundFetch::fire(platform::Timer&) { fetch_(); }

}  // namespace vemora
