#pragma once
// The feed fetcher: the one request rule for every feed the app reads, and the response rules its typed
// variants are made of.
//
// The request rule: the address text becomes a URL exactly as it is (no trimming, no escaping, no base); text
// that forms no URL sends nothing, prints nothing and never calls back. Otherwise one GET without extra
// headers goes out at once through the URL session (the platform's shared session for the typed variants; a
// screen hands in its own services' session), waiting at most 30 s for more data and 60 s for the whole
// transfer. The answer is handled on the session's callback queue, one at a time, and the completion runs there
// too: nothing moves to the main queue. The HTTP status is not looked at: a 404 or a 500
// body is read like any other. There is no queue of requests, no cancellation and no retry.
//
// A typed variant is one call of `fetchFeed` with its rule and its record reader:
//
//   void Podcast::fetch(const std::string& url, std::shared_ptr<LastFeedText> lastFeedText,
//                       FeedCompletion<std::vector<Podcast>> completion) {
//       LastFeedText* last = lastFeedText.get();
//       fetchFeed<std::vector<Podcast>>(
//           url, {FeedShape::ArrayOfObjects, OnTransportError::DoNotCallBack, last},
//           [held = std::move(lastFeedText)](const platform::Json& feed) { return Podcast::list(feed); },
//           std::move(completion));
//   }
//
// The reader gets the decoded feed, already of the rule's shape, and returns the result (a list) or an
// optional result (one record, or nothing when the reader rejects it).

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/foundation/Error.h"
#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLSession.h"

namespace vemora {

// The two time-outs of every request sent by the rule, in seconds.
inline constexpr double kFeedRequestTimeout = 30.0;
inline constexpr double kFeedResourceTimeout = 60.0;

// The request the rule sends for `url`: a GET with the two time-outs, no extra header, no body.
platform::URLRequest feedRequest(const platform::URL& url);

// What the rule hands back: the body (missing with a transport error), and the transport error.
using FeedResponseHandler = std::function<void(std::optional<platform::Data> body, std::optional<platform::Error> error)>;

// Sends a GET for `address` by the request rule through `session`; `handler` runs on the session's callback
// queue. When the text forms no URL, nothing is sent and `handler` is never called.
void sendFeedRequest(platform::URLSession& session, const std::string& address, FeedResponseHandler handler);

// The body text of the last response a feed read successfully, for a feed that skips unchanged bodies. One
// holder per such feed, kept by the catalogue the feed fills (ChannelManager, PodcastManager); it starts empty,
// is never stored, and is read and written only on the shared session's callback queue.
struct LastFeedText {
    std::string text;
};

// The top level a feed must have.
enum class FeedShape { ArrayOfObjects, Object };

// What a variant's caller hears of a transport error, once it is printed.
enum class OnTransportError { DoNotCallBack, CallBackWithNothing };

struct FeedRule {
    FeedShape shape = FeedShape::ArrayOfObjects;
    OnTransportError onTransportError = OnTransportError::CallBackWithNothing;
    // Set for a feed that skips a body equal to the last one it read (the channels and podcasts feeds).
    LastFeedText* lastFeedText = nullptr;
};

// How a response ends when it gives no feed.
enum class FeedEnding {
    // The completion gets nothing.
    Nothing,
    // The completion is not called (a transport error, for the variants that say so).
    NotCalledBack,
};

// The response rules, tested in this order:
// 1. a transport error is printed (Logger::error without a message) and ends as the rule says;
// 2. no body ends with nothing;
// 3. with a last feed text: a body that is not UTF-8 text, or whose text equals the last feed text (two empty
//    texts included), ends with nothing;
// 4. a body that does not decode as JSON (the top level must be an object or an array) ends with nothing;
// 5. a top level other than the rule's shape ends with nothing (one item that is no object makes an array the
//    wrong shape);
// 6. otherwise the decoded feed is the answer; with a last feed text, the body text becomes the last feed text.
//    Reading a decoded feed into records cannot fail, so this is the same as setting it after the read.
// Nothing but the transport error is printed.
std::variant<platform::Json, FeedEnding> readFeedResponse(const FeedRule& rule, std::optional<platform::Data> body,
                                                          std::optional<platform::Error> error);

template <class Result>
using FeedCompletion = std::function<void(std::optional<Result>)>;

// What a decoded feed is handed to: the feed, or null when the response ends with nothing (never called when it
// ends without a call back).
using FeedTreeHandler = std::function<void(const platform::Json* feed)>;

// Sends the request by the rule through the shared session and hands the response, read by the response rules,
// to `handler` on the session's callback queue.
void fetchFeedTree(const std::string& address, const FeedRule& rule, FeedTreeHandler handler);

// Sends the request by the rule through the shared session and answers `completion` by the response rules, with
// `read`'s result for a feed.
template <class Result, class Reader>
void fetchFeed(const std::string& address, const FeedRule& rule, Reader read, FeedCompletion<Result> completion) {
    fetchFeedTree(address, rule, [read = std::move(read), completion = std::move(completion)](const platform::Json* feed) {
        if (feed) {
            completion(std::optional<Result>(read(*feed)));
        } else {
            completion(std::nullopt);
        }
    });
}

}  // namespace vemora
