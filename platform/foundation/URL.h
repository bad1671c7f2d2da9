#pragma once
// A URL made from text. The text is kept exactly as given: nothing is trimmed, escaped or normalised.
// Text that is empty or holds a character a URL cannot carry makes no URL: a blank, a control character,
// a byte outside ASCII, one of  " < > \ ^ ` { | } , a "%" not followed by two hex digits, or a second "#".
// A reference without a scheme ("/feeds/channels.json", "//host/path", "logo.png") is still a URL.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class URL {
public:
    static std::optional<URL> make(std::string_view text);

    // The text the URL was made from.
    const std::string& absoluteString() const { return text_; }
    // As written ("http", "HTTPS"); missing for a relative reference.
    const std::optional<std::string>& scheme() const { return scheme_; }
    // Missing without an authority ("//...") or when the authority names no host. An IPv6 host is given
    // without its brackets.
    const std::optional<std::string>& host() const { return host_; }
    // Missing when no port is written or it is not a number.
    std::optional<int> port() const { return port_; }
    // As written, percent escapes kept; empty when there is none.
    const std::string& path() const { return path_; }
    // The text after the first "?" up to the fragment; missing without a "?", empty for a bare "?".
    const std::optional<std::string>& query() const { return query_; }
    // The text after "#"; missing without a "#".
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The URL for texts people or logs see: without user name and password, query and fragment, since
    // those may carry keys ("https://host:8080/path").
    std::string stringWithoutQuery() const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    URL() = default;

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    // Where the authority (after "//") starts and ends in text_, when there is one.
    std::size_t authorityBegin_ = std::string::npos;
    std::size_t authorityEnd_ = std::string::npos;
};

// `text` with every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) written as "%XX" (upper-case hex),
// for a path segment, a query value or a form value: "a b&c/d" -> "a%20b%26c%2Fd".
std::string percentEncoded(std::string_view text);
// `text` with its "%XX" escapes decoded (either case of hex digit); a "%" that starts no escape stays as it is,
// and so does a "+".
std::string percentDecoded(std::string_view text);

// A base address as the app joins paths to it: without the final "/"s ("http://host:80//" -> "http://host:80").
std::string withoutTrailingSlashes(std::string_view address);

// Whether the text is an http or https URL with a host: the only addresses the app fetches, plays or hands
// to the desktop's browser.
bool isWebAddress(std::string_view text);

}  // namespace platform
