#pragma once
// Anonymous sign-in over the identity service's REST interface.
//
// - Signing in the first time signs up a new anonymous user: one POST of {"returnSecureToken":true} to
//   <identity>/v1/accounts:signUp, answered with idToken, refreshToken, expiresIn (seconds) and localId (the
//   user id). The refresh token is a credential: it is kept in the keychain (never printed), so that later
//   launches sign in as the same user by refreshing it.
// - Refreshing: one form POST of grant_type=refresh_token and the refresh token to <token>/v1/token, answered
//   with id_token, refresh_token, expires_in and user_id. A credential the service refuses outright
//   (INVALID_REFRESH_TOKEN, USER_NOT_FOUND, USER_DISABLED, TOKEN_EXPIRED) is forgotten, and a new user is signed
//   up, also when it was refused after the sign-in (the service no longer knows the user): the new user then
//   replaces the signed-in one, and the observers of replaced users are told. Any other failure is reported and
//   the credential kept.
// - The user id is kept beside the credential. A sign-in whose refresh gets no answer that refuses the kept
//   credential (no connection, a server error) completes with the kept user: an installation that signed in
//   before knows its user while the services are out of reach, and its token follows once they answer.
// - The ID token is refreshed on the clock before it expires (five minutes before, or halfway through a
//   shorter life); a failed refresh is tried again after 30 s, doubling up to 10 min. A token asked for within
//   a minute of its expiry is refreshed first.
// - Every request carries the API key as "key" (when one is set); error descriptions never carry it, nor any
//   address.
// - All calls are safe from any thread; the work runs on the cloud session's callback queue, and the public
//   completions run on the main queue. Requests in flight are shared: callers asking meanwhile get the same
//   outcome.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"

namespace platform {

struct CloudOptions;

inline constexpr const char* kAuthErrorDomain = "AuthErrorDomain";

enum class AuthErrorCode : int {
    // No answer from the service (the URL error's description follows).
    NetworkError = 1,
    // The service answered with an error status.
    ServiceError = 2,
    // The service's answer lacks a value it must carry.
    InvalidResponse = 3,
    // The service refuses the kept credential.
    CredentialRejected = 4,
    // No user is signed in.
    NoSignedInUser = 5,
};

struct AuthUser {
    std::string uid;
    bool isAnonymous = true;

    bool operator==(const AuthUser&) const = default;
};

class Auth : public std::enable_shared_from_this<Auth> {
public:
    using SignInCompletion = std::function<void(std::optional<AuthUser> user, std::optional<Error> error)>;
    using TokenCompletion = std::function<void(std::optional<std::string> token, std::optional<Error> error)>;

    // The default app's sign-in; null when it is unavailable or no app is configured.
    static std::shared_ptr<Auth> auth();
    // Sign-in with the options' services and keychain, its requests sent through `session`; null when the
    // options name no identity or token service or no keychain service.
    static std::shared_ptr<Auth> make(const CloudOptions& options, std::shared_ptr<URLSession> session);

    ~Auth();
    Auth(const Auth&) = delete;
    Auth& operator=(const Auth&) = delete;

    // Signs in as this installation's anonymous user (the kept one, or a new one); `completion` runs on the
    // main queue with the user or an error. Once signed in, later calls complete with the same user, also when
    // its token cannot be had.
    void signInAnonymously(SignInCompletion completion);
    // The signed-in user; none before the first sign-in of this run completes.
    std::optional<AuthUser> currentUser() const;
    // Tells `observer`, on the main queue, of every user that replaces the signed-in one (signed up after the
    // service refused the signed-in user's credential); its requests carry the new user's tokens from then on.
    using UserReplacedObserver = std::function<void(const AuthUser& user)>;
    void addUserReplacedObserver(UserReplacedObserver observer);

    // A valid ID token of the signed-in user, refreshed first when `forceRefresh` or when it is about to
    // expire; `completion` runs on the main queue. While a sign-in is under way it waits for it; without a
    // user it fails with NoSignedInUser.
    void getIDToken(bool forceRefresh, TokenCompletion completion);
    // The same, completing on `queue`.
    void getIDToken(bool forceRefresh, DispatchQueue& queue, TokenCompletion completion);

    // The keychain items the credential and its user's id are kept under.
    static constexpr const char* kRefreshTokenItem = "cloud.refreshToken";
    static constexpr const char* kUserIdItem = "cloud.userId";

private:
    struct Private {};

public:
    Auth(Private, const CloudOptions& options, std::shared_ptr<URLSession> session);

private:
    struct TokenResult;
    struct Waiter {
        DispatchQueue* queue = nullptr;
        bool wantsUser = false;
        SignInCompletion signIn;
        TokenCompletion token;
    };

    // Everything below runs on the session's callback queue.
    void enqueue(Waiter waiter, bool forceRefresh);
    bool hasFreshToken() const;
    void startRequest();
    void sendSignUp();
    void sendRefresh(const std::string& refreshToken);
    void finishRequest(const TokenResult& result, bool wasRefresh);
    void complete(std::vector<Waiter> waiters, const std::optional<Error>& error);
    void scheduleRefresh(double delay);

    DispatchQueue& queue() const { return session_->delegateQueue(); }

    const std::string apiKey_;
    const URL identityEndpoint_;
    const URL tokenEndpoint_;
    const std::shared_ptr<URLSession> session_;
    Keychain keychain_;

    // Read from any thread; written on the session's queue.
    mutable std::mutex mutex_;
    std::optional<AuthUser> user_;
    std::vector<UserReplacedObserver> userReplacedObservers_;

    // Only on the session's queue.
    bool requestInFlight_ = false;
    std::optional<std::string> refreshToken_;
    std::optional<std::string> keptUid_;
    bool refreshTokenLoaded_ = false;
    std::optional<std::string> idToken_;
    double idTokenExpiry_ = 0;
    // How long before its expiry a token no longer counts as fresh.
    double idTokenMargin_ = 0;
    std::vector<Waiter> waiters_;
    std::uint64_t refreshGeneration_ = 0;
    int refreshFailures_ = 0;
};

}  // namespace platform
