/*
 * Signs the app in as an anonymous user and keeps its ID token fresh, using an identity service
 * for sign-up and a token service for refresh. Public calls wrap each completion in a Waiter and
 * post it to queue(). There, enqueue either answers at once or adds the waiter to the single
 * request in flight. startRequest chooses a refresh when a refresh token is kept and a sign-up
 * otherwise. finishRequest stores the new tokens in the keychain, tells user-replaced observers,
 * schedules the next refresh and completes every waiter. user_ and the observer list are guarded
 * by mutex_.
 */
#include "platform/cloud/Auth.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/cloud/CloudApp.h"
#include "platform/cloud/ServiceAddress.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"

namespace platform {

namespace {

// Retry waits after a failed request: 30, 60, 120, 240 and 480 seconds, then 600 from the sixth
// failure on.
constexpr double kFirstRetryDelay = 30.0;
constexpr double kLongestRetryDelay = 600.0;

Error authError(AuthErrorCode code, std::string description) {
    return Error{kAuthErrorDomain, static_cast<int>(code), std::move(description)};
}

// The service's error name ("INVALID_REFRESH_TOKEN") from {"error": {"message": "NAME : details"}}: the
// leading capitals and underscores only, so that no other text of the answer reaches a description.
std::string serviceErrorName(const std::optional<Data>& body) {
    if (!body) return {};
    // Example: a message of "INVALID_REFRESH_TOKEN : details" gives "INVALID_REFRESH_TOKEN"; a
    // message starting in lowercase gives an empty name.
    const auto json = parseJson(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!json || !json->is_object()) return {};
    const auto error = json->find("error");
    if (error == json->end() || !error->is_object()) return {};
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return {};
    const auto& text = message->get_ref<const std::string&>();
    std::size_t end = 0;
    while (end < text.size() && end < 64 && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
    return text.substr(0, end);
}

// Only these names mark a refresh credential as gone for good; any other refusal is treated as a
// service error.
bool refusesCredential(const std::string& name) {
    static constexpr std::array<std::string_view, 4> names{"INVALID_REFRESH_TOKEN", "USER_NOT_FOUND",
                                                           "USER_DISABLED", "TOKEN_EXPIRED"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Seconds, given as decimal text (as the services send them) or as a whole number; only when above 0.
std::optional<double> lifetime(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    std::int64_t seconds = 0;
    if (found->is_number_integer()) {
        seconds = found->get<std::int64_t>();
    } else if (found->is_string()) {
        const auto& text = found->get_ref<const std::string&>();
        // from_chars must use up the whole text: "3600" gives 3600.0, while "3600s", "" or "-5"
        // give nothing. A JSON number that is not an integer is refused as well.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (seconds <= 0) return std::nullopt;
    return static_cast<double>(seconds);
}

std::string keyQuery(const std::string& apiKey) {
    // An empty key adds no query at all.
    return apiKey.empty() ? std::string() : "key=" + percentEncoded(apiKey);
}

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

}  // namespace

// Either `error` is set, or all four token fields are filled. credentialRejected is set only for a
// refresh.
struct Auth::TokenResult {
    std::optional<Error> error;
    bool credentialRejected = false;
    std::string idToken;
    std::string refreshToken;
    std::string uid;
    double expiresIn = 0;
};

namespace {

// Reads a sign-up answer (`refresh` false) or a token answer.
template <class Result>
Result readTokenAnswer(bool refresh, const std::optional<Data>& body, const std::optional<HTTPURLResponse>& response,
                       const std::optional<Error>& transportError) {
    const std::string what = refresh ? "Token refresh failed" : "Sign-in failed";
    const std::string service = refresh ? "the token service" : "the identity service";
    Result result;
    // Failures are checked in order: transport, then HTTP status, then missing fields. The sign-up
    // answer uses camelCase keys and the refresh answer uses snake_case keys.
    if (transportError || !response) {
        result.error = authError(AuthErrorCode::NetworkError,
                                 what + ": " + (transportError ? transportError->description : "no answer"));
        return result;
    }
    if (response->statusCode < 200 || response->statusCode > 299) {
        const std::string name = serviceErrorName(body);
        // A refused sign-up is always a ServiceError, never CredentialRejected.
        result.credentialRejected = refresh && refusesCredential(name);
        result.error = authError(
            result.credentialRejected ? AuthErrorCode::CredentialRejected : AuthErrorCode::ServiceError,
            what + ": " + service + " answered " + std::to_string(response->statusCode) +
                (name.empty() ? std::string() : " (" + name + ")"));
        return result;
    }
    const auto json = body ? parseJson(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()))
                           : std::nullopt;
    std::optional<std::string> idToken, refreshToken, uid;
    std::optional<double> expiresIn;
    if (json && json->is_object()) {
        idToken = jsonNonEmptyString(*json, refresh ? "id_token" : "idToken");
        refreshToken = jsonNonEmptyString(*json, refresh ? "refresh_token" : "refreshToken");
        uid = jsonNonEmptyString(*json, refresh ? "user_id" : "localId");
        expiresIn = lifetime(*json, refresh ? "expires_in" : "expiresIn");
    }
    // All four values are required; an answer missing any one of them is treated as unusable.
    if (!idToken || !refreshToken || !uid || !expiresIn) {
        result.error = authError(AuthErrorCode::InvalidResponse,
                                 what + ": the answer of " + service + " lacks the user's tokens");
        return result;
    }
    result.idToken = std::move(*idToken);
    result.refreshToken = std::move(*refreshToken);
    result.uid = std::move(*uid);
    result.expiresIn = *expiresIn;
    return result;
}

}  // namespace

std::shared_ptr<Auth> Auth::auth() {
    const auto app = CloudApp::defaultApp();
    return app ? app->auth() : nullptr;
}

std::shared_ptr<Auth> Auth::make(const CloudOptions& options, std::shared_ptr<URLSession> session) {
    // Any missing endpoint, keychain service or session gives no Auth. make_shared gives the
    // object an owner, which shared_from_this and weak_from_this need in the callbacks.
    if (!options.identityEndpoint || !options.tokenEndpoint || options.keychainService.empty() || !session) {
        return nullptr;
    }
    return std::make_shared<Auth>(Private{}, options, std::move(session));
}

Auth::Auth(Private, const CloudOptions& options, std::shared_ptr<URLSession> session)
    : apiKey_(options.apiKey),
      identityEndpoint_(*options.identityEndpoint),
      tokenEndpoint_(*options.tokenEndpoint),
      session_(std::move(session)),
      keychain_(options.keychainService, options.keychainFile) {}

Auth::~Auth() = default;

void Auth::signInAnonymously(SignInCompletion completion) {
    Waiter waiter;
    waiter.queue = &DispatchQueue::main();
    // Sign-in waiters are completed on the main queue and receive the user rather than a token.
    waiter.wantsUser = true;
    waiter.signIn = std::move(completion);
    queue().async([self = shared_from_this(), waiter = std::move(waiter)]() mutable {
        self->enqueue(std::move(waiter), false);
    });
}

std::optional<AuthUser> Auth::currentUser() const {
    std::lock_guard lock(mutex_);
    return user_;
}

void Auth::addUserReplacedObserver(UserReplacedObserver observer) {
    std::lock_guard lock(mutex_);
    userReplacedObservers_.push_back(std::move(observer));
}

void Auth::getIDToken(bool forceRefresh, TokenCompletion completion) {
    getIDToken(forceRefresh, DispatchQueue::main(), std::move(completion));
}

void Auth::getIDToken(bool forceRefresh, DispatchQueue& queue, TokenCompletion completion) {
    Waiter waiter;
    waiter.queue = &queue;
    waiter.token = std::move(completion);
    this->queue().async([self = shared_from_this(), waiter = std::move(waiter), forceRefresh]() mutable {
        self->enqueue(std::move(waiter), forceRefresh);
    });
}

void Auth::enqueue(Waiter waiter, bool forceRefresh) {
    const bool signedIn = currentUser().has_value();
    // The shortcuts apply only while no request is out. Once one is, every waiter joins it and
    // gets its outcome, even when a fresh token exists.
    if (!requestInFlight_) {
        if (signedIn && !forceRefresh && hasFreshToken()) {
            std::vector<Waiter> one;
            one.push_back(std::move(waiter));
            complete(std::move(one), std::nullopt);
            return;
        }
        // A token request with nobody signed in fails here; only a sign-in call starts a sign-up
        // or a restore.
        if (!signedIn && !waiter.wantsUser) {
            std::vector<Waiter> one;
            one.push_back(std::move(waiter));
            complete(std::move(one), authError(AuthErrorCode::NoSignedInUser, "No user is signed in"));
            return;
        }
    }
    waiters_.push_back(std::move(waiter));
    if (!requestInFlight_) startRequest();
}

bool Auth::hasFreshToken() const {
    // Uses the monotonic clock, so changes to the wall clock do not matter. Example: expiresIn
    // 3600 gives a margin of 60 seconds, so the token counts as fresh for 3540 seconds.
    return idToken_ && Clock::current().monotonicNow() < idTokenExpiry_ - idTokenMargin_;
}

void Auth::startRequest() {
    requestInFlight_ = true;
    // The keychain is read only on the first request; after that finishRequest keeps these members
    // up to date.
    if (!refreshTokenLoaded_) {
        refreshToken_ = keychain_.get(kRefreshTokenItem);
        keptUid_ = keychain_.get(kUserIdItem);
        refreshTokenLoaded_ = true;
    }
    if (refreshToken_) {
        sendRefresh(*refreshToken_);
    } else {
        sendSignUp();
    }
}

void Auth::sendSignUp() {
    const auto address = serviceAddress(identityEndpoint_, "/v1/accounts:signUp", keyQuery(apiKey_));
    // A bad address still goes through finishRequest, so requestInFlight_ is cleared and the
    // waiters are answered.
    if (!address) {
        TokenResult result;
        result.error = authError(AuthErrorCode::NetworkError, "Sign-in failed: " + makeURLError(URLErrorCode::BadURL).description);
        finishRequest(result, false);
        return;
    }
    URLRequest request(*address);
    request.httpMethod = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    request.httpBody = bytes(R"({"returnSecureToken":true})");
    // A completion that arrives after the Auth is gone does nothing.
    std::weak_ptr<Auth> weak = weak_from_this();
    session_
        ->dataTask(request,
                   [weak](std::optional<Data> body, std::optional<HTTPURLResponse> response, std::optional<Error> error) {
                       const auto self = weak.lock();
                       if (!self) return;
                       self->finishRequest(readTokenAnswer<TokenResult>(false, body, response, error), false);
                   })
        ->resume();
}

void Auth::sendRefresh(const std::string& refreshToken) {
    const auto address = serviceAddress(tokenEndpoint_, "/v1/token", keyQuery(apiKey_));
    if (!address) {
        TokenResult result;
        result.error =
            authError(AuthErrorCode::NetworkError, "Token refresh failed: " + makeURLError(URLErrorCode::BadURL).description);
        finishRequest(result, true);
        return;
    }
    URLRequest request(*address);
    request.httpMethod = "POST";
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // Form-encoded body; the token is percent-encoded inside it.
    request.httpBody = bytes("grant_type=refresh_token&refresh_token=" + percentEncoded(refreshToken));
    std::weak_ptr<Auth> weak = weak_from_this();
    session_
        ->dataTask(request,
                   [weak](std::optional<Data> body, std::optional<HTTPURLResponse> response, std::optional<Error> error) {
                       const auto self = weak.lock();
                       if (!self) return;
                       self->finishRequest(readTokenAnswer<TokenResult>(true, body, response, error), true);
                   })
        ->resume();
}

void Auth::finishRequest(const TokenResult& result, bool wasRefresh) {
    // Cleared first; the recovery branch below sets it again.
    requestInFlight_ = false;
    const bool signedIn = currentUser().has_value();

    if (result.error) {
        if (wasRefresh && result.credentialRejected) {
            // The user is gone for good (deleted, disabled, of another project, or the service started afresh):
            // start a new one, which replaces a signed-in user once it is signed up.
            writeLine(signedIn ? "Auth: the signed-in user's credential was refused; signing up a new user"
                               : "Auth: the kept sign-in was refused; signing up a new user");
            keychain_.remove(kRefreshTokenItem);
            keychain_.remove(kUserIdItem);
            refreshToken_.reset();
            keptUid_.reset();
            // Stays marked in flight and keeps waiters_, so the waiters get the sign-up's outcome
            // and new calls join it instead of starting another request.
            requestInFlight_ = true;
            sendSignUp();
            return;
        }
        // When a refresh fails without refusing the credential, a first launch that is offline
        // still signs in as the kept user. complete then gives sign-in waiters that user without
        // the error.
        if (wasRefresh && !signedIn && keptUid_ && !result.credentialRejected) {
            // No answer that refuses the kept user: this installation is still that user, and the token follows
            // once the service answers.
            writeLine("Auth: " + result.error->description + "; signed in as the kept user until the service answers");
            {
                std::lock_guard lock(mutex_);
                user_ = AuthUser{*keptUid_, true};
            }
        }
        complete(std::exchange(waiters_, {}), result.error);
        // Retries only while someone is signed in; otherwise the next call starts a request of its
        // own.
        if (currentUser()) {
            ++refreshFailures_;
            const double delay =
                std::min(kLongestRetryDelay, kFirstRetryDelay * std::pow(2.0, std::min(refreshFailures_ - 1, 10)));
            scheduleRefresh(delay);
        }
        return;
    }

    // The keychain is written only when a value has changed.
    if (result.refreshToken != refreshToken_) {
        refreshToken_ = result.refreshToken;
        keychain_.set(kRefreshTokenItem, result.refreshToken);
    }
    if (result.uid != keptUid_) {
        keptUid_ = result.uid;
        keychain_.set(kUserIdItem, result.uid);
    }
    const double now = Clock::current().monotonicNow();
    idToken_ = result.idToken;
    idTokenExpiry_ = now + result.expiresIn;
    // Example: expiresIn 3600 gives a 60-second margin; expiresIn 120 gives 30 seconds.
    idTokenMargin_ = std::min(60.0, result.expiresIn / 4);
    refreshFailures_ = 0;
    std::vector<UserReplacedObserver> toTell;
    const AuthUser user{result.uid, true};
    {
        std::lock_guard lock(mutex_);
        // A sign-up while signed in follows a refused credential: a new user, even should the service reuse the id.
        if (user_ && !wasRefresh) toTell = userReplacedObservers_;
        user_ = user;
    }
    for (auto& observer : toTell) {
        DispatchQueue::main().async([observer = std::move(observer), user] { observer(user); });
    }
    // Example: expiresIn 3600 refreshes after 3300 seconds; expiresIn 400 refreshes after 200
    // seconds.
    scheduleRefresh(result.expiresIn > 600 ? result.expiresIn - 300 : result.expiresIn / 2);
    // Runs after user_ and idToken_ are set, so every waiter sees the new user and token.
    complete(std::exchange(waiters_, {}), std::nullopt);
}

void Auth::complete(std::vector<Waiter> waiters, const std::optional<Error>& error) {
    // The user is read once and shared by all waiters; each completion runs on its own waiter's
    // queue.
    const auto user = currentUser();
    for (auto& waiter : waiters) {
        if (waiter.wantsUser) {
            // A signed-in user stays signed in whatever became of its token.
            waiter.queue->async([completion = std::move(waiter.signIn), user,
                                 error = user ? std::nullopt : error] { completion(user, error); });
        } else {
            waiter.queue->async(
                [completion = std::move(waiter.token), token = error ? std::nullopt : idToken_, error] {
                    completion(token, error);
                });
        }
    }
}

void Auth::scheduleRefresh(double delay) {
    // Each call makes earlier scheduled refreshes stale. A timer that fires after a newer
    // schedule, or while a request is out, does nothing.
    const std::uint64_t generation = ++refreshGeneration_;
    std::weak_ptr<Auth> weak = weak_from_this();
    queue().asyncAfter(delay, [weak, generation] {
        const auto self = weak.lock();
        if (!self || generation != self->refreshGeneration_ || self->requestInFlight_) return;
        self->startRequest();
    });
}

}  // namespace platform
