/*
 * Builds AWS Signature Version 4 signatures from a described request, and wraps one JSON call into
 * a signed URLRequest. signRequest builds the canonical path, query and header block through the
 * anonymous helpers and hashes them into the string to sign. It then signs that string with a key
 * chained through hmacSha256 from the secret, the date, the region and the service.
 * makeSignedJsonRequest fills a SignableRequest from a JsonCall, signs it, and copies its fields,
 * the signer's fields and the body into the request that is sent. No state is kept between calls,
 * and the time comes in through the options rather than from a clock.
 */
#include "platform/net/SigV4.h"

#include <algorithm>
#include <ctime>
#include <map>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "platform/foundation/Text.h"

namespace platform {

namespace {

// Percent-encodes every segment of `path`, keeping the slashes between them.
std::string encodedPath(std::string_view path) {
    // When no slash remains, `slash - start` wraps to a huge count and substr takes the rest of
    // the path, so the last segment goes through the same line. A path ending in "/" ends with an
    // empty segment and so keeps its final slash.
    std::string out;
    out.reserve(path.size());
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        out += percentEncoded(path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// Removes "." and ".." segments and empty segments (repeated slashes); keeps a final slash.
std::string normalizedPath(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // `<=` lets a path ending in "/" yield a final empty segment, which is then dropped like any
    // other empty one.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view segment = path.substr(start, end - start);
        // ".." removes the segment before it, and one at the root is simply dropped, so the result
        // never climbs above "/".
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto segment : segments) {
        out += '/';
        out += segment;
    }
    // The raw path is checked because the segment loop loses this information. Example:
    // "/a/./b/../c//" keeps "a" and "c" and ends with "/", giving "/a/c/"; "/.." keeps nothing and
    // gives "/".
    const bool trailingSlash = path.ends_with('/') || path.ends_with("/.") || path.ends_with("/..");
    if (out.empty() || trailingSlash) out += '/';
    return out;
}

std::string canonicalPath(std::string_view path, bool normalize) {
    // An empty path signs as "/", the same value makeSignedJsonRequest sends for an empty address
    // path.
    if (path.empty()) return "/";
    // Normalizing runs before encoding, so "." and ".." are matched as written and not as encoded
    // text.
    return encodedPath(normalize ? normalizedPath(path) : std::string(path));
}

std::string canonicalQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::size_t start = 0;
    // Empty pieces from "&&" or a trailing "&" are skipped, and a piece without "=" becomes a
    // parameter with an empty value. Decoding before encoding makes different spellings of the
    // same name or value sign alike.
    while (start <= query.size()) {
        const std::size_t amp = query.find('&', start);
        const std::size_t end = amp == std::string_view::npos ? query.size() : amp;
        const std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t equals = piece.find('=');
            const std::string_view name = piece.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
            parameters.emplace_back(percentEncoded(percentDecoded(name)), percentEncoded(percentDecoded(value)));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    // Pairs sort by encoded name, then by encoded value, so repeated names get a fixed order.
    // Example: "b=2&a&a=1" gives "a=&a=1&b=2".
    std::sort(parameters.begin(), parameters.end());
    std::string out;
    for (const auto& [name, value] : parameters) {
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

// Trims the value and folds every run of blanks, tabs and line breaks into one blank.
std::string canonicalHeaderValue(std::string_view value) {
    std::string out;
    // A blank is written only before a later non-blank character, and only once something has been
    // written, so leading and trailing runs vanish. Example: " a \t b " gives "a b".
    bool pendingBlank = false;
    for (const char c : value) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

// The "Host" field for `url`, as sent and signed: the host with its port when one is written.
std::string hostField(const URL& url) {
    std::string host = url.host().value_or("");
    // A host containing ":" is put in brackets, so a port appended after it stays distinct from
    // the host's own colons.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    if (const auto port = url.port()) host += ":" + std::to_string(*port);
    return host;
}

// signRequest drops these fields when the caller supplies them, so the only values signed are the
// ones the signer generates.
bool isSignerField(const std::string& lowerName) {
    return lowerName == "x-amz-date" || lowerName == "x-amz-security-token" || lowerName == "x-amz-content-sha256";
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hexText(digest, HexCase::lower);
}

std::string hmacSha256(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The result is raw bytes, not hex, because each derived key in signRequest becomes the key of
    // the next HMAC.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string signingTimestamp(std::int64_t unixTime) {
    const std::time_t seconds = static_cast<std::time_t>(unixTime);
    std::tm utc{};
    // gmtime_r gives UTC whatever the local time zone is. The format is yyyymmdd, "T", hhmmss,
    // "Z".
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

RequestSignature signRequest(const SignableRequest& request, const SigningCredentials& credentials,
                             const SigningOptions& options) {
    const std::string timestamp = signingTimestamp(options.unixTime);
    // Taking the date from the same timestamp keeps the scope and the X-Amz-Date field on the same
    // day.
    const std::string date = timestamp.substr(0, 8);
    const std::string payloadHash = sha256Hex(request.body);

    RequestSignature result;
    // Each added field is also signed below, except the session token under
    // omitSessionTokenFromSignature. Authorization is appended only once the signature exists.
    result.headersToAdd.emplace_back("X-Amz-Date", timestamp);
    if (credentials.sessionToken) result.headersToAdd.emplace_back("X-Amz-Security-Token", *credentials.sessionToken);
    if (options.addContentHashHeader) result.headersToAdd.emplace_back("x-amz-content-sha256", payloadHash);

    // Lower-case name -> values in the order sent.
    std::map<std::string, std::vector<std::string>> fields;
    for (const auto& [name, value] : request.headers) {
        std::string lower = asciiLowercased(name);
        // The caller's own Authorization and signer fields are skipped, so the signed set is the
        // caller's other fields plus those in headersToAdd.
        if (lower == "authorization" || isSignerField(lower)) continue;
        fields[std::move(lower)].push_back(canonicalHeaderValue(value));
    }
    for (const auto& [name, value] : result.headersToAdd) {
        std::string lower = asciiLowercased(name);
        if (lower == "x-amz-security-token" && options.omitSessionTokenFromSignature) continue;
        // Values the signer added are taken as produced, without whitespace folding.
        fields[std::move(lower)].push_back(value);
    }

    std::string canonicalHeaders;
    std::string signedHeaders;
    // The map iterates in lower-case name order, which gives the sorted header block. Repeated
    // names become one line with their values joined by ",". Example: "host" and "x-amz-date" give
    // signedHeaders "host;x-amz-date".
    for (const auto& [name, values] : fields) {
        canonicalHeaders += name;
        canonicalHeaders += ':';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) canonicalHeaders += ',';
            canonicalHeaders += values[i];
        }
        canonicalHeaders += '\n';
        if (!signedHeaders.empty()) signedHeaders += ';';
        signedHeaders += name;
    }

    // Each header line already ends in "\n", so the extra separator here leaves the blank line
    // between the header block and the signed names.
    result.canonicalRequest = request.method + '\n' + canonicalPath(request.path, options.normalizePath) + '\n' +
                              canonicalQuery(request.query) + '\n' + canonicalHeaders + '\n' + signedHeaders + '\n' +
                              payloadHash;

    const std::string scope = date + '/' + options.region + '/' + options.service + "/aws4_request";
    result.stringToSign =
        "AWS4-HMAC-SHA256\n" + timestamp + '\n' + scope + '\n' + sha256Hex(result.canonicalRequest);

    // Each HMAC output keys the next one, so the signing key depends only on the secret, the date,
    // the region and the service.
    const std::string dateKey = hmacSha256("AWS4" + credentials.secretAccessKey, date);
    const std::string regionKey = hmacSha256(dateKey, options.region);
    const std::string serviceKey = hmacSha256(regionKey, options.service);
    const std::string signingKey = hmacSha256(serviceKey, "aws4_request");
    const std::string mac = hmacSha256(signingKey, result.stringToSign);
    // The signature is the lower-case hex of the 32-byte MAC.
    result.signature = hexText({reinterpret_cast<const std::uint8_t*>(mac.data()), mac.size()}, HexCase::lower);

    result.authorization = "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId + '/' + scope +
                           ", SignedHeaders=" + signedHeaders + ", Signature=" + result.signature;
    result.headersToAdd.emplace_back("Authorization", result.authorization);
    return result;
}

URLRequest makeSignedJsonRequest(const JsonCall& call, const SigningCredentials& credentials,
                                 const std::string& region, const std::string& service, std::int64_t unixTime) {
    SignableRequest signable;
    signable.method = call.method;
    // An empty address path becomes "/", matching what canonicalPath signs for an empty path.
    signable.path = call.url.path().empty() ? "/" : call.url.path();
    signable.query = call.url.query().value_or("");
    // Host is signed, so the value sent must be exactly hostField's text; the same vector is sent
    // below.
    signable.headers = {{"Host", hostField(call.url)},
                        {"Content-Type", call.target ? "application/x-amz-json-1.1" : "application/json"}};
    if (call.target) signable.headers.emplace_back("X-Amz-Target", *call.target);
    signable.body = call.body;
    SigningOptions options;
    options.region = region;
    options.service = service;
    options.unixTime = unixTime;
    const RequestSignature signature = signRequest(signable, credentials, options);

    URLRequest request(call.url);
    request.httpMethod = call.method;
    // The headers are moved only after signing, because signRequest reads them through `signable`.
    request.headers = std::move(signable.headers);
    for (const auto& field : signature.headersToAdd) request.headers.push_back(field);
    // Expect is added after signing, so it is not among the signed headers.
    request.headers.emplace_back("Expect", "");
    request.httpBody = Data(call.body.begin(), call.body.end());
    return request;
}

}  // namespace platform
