#pragma once
// The program's end, once the main run loop has stopped. One fixed order, run on the main thread:
//
// 1. The application delegate's termination steps: the players are reset (their threads joined; a listening to
//    the radio closes as a stop closes it, its stop record handed to the usage log and its analytics hits to the
//    tracker's store), the analytics "shutdown" event is sent, and the last upload of the stored usage records
//    starts, the stop record with them.
// 2. That upload gets at most kUploadGraceSeconds to finish. Records it did not send stay in the store for the
//    next start.
// 3. The program's own workers stop, in the order they were added (the automation reader, the push listener...).
// 4. The now-playing export leaves the session bus and the reachability monitor stops watching.
// 5. The delivery-stream recorder closes: the saves asked for are committed, a submission still running ends as
//    cancelled, and its thread is joined.
// 6. Every URL transfer still in flight is cancelled and the network thread is joined.
// 7. Every dispatch queue but the main one finishes the work it holds and its threads are joined; transfers
//    that work started are cancelled again.
//
// After that no thread the app started runs its code, so main can return and the process's exit handlers
// (libcrypto's, GLib's...) find nothing of the app in use. Work queued on the main queue after the run loop
// ended never runs.

#include <functional>
#include <string>
#include <vector>

namespace platform {
class Application;
}

namespace vemora {

class AppDelegate;

class Shutdown {
public:
    // The longest the termination's upload may take.
    static constexpr double kUploadGraceSeconds = 3.0;

    // A worker of the program to stop (and join) in step 3.
    void addWorker(std::function<void()> stop);

    // Runs the steps above; call once, after the run loop.
    void run(AppDelegate& delegate, platform::Application& application);

private:
    std::vector<std::function<void()>> workers_;
};

}  // namespace vemora
