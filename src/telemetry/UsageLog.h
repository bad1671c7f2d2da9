#pragma once
// The usage log of the process: its delivery (UsageLogDelivery) and its events (UsageLogEvents), with what they
// use in place of the app's own where a test hands something in. The composition makes one and installs it;
// AmazonLogManager's operations reach the installed one. Safe from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "telemetry/UsageLogDelivery.h"
#include "telemetry/UsageLogEnvironment.h"
#include "telemetry/UsageLogEvents.h"

namespace platform {
class DeliveryStreamRecorder;
}

namespace vemora {

class UsageLog {
public:
    // What the usage log uses; each one left empty is the app's own.
    struct Dependencies {
        // The recorder of the delivery stream; none: the platform's default recorder.
        std::shared_ptr<platform::DeliveryStreamRecorder> recorder;
        // The signed-in user's id; none: the cloud user's id through TelemetryInputs.
        std::function<std::optional<std::string>()> userId;
        // The file of the keychain that keeps the installation's id; none: the default keychain file.
        std::optional<std::filesystem::path> keychainFile;
    };

    // The usage log the composition installed.
    static UsageLog& shared();
    static void install(std::shared_ptr<UsageLog> log);
    // A usage log of the app's own.
    static std::shared_ptr<UsageLog> make();

    explicit UsageLog(Dependencies dependencies);
    UsageLog(const UsageLog&) = delete;
    UsageLog& operator=(const UsageLog&) = delete;

    // What a record made now takes from the moment.
    UsageLogEnvironment environment() const;
    const std::optional<std::filesystem::path>& keychainFile() const { return keychainFile_; }

    UsageLogDelivery& delivery() { return delivery_; }
    UsageLogEvents& events() { return events_; }

private:
    const std::optional<std::filesystem::path> keychainFile_;
    UsageLogDelivery delivery_;
    UsageLogEvents events_;
};

}  // namespace vemora
