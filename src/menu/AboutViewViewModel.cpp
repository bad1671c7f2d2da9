/*
 * Builds the About screen's content. AppInfo gathers fixed texts, the feedback address (used as
 * both the button title and its URL), the terms URL from the current app settings, and a vendor id
 * read from the keychain service named by the bundle identifier. Licences come from property lists
 * in a folder: the overloads without a folder use the main bundle's resources folder, and the
 * others take any folder. A missing or misshapen list contributes nothing, while a single
 * incomplete entry is just skipped.
 */
#include "menu/AboutViewViewModel.h"

#include "app/Configuration.h"
#include "feeds/AppSettings.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"

namespace vemora {

AboutViewViewModel::AppInfo::AppInfo(SettingsManager& settingsManager)
    : info1("Vi setter stor pris på ris, ros og andre tilbakemeldinger på e-post:"),
      info2("All bruk av appen er omfattet av både bruker- og personvilkår."),
      emailButtonTitle(Configuration::feedbackEmail()),
      emailButtonUrl(Configuration::feedbackEmail()),
      disclaimerButtonTitle("Les våre brukervilkår") {
    // Without app settings, disclaimerButtonUrl stays empty.
    if (const auto settings = settingsManager.appSettings()) disclaimerButtonUrl = settings->disclaimer.url;
    // Only read here; the usage log makes the id.
    if (const auto bundleId = platform::Bundle::main().bundleIdentifier()) {
        // Without a bundle identifier there is no keychain to ask, and vendorId stays empty.
        vendorId = platform::Keychain(*bundleId).get("vendorid");
    }
}

std::optional<AboutViewViewModel::License> AboutViewViewModel::License::from(const platform::Dictionary& entry) {
    const auto title = platform::stringValue(entry, "Title");
    const auto license = platform::stringValue(entry, "License");
    const auto description = platform::stringValue(entry, "FooterText");
    // All three fields must be present as text; an entry with a Title but no FooterText, for
    // example, yields nothing.
    if (!title || !license || !description) return std::nullopt;
    return License{*title, *license, *description};
}

std::optional<std::vector<platform::Dictionary>> AboutViewViewModel::preferenceSpecifiers(const std::string& name) {
    return preferenceSpecifiers(platform::Bundle::main().resourcePath(), name);
}

std::optional<std::vector<platform::Dictionary>> AboutViewViewModel::preferenceSpecifiers(
    const std::filesystem::path& folder, const std::string& name) {
    // For the name "Acknowledgements" this reads folder/"Acknowledgements.plist".
    const auto list = platform::readPropertyList(folder / (name + ".plist"));
    if (!list || !list->dictionary()) return std::nullopt;
    const auto found = list->dictionary()->find("PreferenceSpecifiers");
    // If the key is missing or its value is not an array, the whole list yields nothing.
    if (found == list->dictionary()->end() || !found->second.array()) return std::nullopt;
    std::vector<platform::Dictionary> entries;
    for (const auto& item : *found->second.array()) {
        // A single item that is not a dictionary discards the entire list, not just that item.
        if (!item.dictionary()) return std::nullopt;
        entries.push_back(*item.dictionary());
    }
    return entries;
}

std::vector<AboutViewViewModel::License> AboutViewViewModel::loadLicenses() {
    return loadLicenses(platform::Bundle::main().resourcePath());
}

std::vector<AboutViewViewModel::License> AboutViewViewModel::loadLicenses(const std::filesystem::path& folder) {
    std::vector<License> licenses;
    // Entries from the first list come before those from the second, and duplicates are kept.
    for (const char* name : {"Acknowledgements", "AdditionalAcknowledgements"}) {
        // A list that yields nothing contributes no entries instead of failing the whole load.
        for (const auto& entry : preferenceSpecifiers(folder, name).value_or(std::vector<platform::Dictionary>{})) {
            if (auto license = License::from(entry)) licenses.push_back(std::move(*license));
        }
    }
    return licenses;
}

}  // namespace vemora
