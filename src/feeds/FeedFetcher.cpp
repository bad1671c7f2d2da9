#include "feeds/FeedFetcher.h"

#include <cstdint>
#include <string_view>

#include "app/DebugLog.h"
#include "feeds/FeedJson.h"

namespace vemora {

namespace {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;        // overlong
            else if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;        // overlong
            else if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        if (size - i < length) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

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

void sendFeedRequest(const std::string& address, FeedResponseHandler handler) {
    const auto url = platform::URL::make(address);
    if (!url) return;
    auto task = platform::URLSession::shared().dataTask(
        feedRequest(*url), [handler = std::move(handler)](std::optional<platform::Data> body,
                                                          std::optional<platform::HTTPURLResponse>,
                                                          std::optional<platform::Error> error) {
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
    if (rule.lastFeedText && (!isValidUtf8(text) || text == rule.lastFeedText->text)) return FeedEnding::Nothing;

    auto feed = platform::parseJson(text, platform::JsonReading::Default);
    if (!feed) return FeedEnding::Nothing;
    const bool rightShape = rule.shape == FeedShape::Object ? feed->is_object() : isArrayOfObjects(*feed);
    if (!rightShape) return FeedEnding::Nothing;

    if (rule.lastFeedText) rule.lastFeedText->text = std::string(text);
    return std::move(*feed);
}

}  // namespace vemora
