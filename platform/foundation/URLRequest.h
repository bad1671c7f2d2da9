#pragma once
// What an HTTP request asks for (the address, the method, the header fields and body, the time-outs and the kind
// that caps the body kept), and the errors of the URL error domain that a request can end with. Plain values: the
// URL session (platform/net/URLSession.h) sends requests, and a web view loads them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace platform {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// What a request fetches, for the cap on its body.
enum class URLRequestKind {
    // Feeds and the answers of web services (JSON, XML).
    data,
    // Pictures.
    image,
    // Video-ad documents and their tracking calls.
    adDocument,
};

struct URLRequest {
    explicit URLRequest(URL url) : url(std::move(url)) {}

    URL url;
    std::string httpMethod = "GET";
    // Missing: the session's values.
    std::optional<double> timeoutInterval;
    std::optional<double> resourceTimeout;
    // Extra header fields, sent in this order.
    HTTPHeaders headers;
    // Sent as the request body with any method but GET and HEAD; none sends no body.
    std::optional<Data> httpBody;
    // Decides the cap on the body a data task keeps.
    URLRequestKind kind = URLRequestKind::data;
    // The most redirects followed before the transfer ends with `HTTPTooManyRedirects`.
    long maximumRedirects = 16;
};

// The error domain of transport errors and its codes.
inline constexpr const char* kURLErrorDomain = "URLErrorDomain";

enum class URLErrorCode : int {
    Unknown = -1,
    Cancelled = -999,
    BadURL = -1000,
    TimedOut = -1001,
    UnsupportedURL = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    HTTPTooManyRedirects = -1007,
    NotConnectedToInternet = -1009,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
};

// An error of the URL error domain with its fixed description.
Error makeURLError(URLErrorCode code);
// The same for a request that failed on its way: the description names the address it went to, without its
// query ("Could not connect to the server (GET http://127.0.0.1:8080/feeds/settings.json)."), so that a log
// line says which service failed.
Error makeURLError(URLErrorCode code, const URLRequest& request);

}  // namespace platform
