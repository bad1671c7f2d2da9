#pragma once
// The app's cloud services: anonymous sign-in (Auth), the realtime database (Database) and push messaging
// (Messaging), made together from the deployment settings.
//
// The settings come from the bundle information (or the user's override file):
//   "CloudApiKey"            the project's key for the identity and token services; a secret, never printed
//   "CloudIdentityEndpoint"  base address of the identity service (anonymous sign-up)
//   "CloudTokenEndpoint"     base address of the token service (ID token refresh)
//   "CloudDatabaseURL"       address of the realtime database
// Sign-in is unavailable without both service addresses or without a bundle identifier (the keychain service
// that keeps the user's credential); the database is unavailable without its address. Messaging is always
// there.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace platform {

class Auth;
class Database;
class Messaging;
class URLSession;

struct CloudOptions {
    // Sent as the "key" of every identity and token request; empty sends none. Never printed.
    std::string apiKey;
    std::optional<URL> identityEndpoint;
    std::optional<URL> tokenEndpoint;
    std::optional<URL> databaseURL;
    // Where the signed-in user's credential is kept.
    std::string keychainService;
    std::filesystem::path keychainFile;
    // Where messaging keeps its token and topic subscriptions.
    std::filesystem::path messagingStateFile;
    // The local socket on which push payloads reach the running app.
    std::filesystem::path pushSocket;

    // The settings of `info`, with the user's own files and folders. A setting that is not text, or an
    // address that forms no URL, counts as missing (with a diagnostic line that never shows its value).
    static CloudOptions fromInfo(const Dictionary& info);
    // The settings of the main bundle.
    static CloudOptions fromMainBundle();
};

class CloudApp {
public:
    // Makes the shared services from the main bundle's settings.
    static void configure();
    // Makes the shared services from `options`, replacing those made before (tests point them at stand-ins).
    static void configure(const CloudOptions& options);
    // The shared services; null before configure().
    static std::shared_ptr<CloudApp> defaultApp();

    explicit CloudApp(const CloudOptions& options);
    ~CloudApp();
    CloudApp(const CloudApp&) = delete;
    CloudApp& operator=(const CloudApp&) = delete;

    // Null when sign-in is unavailable.
    const std::shared_ptr<Auth>& auth() const { return auth_; }
    // Null when the database is unavailable.
    const std::shared_ptr<Database>& database() const { return database_; }
    const std::shared_ptr<Messaging>& messaging() const { return messaging_; }

private:
    std::shared_ptr<URLSession> session_;
    std::shared_ptr<Auth> auth_;
    std::shared_ptr<Database> database_;
    std::shared_ptr<Messaging> messaging_;
};

}  // namespace platform
