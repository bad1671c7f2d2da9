#pragma once
// What the About screen shows, built afresh each time it opens: the information texts with the feedback address,
// the terms address and the installation's reference id, and the licences of the software the app is built
// with, read from the bundle's "Acknowledgements.plist" and then "AdditionalAcknowledgements.plist" (each a
// dictionary whose "PreferenceSpecifiers" array holds entries with "Title", "License" and "FooterText"; an
// entry without all three as text is left out).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace vemora {

class SettingsManager;

class AboutViewViewModel {
public:
    struct AppInfo {
        std::string info1;
        std::string info2;
        std::string emailButtonTitle;
        std::string emailButtonUrl;
        std::string disclaimerButtonTitle;
        std::optional<std::string> disclaimerButtonUrl;
        std::optional<std::string> vendorId;

        // The texts as they are now (the terms address of `settings`' feed, the stored reference id).
        explicit AppInfo(SettingsManager& settings);
    };

    struct License {
        std::string title;
        std::string license;
        std::string description;

        // Nothing unless "Title", "License" and "FooterText" are all text.
        static std::optional<License> from(const platform::Dictionary& entry);
        bool operator==(const License&) const = default;
    };

    std::optional<AppInfo> info;
    std::optional<std::vector<License>> licenses;

    // The licences of the bundle's resources folder, or of `folder`.
    static std::vector<License> loadLicenses();
    static std::vector<License> loadLicenses(const std::filesystem::path& folder);
    // The "PreferenceSpecifiers" entries of the property list `name`.plist of the bundle's resources folder (or
    // of `folder`); nothing when the file is missing, unreadable or of another shape.
    static std::optional<std::vector<platform::Dictionary>> preferenceSpecifiers(const std::string& name);
    static std::optional<std::vector<platform::Dictionary>> preferenceSpecifiers(const std::filesystem::path& folder,
                                                                                 const std::string& name);
};

}  // namespace vemora
