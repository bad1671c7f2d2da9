#pragma once
// A stand-in for the interstitial ad server on 127.0.0.1, speaking the client's contract
// (platform/ads/Interstitial.h):
//
//   GET /interstitial?adUnit=..&targeting=..[&lat=..&lon=..&accuracy=..]
//       200 {"imageUrl": "<base>/interstitial/image/<n>.png", "clickUrl": .., "impressionUrl":
//       "<base>/interstitial/impression/<n>"} for the n-th ad (from 1), or what the test asked for instead
//   GET /interstitial/image/<n>.png        the ad's picture: a generated PNG (or the one set)
//   GET /interstitial/impression/<n>       204; counted
//   GET /interstitial/landing              a small page, the default click address
//
// Every ad request is recorded with its parameters decoded, the targeting split into its pairs. Answers can
// be no fill, a server error, a body that is no ad, a broken or missing picture, or slow (held for a time, or
// until the stand-in stops).
//
// It serves on a port of its own, or on a server of the caller's (the demo broadcaster's feed port).

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/standins/RecentLog.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testing_support {

class InterstitialStandIn {
public:
    enum class Answer {
        // An ad with a picture that decodes.
        fill,
        // 204.
        noFill,
        // 500.
        serverError,
        // 200 with a body that is no ad.
        brokenAnswer,
        // An ad whose picture is bytes that are no picture.
        brokenImage,
        // An ad whose picture is not there (404).
        missingImage,
    };

    struct Request {
        // The query as it was sent.
        std::string query;
        // Each parameter decoded; a parameter that was not sent is missing.
        std::optional<std::string> adUnit;
        std::optional<std::string> targeting;
        std::optional<std::string> latitude;
        std::optional<std::string> longitude;
        std::optional<std::string> accuracy;
        // The targeting's "key=value" pairs, each decoded.
        std::map<std::string, std::string> customTargeting;
    };

    // The generated picture's size in pixels.
    static constexpr int kImageWidth = 600;
    static constexpr int kImageHeight = 900;

    // Serves on a free port of 127.0.0.1 of its own.
    InterstitialStandIn();
    // Serves through `route(server)` on the caller's server, which `base` names ("http://127.0.0.1:<port>")
    // once it listens; `output` takes a line for each request and impression (none: no lines).
    InterstitialStandIn(std::function<std::string()> base, std::function<void(std::string_view line)> output);
    ~InterstitialStandIn();
    InterstitialStandIn(const InterstitialStandIn&) = delete;
    InterstitialStandIn& operator=(const InterstitialStandIn&) = delete;

    // Adds the routes above to `server`.
    void route(httplib::Server& server);
    // The address to set as the app's "InterstitialAdServer".
    std::string server() const;

    // How the following ad requests are answered.
    void answerWith(Answer answer);
    // Each ad request waits `seconds` before its answer (negative: until the stand-in stops or `release()`).
    void delayAnswers(double seconds);
    // Lets every waiting answer go, and answers at once from now on.
    void release();
    // The click address of the following ads; by default the landing page.
    void setClickUrl(std::string url);
    // The picture of the following ads (PNG or JPEG bytes) in place of the generated one.
    void setImage(std::string bytes, std::string contentType);

    std::vector<Request> requests() const;
    // The ad numbers of the impressions received, in order.
    std::vector<int> impressions() const;
    // How often a picture was asked for.
    std::size_t imageFetches() const;
    // From now on only the newest `count` requests, their ads and impressions are kept (all of them at first);
    // the ads keep their numbers.
    void keepAtMost(std::size_t count);

    // Splits a query into its parameters and decodes each name and value ("%XX" only; "+" stays "+").
    static std::multimap<std::string, std::string> queryParameters(std::string_view query);

private:
    void serveAd(const httplib::Request& req, httplib::Response& res);
    void serveImage(int number, httplib::Response& res);
    void serveImpression(int number, httplib::Response& res);
    void say(const std::string& line) const;

    const std::function<std::string()> base_;
    const std::function<void(std::string_view line)> output_;
    std::unique_ptr<httplib::Server> ownServer_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    Answer answer_ = Answer::fill;
    double delay_ = 0;
    std::optional<std::string> clickUrl_;
    std::string imageBytes_;
    std::string imageType_ = "image/png";
    // What each ad number was answered with.
    std::map<int, Answer> ads_;
    std::size_t keptAds_ = RecentLog<Answer>::kEverything;
    RecentLog<Request> requests_;
    RecentLog<int> impressions_;
    std::size_t imageFetches_ = 0;
};

}  // namespace testing_support
