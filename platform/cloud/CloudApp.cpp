/*
 * Builds the cloud settings from the bundle's information dictionary and keeps one shared CloudApp
 * behind a mutex. fromInfo reads each setting through text and address, which treat a value that
 * is not text, or an address without scheme and host, as missing and print only the setting's
 * name. configure makes the new app before swapping it into the holder. The CloudApp constructor
 * gives sign-in and the database the same URL session and logs which service is unavailable.
 */
#include "platform/cloud/CloudApp.h"

#include <utility>

#include "platform/cloud/Auth.h"
#include "platform/cloud/Database.h"
#include "platform/cloud/LocalPush.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Logger.h"
#include "platform/net/URLSession.h"

namespace platform {

namespace {

// Holds the shared app; the mutex guards every read and swap of `app`.
struct DefaultApp {
    std::mutex mutex;
    std::shared_ptr<CloudApp> app;
};

// A function-local static, so the holder is built on first use and its construction is
// thread-safe.
DefaultApp& defaultAppHolder() {
    static DefaultApp holder;
    return holder;
}

// Missing key gives nullopt silently; a present value that is not text also gives nullopt, with a
// line naming only the key.
std::optional<std::string> text(const Dictionary& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end()) return std::nullopt;
    const auto value = found->second.asString();
    if (!value) writeLine(std::string("Cloud: the setting \"") + key + "\" is no text; ignored");
    return value;
}

// An address setting; its value is never printed (an address may carry a key in its query).
std::optional<URL> address(const Dictionary& info, const char* key) {
    const auto value = text(info, key);
    // An empty address counts as missing without a diagnostic, so a blank setting reads the same
    // as an absent one.
    if (!value || value->empty()) return std::nullopt;
    auto url = URL::make(*value);
    // A string such as "example" parses but has no scheme or host, so it is refused here rather
    // than producing requests to nowhere.
    if (!url || !url->scheme() || !url->host()) {
        writeLine(std::string("Cloud: the setting \"") + key + "\" is no service address; ignored");
        return std::nullopt;
    }
    return url;
}

}  // namespace

CloudOptions CloudOptions::fromInfo(const Dictionary& info) {
    CloudOptions options;
    // A missing key becomes an empty string, which makes sign-in requests carry no "key".
    options.apiKey = text(info, "CloudApiKey").value_or("");
    options.identityEndpoint = address(info, "CloudIdentityEndpoint");
    options.tokenEndpoint = address(info, "CloudTokenEndpoint");
    options.databaseURL = address(info, "CloudDatabaseURL");
    // The bundle identifier doubles as the keychain service; empty when absent, which makes
    // Auth::make return null.
    options.keychainService = text(info, "CFBundleIdentifier").value_or("");
    options.keychainFile = Keychain::defaultFile();
    options.messagingStateFile = Files::userDataFolder() / "Messaging.json";
    options.pushSocket = defaultPushSocketPath();
    return options;
}

CloudOptions CloudOptions::fromMainBundle() {
    const Dictionary* info = Bundle::main().infoDictionary();
    return fromInfo(info ? *info : Dictionary{});
}

void CloudApp::configure() { configure(CloudOptions::fromMainBundle()); }

void CloudApp::configure(const CloudOptions& options) {
    // The app and its services are built before the lock is taken, so construction never holds the
    // holder's mutex.
    auto app = std::make_shared<CloudApp>(options);
    std::shared_ptr<CloudApp> previous;
    {
        auto& holder = defaultAppHolder();
        std::lock_guard lock(holder.mutex);
        // `previous` lives past the locked block, so the replaced app is destroyed only after the
        // mutex is released.
        previous = std::exchange(holder.app, std::move(app));
    }
}

std::shared_ptr<CloudApp> CloudApp::defaultApp() {
    auto& holder = defaultAppHolder();
    std::lock_guard lock(holder.mutex);
    return holder.app;
}

CloudApp::CloudApp(const CloudOptions& options)
    : session_(URLSession::make(URLSessionConfiguration{})),
      auth_(Auth::make(options, session_)),
      messaging_(Messaging::make(options.messagingStateFile, options.pushSocket)) {
    // The message guesses the cause: an empty keychain service is reported as a missing bundle
    // identifier, anything else as a missing service address.
    if (!auth_) {
        writeLine(options.keychainService.empty()
                      ? "Cloud: sign-in is unavailable: the app has no bundle identifier"
                      : "Cloud: sign-in is unavailable: no identity or token service is set");
    }
    if (options.databaseURL) {
        // The database gets `auth_` even when it is null; its requests then go without a token.
        database_ = Database::make(*options.databaseURL, auth_, session_);
    } else {
        writeLine("Cloud: the database is unavailable: no database address is set");
    }
}

CloudApp::~CloudApp() = default;

}  // namespace platform
