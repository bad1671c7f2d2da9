#pragma once
// An interstitial against the ad server's stand-in, with a recorder of its delegate calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ads/Interstitial.h"
#include "platform/foundation/DispatchQueue.h"
#include "support/Simulation.h"
#include "support/standins/InterstitialStandIn.h"

namespace interstitial_testing {

inline constexpr const char* kAdUnit = "/1002003/vemora/app-interstitial";

// Every delegate call as one line, in order; each must come on the main queue.
class Recorder : public platform::InterstitialDelegate {
public:
    void interstitialDidReceiveAd(platform::Interstitial&) override { note("received"); }
    void interstitialDidFailToReceiveAd(platform::Interstitial&, const platform::Error& error) override {
        note("failed to receive");
        errors.push_back(error);
    }
    void interstitialDidFailToPresentScreen(platform::Interstitial&) override { note("failed to present"); }
    void interstitialDidDismissScreen(platform::Interstitial&) override { note("dismissed"); }

    std::vector<std::string> calls;
    std::vector<platform::Error> errors;

private:
    void note(const std::string& call) {
        EXPECT_TRUE(platform::DispatchQueue::main().isCurrent()) << call;
        calls.push_back(call);
    }
};

using Calls = std::vector<std::string>;

struct Harness {
    testing_support::Simulation sim;
    testing_support::InterstitialStandIn standIn;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<platform::Interstitial> ad = make();

    platform::InterstitialSettings settings() const { return {platform::URL::make(standIn.server())}; }
    std::shared_ptr<platform::Interstitial> make(const std::string& adUnit = kAdUnit) {
        auto made = std::make_shared<platform::Interstitial>(adUnit, settings());
        made->setDelegate(recorder);
        return made;
    }
    // Loads `request` and runs the queues until the delegate heard the outcome.
    void load(const platform::InterstitialRequest& request = {}) {
        const auto before = recorder->calls.size();
        ad->load(request);
        EXPECT_TRUE(recorder->calls.size() == before) << "a delegate call made from inside load";
        EXPECT_TRUE(sim.waitUntil([&] { return recorder->calls.size() > before; }, 20)) << "no outcome";
        sim.drain();
    }
};

}  // namespace interstitial_testing
