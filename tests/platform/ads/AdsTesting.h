#pragma once
// The VAST documents of tests/fixtures/vast with their placeholders filled in, and a recorder of the video-ad
// delegate calls.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ads/VideoAds.h"
#include "platform/foundation/DispatchQueue.h"
#include "SourcePaths.h"

namespace ads_testing {

inline std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// The fixture `name` with "{host}" replaced by `host` (an address without a trailing "/").
inline std::string vastFixture(const std::string& name, const std::string& host = "http://ads.test") {
    std::ifstream in(std::string(VEMORA_FIXTURES) + "/vast/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return replaced(text.str(), "{host}", host);
}

// The wrapper fixture as wrapper number `n` of a chain, leading to `next`.
inline std::string wrapperDocument(int n, const std::string& next, const std::string& host = "http://ads.test") {
    return replaced(replaced(vastFixture("wrapper.xml", host), "{n}", std::to_string(n)), "{next}", next);
}

// Every delegate call of a loader and a manager, as one line each, in order. Each must come on the main queue.
class Recorder : public platform::AdsLoaderDelegate, public platform::AdsManagerDelegate {
public:
    void adsLoaded(platform::AdsLoader&, const platform::AdsLoadedData& data) override {
        note("loaded");
        manager = data.adsManager;
    }
    void adsFailedToLoad(platform::AdsLoader&, const platform::AdError& error) override {
        note("failed to load");
        errors.push_back(error);
    }
    void adEvent(platform::AdsManager&, const platform::AdEvent& event) override {
        note("event " + name(event.type));
    }
    void adError(platform::AdsManager&, const platform::AdError& error) override {
        note("ad error");
        errors.push_back(error);
    }
    void contentPauseRequested(platform::AdsManager&) override { note("content pause"); }
    void contentResumeRequested(platform::AdsManager&) override { note("content resume"); }

    static std::string name(platform::AdEventType type) {
        switch (type) {
            case platform::AdEventType::allAdsCompleted: return "allAdsCompleted";
            case platform::AdEventType::complete: return "complete";
            case platform::AdEventType::started: return "started";
            case platform::AdEventType::tapped: return "tapped";
            case platform::AdEventType::loaded: return "loaded";
        }
        return "?";
    }

    std::vector<std::string> calls;
    std::vector<platform::AdError> errors;
    std::shared_ptr<platform::AdsManager> manager;

private:
    void note(const std::string& call) {
        EXPECT_TRUE(platform::DispatchQueue::main().isCurrent()) << call;
        calls.push_back(call);
    }
};

}  // namespace ads_testing
