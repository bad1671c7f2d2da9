#include "support/standins/SignatureCheck.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace testing_support {

namespace {

// Each byte is cast to unsigned char before std::tolower, because passing a negative char value
// there is undefined.
std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Keeps every value whose key matches `name` in any letter case, in header order, so a field sent
// twice (as Host and host, say) yields both values.
std::vector<std::string> fieldValues(const std::vector<std::pair<std::string, std::string>>& headers,
                                     std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (lowercase(key) == lowercase(name)) values.push_back(value);
    }
    return values;
}

// An absent field and a field sent with an empty value both come back as an empty string.
std::string field(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
    const auto values = fieldValues(headers, name);
    return values.empty() ? std::string() : values.front();
}

// Every separator splits and empty pieces are kept: "a,,b" gives a, "", b, while "" gives one
// empty piece, so the result is never empty.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        pieces.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// "20260101T120000Z" as seconds since 1970; -1 when it is not one.
std::int64_t parseSigningTime(const std::string& text) {
    // The length check turns away text that get_time could still accept, such as characters after
    // the Z. timegm then reads the broken-down fields as UTC, not local time.
    if (text.size() != 16) return -1;
    std::tm utc{};
    std::istringstream in(text);
    in >> std::get_time(&utc, "%Y%m%dT%H%M%SZ");
    if (in.fail()) return -1;
    return static_cast<std::int64_t>(timegm(&utc));
}

}  // namespace

std::string headerField(const HeaderFields& headers, std::string_view name) { return field(headers, name); }

std::string lowercasedASCII(std::string_view text) { return lowercase(text); }

std::string checkSignatureV4(const std::string& method, const std::string& path, const HeaderFields& headers,
                             const std::string& body, const platform::SigningCredentials& credentials,
                             const std::string& region, const std::string& service,
                             std::initializer_list<const char*> requiredHeaders) {
    // Only the first Authorization field is read.
    const std::string authorization = field(headers, "Authorization");
    const std::string prefix = "AWS4-HMAC-SHA256 ";
    if (!authorization.starts_with(prefix)) return "no Signature Version 4 authorization";
    std::string credential, signedHeaders, signature;
    // Each comma-separated part has its leading spaces dropped, so the parts match with or without
    // a space after the commas. The offsets 11, 14 and 10 are the lengths of the three prefixes,
    // and a part that is missing stays empty and fails a later check.
    for (std::string part : split(authorization.substr(prefix.size()), ',')) {
        part.erase(0, part.find_first_not_of(' '));
        if (part.starts_with("Credential=")) credential = part.substr(11);
        else if (part.starts_with("SignedHeaders=")) signedHeaders = part.substr(14);
        else if (part.starts_with("Signature=")) signature = part.substr(10);
    }
    const std::string date = field(headers, "X-Amz-Date");
    const std::int64_t time = parseSigningTime(date);
    if (time < 0) return "no valid X-Amz-Date";
    // The scope must have exactly five pieces: key, the first eight characters of X-Amz-Date,
    // region, service and aws4_request.
    const auto scope = split(credential, '/');
    if (scope.size() != 5 || scope[0] != credentials.accessKeyId || scope[1] != date.substr(0, 8) ||
        scope[2] != region || scope[3] != service || scope[4] != "aws4_request") {
        // The reason shows only what follows the first slash, leaving the access key id out. With
        // no slash, find gives npos, npos + 1 wraps to 0, and the whole credential is shown.
        return "unexpected credential scope " + credential.substr(credential.find('/') + 1);
    }
    const auto names = split(signedHeaders, ';');
    // Names are compared exactly, so they match only the lower-case names SignedHeaders lists.
    for (const char* required : requiredHeaders) {
        if (std::find(names.begin(), names.end(), required) == names.end()) {
            return std::string("the signature leaves out ") + required;
        }
    }

    platform::SignableRequest request;
    request.method = method;
    request.path = path;
    // Only the headers listed as signed go into the request signed again, in SignedHeaders order
    // and with every repeated value, so headers outside the list cannot change the result.
    for (const auto& name : names) {
        for (const auto& value : fieldValues(headers, name)) request.headers.emplace_back(name, value);
    }
    request.body = body;
    platform::SigningOptions options;
    options.region = region;
    options.service = service;
    // Signing at the request's own X-Amz-Date time lets the signatures match whenever the check
    // runs.
    options.unixTime = time;
    const auto expected = platform::signRequest(request, credentials, options);
    // The comparison is exact, so a signature that differs only in letter case fails.
    if (expected.signature != signature) return "the signature does not match";
    return {};
}

}  // namespace testing_support
