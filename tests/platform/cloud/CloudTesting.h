#pragma once
// What the cloud client tests share: the simulation, a folder for the keychain and state files, the stand-in
// services, and small helpers to sign in and wait.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/Auth.h"
#include "platform/cloud/CloudApp.h"
#include "platform/net/URLSession.h"
#include "support/standins/CloudStandIn.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

namespace cloud_testing {

struct SignInOutcome {
    bool done = false;
    std::optional<platform::AuthUser> user;
    std::optional<platform::Error> error;
};

struct TokenOutcome {
    bool done = false;
    std::optional<std::string> token;
    std::optional<platform::Error> error;
};

class CloudTest : public ::testing::Test {
protected:
    testing_support::Simulation sim;
    testing_support::TempFolder folder;
    testing_support::CloudStandIn standIn;
    std::shared_ptr<platform::URLSession> session = platform::URLSession::make(platform::URLSessionConfiguration{});

    platform::CloudOptions options() const { return standIn.options(folder.path()); }

    std::shared_ptr<platform::Auth> makeAuth() { return platform::Auth::make(options(), session); }

    SignInOutcome signIn(platform::Auth& auth) {
        auto outcome = std::make_shared<SignInOutcome>();
        auth.signInAnonymously([outcome](auto user, auto error) {
            outcome->done = true;
            outcome->user = std::move(user);
            outcome->error = std::move(error);
        });
        EXPECT_TRUE(sim.waitUntil([&] { return outcome->done; })) << "sign-in never completed";
        return *outcome;
    }

    TokenOutcome idToken(platform::Auth& auth, bool forceRefresh = false) {
        auto outcome = std::make_shared<TokenOutcome>();
        auth.getIDToken(forceRefresh, [outcome](auto token, auto error) {
            outcome->done = true;
            outcome->token = std::move(token);
            outcome->error = std::move(error);
        });
        EXPECT_TRUE(sim.waitUntil([&] { return outcome->done; })) << "no token";
        return *outcome;
    }

    // Moves the manual clock on a second at a time until `done` holds, letting real I/O finish in between
    // (reconnection delays are on the clock).
    bool advanceUntil(const std::function<bool()>& done, int seconds = 180) {
        for (int i = 0; i <= seconds; ++i) {
            if (sim.waitUntil(done, 0.05)) return true;
            sim.advance(1.0);
        }
        return false;
    }
};

}  // namespace cloud_testing
