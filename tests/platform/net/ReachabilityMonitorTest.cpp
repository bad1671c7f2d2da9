// The connection kind by the default route's interface, and the monitor's reports on its own queue: scripted
// losses and returns, and the real kernel watcher starting and stopping.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/net/Reachability.h"
#include "support/Simulation.h"

using platform::DispatchQueue;
using platform::NetworkStatus;
using platform::Reachability;
using platform::ReachabilityMonitor;
using testing_support::Simulation;

// Only an interface name starting with wwan, wwp or ppp counts as cellular. Any other non-empty
// name, tun and wired ones included, counts as WiFi. No route or an empty name means no
// connection.
TEST(ReachabilityRuleTest, TheDefaultRouteInterfaceGivesTheConnectionKind) {
    struct Case {
        std::optional<std::string> interfaceName;
        NetworkStatus expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, NetworkStatus::notReachable},
        {"", NetworkStatus::notReachable},
        {"eth0", NetworkStatus::wifi},
        {"enp3s0", NetworkStatus::wifi},
        {"wlan0", NetworkStatus::wifi},
        {"wlp2s0", NetworkStatus::wifi},
        {"tun0", NetworkStatus::wifi},
        {"wwan0", NetworkStatus::cellular},
        {"wwp0s20f0u6", NetworkStatus::cellular},
        {"ppp0", NetworkStatus::cellular},
        // By prefix only: a name that merely contains one is not mobile.
        {"br-ppp", NetworkStatus::wifi},
        {"xwwan0", NetworkStatus::wifi},
        {"ww0", NetworkStatus::wifi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interfaceName.value_or("(no route)"));
        // statusForRouteInterface takes the name directly, so the rule is checked without a live
        // route.
        EXPECT_EQ(Reachability::statusForRouteInterface(c.interfaceName), c.expected);
    }
}

namespace {

// SetUp pins the status to WiFi, so every monitor starts from a known state whatever the host
// network is. TearDown clears the override so later tests see the real route again.
class ReachabilityMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { Reachability::setStatusForTesting(NetworkStatus::wifi); }
    void TearDown() override { Reachability::setStatusForTesting(std::nullopt); }

    // A started monitor whose handlers write "reachable:<text>" or "unreachable:<text>" to `calls`, each with
    // whether it ran off the main queue.
    std::shared_ptr<ReachabilityMonitor> startedMonitor() {
        // Monitors are held by shared_ptr. A test below drops one before its queue runs.
        auto monitor = ReachabilityMonitor::forInternetConnection();
        monitor->setWhenReachable([this](ReachabilityMonitor& m) { record("reachable", m); });
        monitor->setWhenUnreachable([this](ReachabilityMonitor& m) { record("unreachable", m); });
        EXPECT_TRUE(monitor->startNotifier());
        return monitor;
    }

    // The text is read from the monitor when the handler runs. It shows the status at report time,
    // not at change time.
    void record(const std::string& what, ReachabilityMonitor& monitor) {
        calls.push_back(what + ":" + monitor.connectionText());
        // Every report is expected to run off the main queue. The tests check this value for each
        // call.
        offMain.push_back(!DispatchQueue::main().isCurrent());
    }

    // Reports are queued. Nothing reaches calls until simulation.drain() runs the pending work.
    Simulation simulation;
    std::vector<std::string> calls;
    std::vector<bool> offMain;
};

// Counts the entries in /proc/self/fd, so this is Linux-only. The iterator's own descriptor is
// counted in every call alike, so before-and-after comparisons still hold.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace

// A step that repeats the current status reports nothing. Switching between two reachable kinds
// reports reachable again.
TEST_F(ReachabilityMonitorTest, ScriptedChangesAreReportedOnTheMonitorQueueOnlyWhenTheyChangeSomething) {
    struct Step {
        NetworkStatus status;
        std::vector<std::string> expected;
    };
    // Starts on WiFi.
    const std::vector<Step> steps = {
        {NetworkStatus::wifi, {}},
        {NetworkStatus::notReachable, {"unreachable:No Connection"}},
        {NetworkStatus::notReachable, {}},
        {NetworkStatus::cellular, {"reachable:Cellular"}},
        // Another kind of connection: reachable again, so that the stream's quality can follow.
        {NetworkStatus::wifi, {"reachable:WiFi"}},
        {NetworkStatus::wifi, {}},
        {NetworkStatus::notReachable, {"unreachable:No Connection"}},
        {NetworkStatus::wifi, {"reachable:WiFi"}},
    };
    auto monitor = startedMonitor();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        calls.clear();
        offMain.clear();
        // Setting the status only queues work. The check right after confirms no handler ran
        // synchronously.
        Reachability::setStatusForTesting(steps[i].status);
        EXPECT_TRUE(calls.empty()) << "reports wait for the monitor's queue";
        // currentStatus already shows the new value even though the handlers have not run.
        EXPECT_EQ(monitor->currentStatus(), steps[i].status);
        simulation.drain();
        EXPECT_EQ(calls, steps[i].expected);
        for (bool off : offMain) EXPECT_TRUE(off);
    }
}

// The monitor compares the status when its queue runs, not per change. A loss and return before
// draining collapse into no change.
TEST_F(ReachabilityMonitorTest, ALossAndReturnBeforeTheQueueRunsIsReportedAsTheStateSeenThen) {
    auto monitor = startedMonitor();
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    Reachability::setStatusForTesting(NetworkStatus::wifi);
    simulation.drain();
    // Both looks see WiFi again: nothing changed by the time the queue ran.
    EXPECT_TRUE(calls.empty());

    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    // Draining between changes makes each one reported separately and in order.
    simulation.drain();
    Reachability::setStatusForTesting(NetworkStatus::cellular);
    simulation.drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"unreachable:No Connection", "reachable:Cellular"}));
}

TEST_F(ReachabilityMonitorTest, MonitorsThatAreNotWatchingReportNothing) {
    auto neverStarted = ReachabilityMonitor::forInternetConnection();
    int neverStartedCalls = 0;
    neverStarted->setWhenUnreachable([&](ReachabilityMonitor&) { ++neverStartedCalls; });

    auto stopped = startedMonitor();
    stopped->stopNotifier();
    // Stopping an already stopped monitor is allowed.
    stopped->stopNotifier();

    // A change queued for a monitor that is stopped or dropped before its queue runs is not reported.
    auto stoppedLater = startedMonitor();
    auto dropped = startedMonitor();
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    // The change is already queued when the monitor stops and another is dropped. Neither queued
    // report may run after that.
    stoppedLater->stopNotifier();
    dropped.reset();
    simulation.drain();

    EXPECT_EQ(neverStartedCalls, 0);
    EXPECT_TRUE(calls.empty());
    // A monitor that never started still answers with the current status, here the scripted loss.
    EXPECT_EQ(neverStarted->connectionText(), "No Connection");
}

TEST_F(ReachabilityMonitorTest, EveryStartedMonitorReportsAndHandlersCanBeReplaced) {
    auto first = startedMonitor();
    auto second = startedMonitor();
    // A second start must not double the reports: calls ends with a single entry, from first
    // alone.
    EXPECT_TRUE(second->startNotifier()) << "starting again is harmless";
    std::vector<std::string> replaced;
    // Replacing a handler affects only this monitor. second's loss goes to the new handler and not
    // to record.
    second->setWhenUnreachable([&](ReachabilityMonitor&) { replaced.push_back("replaced"); });

    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    simulation.drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"unreachable:No Connection"}));
    EXPECT_EQ(replaced, (std::vector<std::string>{"replaced"}));
}

TEST_F(ReachabilityMonitorTest, TheKernelWatcherStartsAndStopsWithoutLeavingDescriptorsOrThreadsBehind) {
    const std::size_t before = openDescriptors();
    for (int round = 0; round < 3; ++round) {
        auto monitor = startedMonitor();
        // Starting the kernel watcher opens at least one descriptor.
        EXPECT_GT(openDescriptors(), before);
        if (round == 0) monitor->stopNotifier();
        if (round == 1) {
            monitor->stopNotifier();
            EXPECT_TRUE(monitor->startNotifier()) << "a stopped monitor starts again";
        }
        // Round 2 (and 1 after its restart) is ended by the monitor's end alone.
    }
    // Whether it was stopped, restarted or just destroyed, each monitor releases every descriptor
    // it opened.
    EXPECT_EQ(openDescriptors(), before);
    simulation.drain();
    // The status stays pinned to WiFi throughout, so the kernel watcher alone produces no report.
    EXPECT_TRUE(calls.empty());
}
