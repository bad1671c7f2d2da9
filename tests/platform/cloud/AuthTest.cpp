/*
 * Checks the anonymous sign-in client built by Auth::make against the identity and token services
 * served by standIn, through the fixture's signIn and idToken helpers, which block on
 * sim.waitUntil until the callback fires. Most tests build an Auth over the shared keychain file,
 * sign in, and then count the requests standIn logged, by method and path, to show which calls
 * reached the network. Token timing is driven by sim.advance on the manual clock, so refresh
 * schedules are checked to the second without real waiting. Other tests cover how failures are
 * reported, how the credential is stored and kept out of logs, and how CloudOptions are read from
 * bundle information.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CloudTesting.h"
#include "platform/cloud/Database.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Keychain.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

using namespace platform;
using cloud_testing::CloudTest;
using cloud_testing::TokenOutcome;
using testing_support::LogCapture;

namespace {

// Returns the file's whole text, or an empty string when readFile yields no value, so a missing
// keychain file makes the later find() miss rather than throw.
std::string fileText(const std::filesystem::path& file) {
    std::error_code error;
    return Files::readFile(file, error).value_or("");
}

}  // namespace

using AuthTest = CloudTest;

// Two launches share one keychain file. The first signs up; the second must reuse the stored
// refresh credential. So exactly one sign-up and one token refresh reach the service, and both
// launches report the same uid.
TEST_F(AuthTest, SameUserAcrossLaunchesWithTheCredentialInTheKeychain) {
    LogCapture log;
    std::string firstUid;
    {
        // Scoped so this Auth is destroyed before the second launch builds its own, leaving only
        // the keychain file to carry the user across.
        const auto auth = makeAuth();
        ASSERT_TRUE(auth);
        // A fresh keychain holds no credential, so there is no current user until sign-in
        // completes.
        EXPECT_EQ(auth->currentUser(), std::nullopt);
        const auto first = signIn(*auth);
        ASSERT_TRUE(first.user) << (first.error ? first.error->description : "");
        firstUid = first.user->uid;
        EXPECT_EQ(auth->currentUser(), first.user);
    }
    // A later launch: new objects on the same keychain file.
    const auto auth = makeAuth();
    const auto second = signIn(*auth);
    ASSERT_TRUE(second.user);
    EXPECT_EQ(second.user->uid, firstUid);
    // standIn has created only this one user; a second sign-up would have added another uid here.
    EXPECT_EQ(standIn.userIds(), std::vector<std::string>{firstUid});

    // The first launch's sign-up and the second launch's refresh go to different paths, so each
    // list holds one launch's request.
    const auto signUps = standIn.requests("POST", "/v1/accounts:signUp");
    const auto refreshes = standIn.requests("POST", "/v1/token");
    ASSERT_EQ(signUps.size(), 1u);
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(signUps[0].header("Content-Type"), "application/json");
    // The sign-up body is exactly this one-field JSON object, nothing more.
    EXPECT_EQ(parseJson(signUps[0].body), (Json{{"returnSecureToken", true}}));
    EXPECT_EQ(refreshes[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Only the form prefix is compared, because the credential value that follows differs on each
    // run.
    EXPECT_TRUE(refreshes[0].body.starts_with("grant_type=refresh_token&refresh_token=")) << refreshes[0].body;

    // The credential sits in the keychain file, which only the user can read, and is never printed.
    const std::string credential =
        *Keychain(options().keychainService, options().keychainFile).get(Auth::kRefreshTokenItem);
    // The credential appears verbatim in the file. The mode check below then requires the
    // owner-only read and write bits.
    EXPECT_NE(fileText(options().keychainFile).find(credential), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(options().keychainFile.c_str(), &status), 0);
    // st_mode also carries the file type, so masking with 0777 keeps just the permission bits
    // before comparing with 0600.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The log was captured across both launches, so neither launch may have printed the
    // credential.
    EXPECT_EQ(log.text().find(credential), std::string::npos);
}

// A second signIn on the same Auth is answered from the user it already holds: the request log
// shows only the first sign-up.
TEST_F(AuthTest, LaterSignInsOfARunGiveTheSameUserWithoutAsking) {
    const auto auth = makeAuth();
    const auto first = signIn(*auth);
    const auto again = signIn(*auth);
    EXPECT_EQ(again.user, first.user);
    EXPECT_EQ(standIn.requests().size(), 1u);
}

// Three signInAnonymously calls are made before any completes. The test expects one sign-up
// request and the same uid in the callbacks, with "-" marking a callback that got no user.
// outcomes is a shared_ptr copied into each callback, so it lives as long as any of them.
TEST_F(AuthTest, ConcurrentSignInsShareOneRequest) {
    const auto auth = makeAuth();
    auto outcomes = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < 3; ++i) {
        auth->signInAnonymously([outcomes](auto user, auto) { outcomes->push_back(user ? user->uid : "-"); });
    }
    // Waits for all three callbacks; only the first and last uid are compared.
    ASSERT_TRUE(sim.waitUntil([&] { return outcomes->size() == 3; }));
    EXPECT_EQ(standIn.requests().size(), 1u);
    EXPECT_EQ((*outcomes)[0], (*outcomes)[2]);
}

// Refresh timing is checked at its edge. One second before refreshAfter, no token request may
// appear within 0.2 s of real waiting. At refreshAfter, exactly one appears.
TEST_F(AuthTest, TokenIsRefreshedOnTheClockBeforeItExpires) {
    struct Case {
        int lifetime;
        double refreshAfter;
    };
    // Five minutes early for a long life, halfway for a short one.
    for (const Case c : {Case{3600, 3300}, Case{120, 60}}) {
        SCOPED_TRACE(c.lifetime);
        // Each case gets its own folder and keychain file, so the credential from the previous
        // case is not reused.
        testing_support::TempFolder own;
        // Set before signing in, so the schedule under test starts from the sign-in's token.
        standIn.setTokenLifetime(c.lifetime);
        auto opts = options();
        opts.keychainFile = own / "Keychain.json";
        const auto auth = Auth::make(opts, session);
        ASSERT_TRUE(signIn(*auth).user);
        const auto first = idToken(*auth);
        ASSERT_TRUE(first.token);
        // Counts the token requests made so far, so the checks below see only refreshes caused by
        // advancing the clock.
        const std::size_t before = standIn.requests("POST", "/v1/token").size();

        // One second short of refreshAfter: the 0.2 s wait must time out, which shows there is no
        // early refresh.
        sim.advance(c.refreshAfter - 1);
        EXPECT_FALSE(sim.waitUntil([&] { return standIn.requests("POST", "/v1/token").size() > before; }, 0.2));
        sim.advance(1);
        ASSERT_TRUE(sim.waitUntil([&] { return standIn.requests("POST", "/v1/token").size() == before + 1; }));

        // The fresh token is ready before the old one runs out: asking for one sends nothing more.
        TokenOutcome second;
        // Polls because the new token may be stored a moment after its request is logged. The
        // count check after the loop shows these polls were answered without sending anything.
        ASSERT_TRUE(sim.waitUntil([&] {
            second = idToken(*auth);
            return second.token != first.token;
        }));
        EXPECT_EQ(standIn.requests("POST", "/v1/token").size(), before + 1);
    }
}

// The proactive refresh at 3300 s of a 3600 s token meets a 503. After 29 more seconds nothing has
// been sent again; after the 30th, exactly the second token request goes out.
TEST_F(AuthTest, FailedProactiveRefreshIsTriedAgainLater) {
    standIn.setTokenLifetime(3600);
    const auto auth = makeAuth();
    ASSERT_TRUE(signIn(*auth).user);
    // Token requests now fail with 503; failRefreshes(0) further down turns the failures off
    // again.
    standIn.failRefreshes(503, "UNAVAILABLE");
    sim.advance(3300);
    // Asking for a token joins the refresh under way, so its failure has been handled when this returns.
    idToken(*auth);
    // Only the failed proactive refresh has been sent, so joining it added no request of its own.
    ASSERT_EQ(standIn.requests("POST", "/v1/token").size(), 1u);
    standIn.failRefreshes(0);
    sim.advance(29);
    EXPECT_FALSE(sim.waitUntil([&] { return standIn.requests("POST", "/v1/token").size() == 2; }, 0.2));
    sim.advance(1);
    ASSERT_TRUE(sim.waitUntil([&] { return standIn.requests("POST", "/v1/token").size() == 2; }));
}

// Once the proactive refresh has failed and the clock reaches the full lifetime, idToken must not
// hand out the stale token. It fails while the service is down, and once the service works it
// refreshes first and returns a different token.
TEST_F(AuthTest, ExpiredTokenIsRefreshedBeforeItIsHandedOut) {
    standIn.setTokenLifetime(3600);
    const auto auth = makeAuth();
    ASSERT_TRUE(signIn(*auth).user);
    const auto first = idToken(*auth);
    standIn.failRefreshes(503, "UNAVAILABLE");
    sim.advance(3600);  // the proactive refresh fails; the token runs out
    EXPECT_TRUE(idToken(*auth).error);
    standIn.failRefreshes(0);
    const auto second = idToken(*auth);
    ASSERT_TRUE(second.token);
    EXPECT_NE(second.token, first.token);
}

// A forced idToken fetches a new token even though the cached one is still valid, at the cost of
// exactly one token request.
TEST_F(AuthTest, ForcedRefreshAsksTheTokenService) {
    const auto auth = makeAuth();
    ASSERT_TRUE(signIn(*auth).user);
    const auto first = idToken(*auth);
    const auto forced = idToken(*auth, true);
    ASSERT_TRUE(forced.token);
    EXPECT_NE(forced.token, first.token);
    EXPECT_EQ(standIn.requests("POST", "/v1/token").size(), 1u);
}

// Without a signed-in user, idToken fails with NoSignedInUser, and nothing is sent to either
// service.
TEST_F(AuthTest, TokenWithoutUserIsRefused) {
    const auto auth = makeAuth();
    const auto outcome = idToken(*auth);
    EXPECT_FALSE(outcome.token);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, static_cast<int>(AuthErrorCode::NoSignedInUser));
    EXPECT_TRUE(standIn.requests().empty());
}

// Each case makes sign-up fail in its own way. It then checks the error's domain, code and
// description, that no user or keychain credential remains, and that the same Auth signs in once
// the failure is lifted.
TEST_F(AuthTest, FailedSignInIsReportedAndCanBeTriedAgain) {
    struct Case {
        const char* name;
        std::function<void(CloudOptions&)> setUp;
        AuthErrorCode code;
        const char* described;
    };
    // In the 500 case the reason carries ": details", yet the description must contain "500
    // (INTERNAL_ERROR)" with the closing bracket right after the name, so only the part before the
    // colon may appear.
    const Case cases[] = {
        {"refused by the service",
         [this](CloudOptions&) { standIn.failSignUps(400, "OPERATION_NOT_ALLOWED"); },
         AuthErrorCode::ServiceError, "400 (OPERATION_NOT_ALLOWED)"},
        {"server error", [this](CloudOptions&) { standIn.failSignUps(500, "INTERNAL_ERROR: details"); },
         AuthErrorCode::ServiceError, "500 (INTERNAL_ERROR)"},
        {"no server",
         [](CloudOptions& o) {
             // An address expected to refuse connections, so the failure happens at connect and is
             // reported as NetworkError.
             o.identityEndpoint = URL::make(testing_support::LoopbackServer::refusedUrl(""));
         },
         AuthErrorCode::NetworkError, "Could not connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder own;
        auto opts = options();
        opts.keychainFile = own / "Keychain.json";
        // setUp either arms standIn or edits opts; it runs before Auth::make so that endpoint
        // edits take effect.
        c.setUp(opts);
        const auto auth = Auth::make(opts, session);
        const auto failed = signIn(*auth);
        EXPECT_FALSE(failed.user);
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->domain, kAuthErrorDomain);
        EXPECT_EQ(failed.error->code, static_cast<int>(c.code));
        EXPECT_NE(failed.error->description.find(c.described), std::string::npos) << failed.error->description;
        EXPECT_EQ(auth->currentUser(), std::nullopt);
        // A separate Keychain on the same file shows the failed attempt stored nothing.
        EXPECT_EQ(Keychain(opts.keychainService, opts.keychainFile).get(Auth::kRefreshTokenItem), std::nullopt);

        standIn.failSignUps(0);
        // The no-server case changed this Auth's own endpoint, so a retry would fail again; only
        // the service-error cases are retried.
        if (c.code == AuthErrorCode::NetworkError) continue;
        const auto retried = signIn(*auth);
        EXPECT_TRUE(retried.user);
    }
}

// Outages of the token service must keep the stored user and credential. A refusal of the
// credential itself must sign up a new user and overwrite the credential.
TEST_F(AuthTest, RefusedCredentialIsReplacedByANewUserButAnOutageKeepsIt) {
    std::string firstUid;
    {
        const auto auth = makeAuth();
        // value() throws if sign-in failed, which ends the test instead of reading a uid from
        // nothing.
        firstUid = signIn(*auth).user.value().uid;
    }
    // Opened on the same service and file, so it can check whether the stored credential is kept
    // or replaced.
    const Keychain keychain(options().keychainService, options().keychainFile);
    const auto credential = keychain.get(Auth::kRefreshTokenItem);

    // The token service answers with an error, or nothing listens at its address: the launch's sign-in completes
    // with the kept user, no token can be had meanwhile, and the credential is kept; once the service answers the
    // token follows.
    const struct {
        const char* name;
        std::function<void(CloudOptions&)> setUp;
    } outages[] = {
        {"server error", [this](CloudOptions&) { standIn.failRefreshes(503, "UNAVAILABLE"); }},
        {"no server",
         [](CloudOptions& o) { o.tokenEndpoint = URL::make(testing_support::LoopbackServer::refusedUrl("")); }},
    };
    for (const auto& outage : outages) {
        SCOPED_TRACE(outage.name);
        auto opts = options();
        outage.setUp(opts);
        // Each outage uses the shared keychain file, so it starts from the credential saved above.
        const auto auth = Auth::make(opts, session);
        const auto kept = signIn(*auth);
        ASSERT_TRUE(kept.user) << (kept.error ? kept.error->description : "");
        EXPECT_FALSE(kept.error);
        EXPECT_EQ(kept.user->uid, firstUid);
        EXPECT_EQ(auth->currentUser(), kept.user);
        const auto token = idToken(*auth);
        EXPECT_FALSE(token.token);
        EXPECT_TRUE(token.error);
        // The credential is unchanged: failing to reach the service must not discard it.
        EXPECT_EQ(keychain.get(Auth::kRefreshTokenItem), credential);
        // Cleared so that the next case and the launch below run against a working token service;
        // the no-server edit lived only in this case's opts.
        standIn.failRefreshes(0);
    }
    {
        const auto auth = makeAuth();
        ASSERT_TRUE(signIn(*auth).user);
        EXPECT_TRUE(idToken(*auth).token) << "the service answers again";
    }
    // standIn still knows only the first user, so neither outage led to a new sign-up.
    EXPECT_EQ(standIn.userIds().size(), 1u) << "no user was signed up meanwhile";

    // The service no longer knows the user: a new one is signed up and kept.
    standIn.forgetRefreshTokens();
    LogCapture log;
    const auto auth = makeAuth();
    const auto replaced = signIn(*auth);
    ASSERT_TRUE(replaced.user);
    EXPECT_NE(replaced.user->uid, firstUid);
    EXPECT_EQ(standIn.userIds().size(), 2u);
    // The new user's credential has overwritten the old one, and the log says why.
    EXPECT_NE(keychain.get(Auth::kRefreshTokenItem), credential);
    EXPECT_NE(log.text().find("the kept sign-in was refused"), std::string::npos);
}

// The API key must go with every /v1/ request as the key parameter, yet no error description or
// log line may show it. Both keys contain "SECRET", so one search covers either.
TEST_F(AuthTest, ApiKeyIsSentButNeverShown) {
    const std::string key = "k3y-SECRET-0123";
    standIn.requireApiKey(key);
    LogCapture log;
    {
        auto opts = options();
        opts.apiKey = "wrong-SECRET-9876";
        // With the wrong key, sign-up is refused; its error description is searched for the
        // marker.
        const auto failed = signIn(*Auth::make(opts, session));
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->description.find("SECRET"), std::string::npos) << failed.error->description;
    }
    const auto auth = makeAuth();
    ASSERT_TRUE(signIn(*auth).user);
    EXPECT_TRUE(idToken(*auth, true).token);
    // Every POST under /v1/ must carry a non-empty key; requests outside /v1/ are not checked.
    for (const auto& request : standIn.requests()) {
        if (request.method == "POST" && request.path.starts_with("/v1/")) {
            EXPECT_FALSE(request.parameter("key").empty());
        }
    }
    // The last token request, the forced refresh, carried the right key exactly.
    EXPECT_EQ(standIn.requests("POST", "/v1/token").back().parameter("key"), key);
    EXPECT_EQ(log.text().find("SECRET"), std::string::npos) << log.text();
}

// Auth::make returns nullptr when the identity endpoint, token endpoint or keychain service is
// missing, rather than building a client that cannot work.
TEST_F(AuthTest, UnavailableWithoutItsServicesOrKeychain) {
    struct Case {
        const char* name;
        std::function<void(CloudOptions&)> change;
    };
    const Case cases[] = {
        {"no identity service", [](CloudOptions& o) { o.identityEndpoint.reset(); }},
        {"no token service", [](CloudOptions& o) { o.tokenEndpoint.reset(); }},
        {"no keychain service", [](CloudOptions& o) { o.keychainService.clear(); }},
    };
    for (const auto& c : cases) {
        auto opts = options();
        c.change(opts);
        EXPECT_EQ(Auth::make(opts, session), nullptr) << c.name;
    }
}

// fromInfo drops a value of the wrong type, such as the number given for the token endpoint, and a
// database URL that does not parse. It logs the bad entry by name only, takes the keychain service
// from CFBundleIdentifier, and never logs the key, not even the copy inside the bad URL.
TEST_F(AuthTest, SettingsComeFromTheBundleInformation) {
    LogCapture log;
    const auto options = CloudOptions::fromInfo({
        {"CFBundleIdentifier", "no.vemora.radio"},
        {"CloudApiKey", "hidden-key"},
        {"CloudIdentityEndpoint", "https://identity.example.test"},
        {"CloudTokenEndpoint", 12},
        {"CloudDatabaseURL", "not an address?key=hidden-key"},
    });
    EXPECT_EQ(options.apiKey, "hidden-key");
    EXPECT_EQ(options.identityEndpoint->absoluteString(), "https://identity.example.test");
    EXPECT_FALSE(options.tokenEndpoint);
    EXPECT_FALSE(options.databaseURL);
    EXPECT_EQ(options.keychainService, "no.vemora.radio");
    EXPECT_EQ(log.text().find("hidden-key"), std::string::npos);
    EXPECT_NE(log.text().find("\"CloudDatabaseURL\" is no service address"), std::string::npos);

    // Without the services, the app has no sign-in and no database, and says so.
    auto local = options;
    local.keychainFile = folder / "Keychain.json";
    local.messagingStateFile = folder / "Messaging.json";
    local.pushSocket = folder / "push.socket";
    // With no token service, configure leaves Auth::auth() null, logs that sign-in and the
    // database are unavailable, and still sets up Messaging.
    CloudApp::configure(local);
    EXPECT_EQ(Auth::auth(), nullptr);
    EXPECT_NE(log.text().find("sign-in is unavailable"), std::string::npos);
    EXPECT_NE(log.text().find("the database is unavailable"), std::string::npos);
    EXPECT_NE(Messaging::messaging(), nullptr);

    // Configuring again with complete options makes both shared instances available.
    CloudApp::configure(this->options());
    EXPECT_NE(Auth::auth(), nullptr);
    EXPECT_NE(Database::database(), nullptr);
}

// Reads the real resource folder's info dictionary. The test fails if the shipped settings lose a
// service address or carry a non-empty API key.
TEST(CloudSettings, ShippedBundleNamesEveryServiceAndNoKey) {
    testing_support::LogCapture log;
    const Bundle bundle(Bundle::defaultResourceFolder());
    ASSERT_TRUE(bundle.infoDictionary());
    const auto options = CloudOptions::fromInfo(*bundle.infoDictionary());
    EXPECT_TRUE(options.identityEndpoint);
    EXPECT_TRUE(options.tokenEndpoint);
    EXPECT_TRUE(options.databaseURL);
    EXPECT_EQ(options.apiKey, "");
    EXPECT_FALSE(options.keychainService.empty());
}
