/*
 * Builds errors in the URL domain: each URLErrorCode maps to a fixed description. The variant with
 * a request adds its method and its URL without user information, query or fragment.
 */
#include "platform/foundation/URLRequest.h"

namespace platform {

namespace {

const char* descriptionFor(URLErrorCode code) {
    switch (code) {
        case URLErrorCode::Cancelled: return "cancelled";
        case URLErrorCode::BadURL: return "bad URL";
        case URLErrorCode::TimedOut: return "The request timed out.";
        case URLErrorCode::UnsupportedURL: return "unsupported URL";
        case URLErrorCode::CannotFindHost: return "A server with the specified hostname could not be found.";
        case URLErrorCode::CannotConnectToHost: return "Could not connect to the server.";
        case URLErrorCode::NetworkConnectionLost: return "The network connection was lost.";
        case URLErrorCode::HTTPTooManyRedirects: return "too many HTTP redirects";
        case URLErrorCode::DataLengthExceedsMaximum: return "The resource exceeds the maximum size.";
        case URLErrorCode::NotConnectedToInternet: return "The Internet connection appears to be offline.";
        case URLErrorCode::SecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case URLErrorCode::Unknown: break;
    }
    // Unknown, and any value outside the named codes, falls through to this default.
    return "An unknown error occurred.";
}

}  // namespace

Error makeURLError(URLErrorCode code) { return Error{kURLErrorDomain, static_cast<int>(code), descriptionFor(code)}; }

Error makeURLError(URLErrorCode code, const URLRequest& request) {
    Error error = makeURLError(code);
    std::string& text = error.description;
    if (!text.empty() && text.back() == '.') text.pop_back();
    text += " (" + request.httpMethod + " " + request.url.stringWithoutQuery() + ").";
    return error;
}

}  // namespace platform
