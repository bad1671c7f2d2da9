// The request signer against the public Signature Version 4 test suite (tests/fixtures/sigv4, one folder per
// case): every case is signed in headers, and the canonical request, the string to sign, the signature and the
// "Authorization" field must match the expected files byte for byte.
//
// Every header-signing case of the suite is supported; there is no list of left-out cases. Signing in the query
// string (presigned addresses, the query-* files) is not built: the app sends every signed request with its
// signature in the headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/JSON.h"
#include "platform/net/SigV4.h"
#include "SourcePaths.h"

using platform::RequestSignature;
using platform::SignableRequest;
using platform::SigningCredentials;
using platform::SigningOptions;

namespace {

namespace fs = std::filesystem;

fs::path suiteFolder() { return fs::path(VEMORA_FIXTURES) / "sigv4"; }

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(suiteFolder())) {
        if (entry.is_directory() && fs::exists(entry.path() / "header-signature.txt")) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "2015-08-30T12:36:00Z" as seconds since 1970 (UTC).
std::int64_t parseTimestamp(const std::string& text) {
    std::tm utc{};
    std::istringstream in(text);
    in >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%SZ");
    return static_cast<std::int64_t>(timegm(&utc));
}

// A request file: the request line (the target may hold blanks), header lines (a line that starts with
// whitespace continues the previous field), a blank line and the body.
struct ParsedRequest {
    std::string method, path, query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

ParsedRequest parseRequest(const std::string& text) {
    ParsedRequest request;
    const std::size_t headEnd = text.find("\n\n");
    const std::string head = text.substr(0, headEnd);
    if (headEnd != std::string::npos) request.body = text.substr(headEnd + 2);

    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    const std::size_t firstBlank = line.find(' ');
    const std::size_t lastBlank = line.rfind(' ');
    request.method = line.substr(0, firstBlank);
    const std::string target = line.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);

    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if ((line[0] == ' ' || line[0] == '\t') && !request.headers.empty()) {
            request.headers.back().second += "\n" + line;
            continue;
        }
        const std::size_t colon = line.find(':');
        request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    return request;
}

// The "Authorization" field of an expected signed request.
std::string expectedAuthorization(const std::string& signedRequest) {
    std::istringstream lines(signedRequest);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("Authorization:")) return line.substr(std::string("Authorization:").size());
    }
    return {};
}

class SigV4SuiteTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SigV4SuiteTest, ReproducesTheExpectedHeaderSignature) {
    const fs::path folder = suiteFolder() / GetParam();
    const auto context = platform::parseJson(readText(folder / "context.json"));
    ASSERT_TRUE(context && context->is_object());

    SigningCredentials credentials;
    const auto& keys = (*context)["credentials"];
    credentials.accessKeyId = keys["access_key_id"].get<std::string>();
    credentials.secretAccessKey = keys["secret_access_key"].get<std::string>();
    if (keys.contains("token")) credentials.sessionToken = keys["token"].get<std::string>();

    SigningOptions options;
    options.region = (*context)["region"].get<std::string>();
    options.service = (*context)["service"].get<std::string>();
    options.unixTime = parseTimestamp((*context)["timestamp"].get<std::string>());
    options.normalizePath = context->value("normalize", true);
    options.addContentHashHeader = context->value("sign_body", false);
    options.omitSessionTokenFromSignature = context->value("omit_session_token", false);

    const ParsedRequest parsed = parseRequest(readText(folder / "request.txt"));
    SignableRequest request{parsed.method, parsed.path, parsed.query, parsed.headers, parsed.body};
    const RequestSignature signature = platform::signRequest(request, credentials, options);

    EXPECT_EQ(signature.canonicalRequest, readText(folder / "header-canonical-request.txt"));
    EXPECT_EQ(signature.stringToSign, readText(folder / "header-string-to-sign.txt"));
    EXPECT_EQ(signature.signature, readText(folder / "header-signature.txt"));
    EXPECT_EQ(signature.authorization, expectedAuthorization(readText(folder / "header-signed-request.txt")));

    // A session token is always sent, also when it is left out of the signature.
    const bool sendsToken = std::any_of(signature.headersToAdd.begin(), signature.headersToAdd.end(),
                                        [](const auto& field) { return field.first == "X-Amz-Security-Token"; });
    EXPECT_EQ(sendsToken, credentials.sessionToken.has_value());
}

INSTANTIATE_TEST_SUITE_P(Suite, SigV4SuiteTest, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(SigV4Test, TheSuiteIsThere) {
    // Guards against a missing fixture folder turning the table above into no test at all.
    EXPECT_GE(caseNames().size(), 38u);
}

TEST(SigV4Test, NothingItReturnsCarriesTheSecret) {
    const SigningCredentials credentials{"AKIDLOOPBACKEXAMPLE1", "loopbackSecretKeyThatMustNeverBePrinted00", {}};
    SignableRequest request{"POST", "/", "", {{"Host", "127.0.0.1:8082"}}, "{}"};
    const RequestSignature signature =
        platform::signRequest(request, credentials, SigningOptions{"eu-central-1", "firehose", 1700000000});
    for (const std::string& text : {signature.canonicalRequest, signature.stringToSign, signature.authorization}) {
        EXPECT_EQ(text.find(credentials.secretAccessKey), std::string::npos) << text;
    }
    for (const auto& [name, value] : signature.headersToAdd) {
        EXPECT_EQ(value.find(credentials.secretAccessKey), std::string::npos) << name;
    }
}

TEST(SigV4Test, PathsAreEncodedAgainAndQueriesNormalised) {
    // A path already carrying escapes is encoded once more; a query is decoded, encoded and sorted.
    const SigningCredentials credentials{"AKIDEXAMPLE", "secret", {}};
    struct Case {
        std::string path, query, canonicalPath, canonicalQuery;
    };
    const std::vector<Case> cases = {
        {"/a%20b", "", "/a%2520b", ""},
        {"", "", "/", ""},
        {"/a/./b/../c/", "b=2&a=1&a=0", "/a/c/", "a=0&a=1&b=2"},
        {"/", "flag&x=%7e%20+", "/", "flag=&x=~%20%2B"},
    };
    for (const auto& c : cases) {
        SignableRequest request{"GET", c.path, c.query, {{"Host", "example.com"}}, ""};
        const auto signature = platform::signRequest(request, credentials, SigningOptions{"r", "s", 0});
        std::istringstream lines(signature.canonicalRequest);
        std::string method, path, query;
        std::getline(lines, method);
        std::getline(lines, path);
        std::getline(lines, query);
        EXPECT_EQ(path, c.canonicalPath) << c.path;
        EXPECT_EQ(query, c.canonicalQuery) << c.query;
    }
}

}  // namespace
