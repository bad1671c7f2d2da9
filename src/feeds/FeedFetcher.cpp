/*
 * Implements the request and response rules. sendFeedRequest builds the GET and adapts the
 * session's three-argument callback to a body-and-error handler. readFeedResponse turns one
 * response into a decoded feed or an ending. fetchFeedTree chains the two, so its handler gets the
 * feed, null, or no call at all.
 */
#include "feeds/FeedFetcher.h"

#include <string_view>

#include "app/DebugLog.h"
#include "platform/foundation/Text.h"
#include "feeds/FeedJson.h"

namespace vemora {

namespace {

// A view over the body's bytes with no copy, valid only while the body lives, which is why it is
// used only inside readFeedResponse.
std::string_view asText(const platform::Data& body) {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

}  // namespace

platform::URLRequest feedRequest(const platform::URL& url) {
    platform::URLRequest request(url);
    request.httpMethod = "GET";
    request.timeoutInterval = kFeedRequestTimeout;
    request.resourceTimeout = kFeedResourceTimeout;
    return request;
}

void sendFeedRequest(platform::URLSession& session, const std::string& address, FeedResponseHandler handler) {
    const auto url = platform::URL::make(address);
    // Returning before any task exists drops the handler uncalled.
    if (!url) return;
    auto task = session.dataTask(
        feedRequest(*url), [handler = std::move(handler)](std::optional<platform::Data> body,
                                                          std::optional<platform::HTTPURLResponse>,
                                                          std::optional<platform::Error> error) {
            // The HTTP response is dropped here, so no status code ever reaches the response
            // rules.
            handler(std::move(body), std::move(error));
        });
    task->resume();
}

std::variant<platform::Json, FeedEnding> readFeedResponse(const FeedRule& rule, std::optional<platform::Data> body,
                                                          std::optional<platform::Error> error) {
    if (error) {
        Logger::error(*error, std::nullopt);
        return rule.onTransportError == OnTransportError::DoNotCallBack ? FeedEnding::NotCalledBack
                                                                        : FeedEnding::Nothing;
    }
    if (!body) return FeedEnding::Nothing;
    const std::string_view text = asText(*body);
    // The UTF-8 test runs only for feeds with a last text; other feeds hand any bytes to the
    // parser. When the same body arrives twice, the second one ends with nothing.
    if (rule.lastFeedText && (!platform::isValidUTF8(text) || text == rule.lastFeedText->text)) return FeedEnding::Nothing;

    auto feed = platform::parseJson(text, platform::JsonReading::Default);
    if (!feed) return FeedEnding::Nothing;
    const bool rightShape = rule.shape == FeedShape::Object ? feed->is_object() : isArrayOfObjects(*feed);
    if (!rightShape) return FeedEnding::Nothing;

    // Stored only after the shape check, so a malformed body never replaces the last good text.
    if (rule.lastFeedText) rule.lastFeedText->text = std::string(text);
    return std::move(*feed);
}

void fetchFeedTree(const std::string& address, const FeedRule& rule, FeedTreeHandler handler) {
    // The rule is copied into the callback, but its lastFeedText is a raw pointer, so its holder
    // must stay alive until the response is read.
    sendFeedRequest(platform::URLSession::shared(), address,
                    [rule, handler = std::move(handler)](std::optional<platform::Data> body,
                                                         std::optional<platform::Error> error) {
        auto outcome = readFeedResponse(rule, std::move(body), std::move(error));
        if (const auto* feed = std::get_if<platform::Json>(&outcome)) {
            handler(feed);
        } else if (std::get<FeedEnding>(outcome) == FeedEnding::Nothing) {
            handler(nullptr);
        }
    });
}

}  // namespace vemora
