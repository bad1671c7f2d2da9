/*
 * Shuts the program down on the main thread in one pass. The delegate's termination steps and a
 * bounded wait for their upload come first. Then the registered stop functions run, the cast,
 * media and reachability services stop, and last the log delivery, the URL transfers and the
 * dispatch queues are closed.
 */
#include "composition/Shutdown.h"

#include <utility>

#include "composition/AppDelegate.h"
#include "feeds/NetworkManager.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/net/Reachability.h"
#include "platform/net/URLSession.h"
#include "playback/CastSender.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

void Shutdown::addWorker(std::function<void()> stop) { MAIN_THREAD_ONLY(); workers_.push_back(std::move(stop)); }

void Shutdown::run(AppDelegate& delegate, platform::Application& application) {
    MAIN_THREAD_ONLY();
    delegate.applicationWillTerminate(application);
    // This must follow the delegate, because the delegate starts the upload this waits for.
    AmazonLogManager::waitForUploads(kUploadGraceSeconds);

    for (auto& stop : workers_) stop();
    // The stop functions are dropped once they have run, so a second call to run would find no
    // worker to stop.
    workers_.clear();

    // The cast session ends (the receiver keeps playing) and the sender's threads are joined.
    CastSender::install(nullptr);
    platform::CastContext::shutDown();

    platform::NowPlayingInfoCenter::defaultCenter().stopExporting();
    platform::AudioSession::shared().disconnect();
    NetworkManager::shared().reach()->stopNotifier();

    AmazonLogManager::shutDownDelivery();
    platform::URLSession::cancelAllTransfers();
    platform::DispatchQueue::shutDownAll();
    // This second cancellation catches transfers started by the queue work drained on the line
    // before.
    platform::URLSession::cancelAllTransfers();
}

}  // namespace vemora
