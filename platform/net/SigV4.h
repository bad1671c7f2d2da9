#pragma once
// Request signing with AWS Signature Version 4 (HMAC-SHA256), the signature the cloud services of the app
// (the delivery stream, the function invoker) expect in the "Authorization" header.
//
// Signing follows the published algorithm:
//   1. the canonical request: method, canonical path, canonical query, the signed headers (lower-case names,
//      sorted, values with folded whitespace, repeated names joined with ","), the list of their names, and
//      the hex SHA-256 of the body;
//   2. the string to sign: "AWS4-HMAC-SHA256", the request time, the scope
//      "<yyyymmdd>/<region>/<service>/aws4_request" and the hex SHA-256 of the canonical request;
//   3. the signature: HMAC-SHA256 of the string to sign under the key derived from the secret, the date, the
//      region and the service;
//   4. the "Authorization" header naming the access key, the scope, the signed headers and the signature.
//
// The path is taken as it will be sent and percent-encoded once more for the canonical form (every byte but
// the unreserved A-Z a-z 0-9 - . _ ~ and "/"), the rule of every service but object storage. With
// `normalizePath`, "." and ".." segments and repeated slashes are removed first (a final slash is kept).
// Query parameters are decoded and encoded again the same way, then sorted by name and value.
//
// The secret access key is only ever used to derive the signing key: nothing here prints it or puts it in a
// result.
//
// `makeSignedJsonRequest` builds the one kind of request the cloud clients send: a JSON body posted to an
// address, with the "Host" and "Content-Type" fields (and "X-Amz-Target" for a JSON-protocol service) signed,
// the signer's fields after them, and an empty "Expect" so that the body goes out at once rather than after
// a "100 Continue".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"

namespace platform {

// The static key pair of a deployment (and the session token of temporary credentials).
struct SigningCredentials {
    std::string accessKeyId;
    std::string secretAccessKey;
    std::optional<std::string> sessionToken;
};

// A request as it will be sent.
struct SignableRequest {
    std::string method;
    // The path as sent ("/", "/a/b"); raw bytes outside ASCII are allowed and get encoded.
    std::string path;
    // The text after "?" as sent, without the "?"; empty when there is none.
    std::string query;
    // Header fields in the order sent. Every field is signed except "Authorization"; the fields the signer
    // adds itself ("X-Amz-Date", "X-Amz-Security-Token", "X-Amz-Content-Sha256") are replaced.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view body;
};

struct SigningOptions {
    std::string region;
    std::string service;
    // The request time, in seconds since 1970-01-01 00:00:00 UTC.
    std::int64_t unixTime = 0;
    // Removes "." and ".." segments and repeated slashes from the path before encoding it.
    bool normalizePath = true;
    // Adds the body's hash as the signed header "x-amz-content-sha256".
    bool addContentHashHeader = false;
    // Sends the session token without signing it (for services that want it added after signing).
    bool omitSessionTokenFromSignature = false;
};

struct RequestSignature {
    std::string canonicalRequest;
    std::string stringToSign;
    // Lower-case hex.
    std::string signature;
    // The value of the "Authorization" header.
    std::string authorization;
    // The fields to add to the request, in this order: "X-Amz-Date", "X-Amz-Security-Token" (with a session
    // token), "x-amz-content-sha256" (with `addContentHashHeader`), "Authorization".
    std::vector<std::pair<std::string, std::string>> headersToAdd;
};

RequestSignature signRequest(const SignableRequest& request, const SigningCredentials& credentials,
                             const SigningOptions& options);

// A JSON call to one of the cloud services.
struct JsonCall {
    std::string method = "POST";
    // The address as sent: its host and port are the "Host" field, its path and query are signed.
    URL url;
    // The operation of a service of the JSON protocol, sent as "X-Amz-Target" with the body as
    // "application/x-amz-json-1.1". Without one the address's path names the operation and the body is
    // "application/json".
    std::optional<std::string> target;
    std::string body;
};

// `call` as a request signed with `credentials` for `region` and `service`, dated `unixTime` (seconds since
// 1970-01-01 UTC).
URLRequest makeSignedJsonRequest(const JsonCall& call, const SigningCredentials& credentials,
                                 const std::string& region, const std::string& service, std::int64_t unixTime);

// "20150830T123600Z" for a time in seconds since 1970-01-01 UTC.
std::string signingTimestamp(std::int64_t unixTime);

// Lower-case hex SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);
// The raw 32-byte HMAC-SHA256 of `message` under `key`.
std::string hmacSha256(std::string_view key, std::string_view message);

}  // namespace platform
