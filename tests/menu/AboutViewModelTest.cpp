/*
 * Checks the licence list read from the program's own acknowledgement files, and License::from,
 * which builds a licence only from a dictionary whose Title, License and FooterText are all
 * strings. The introduction, lacking a License, is dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "menu/AboutViewViewModel.h"

using vemora::AboutViewViewModel;

TEST(AboutViewModel, LicencesComeFromTheBundlesAcknowledgementsWithoutTheIntroduction) {
    const auto licenses = AboutViewViewModel::loadLicenses();
    ASSERT_FALSE(licenses.empty());
    // The list's introduction has no licence name, so it is not a licence.
    EXPECT_TRUE(std::none_of(licenses.begin(), licenses.end(), [](const auto& l) { return l.title == "Lisenser"; }));
    EXPECT_EQ(licenses.front().title, "cairo");
    for (const auto& license : licenses) {
        EXPECT_FALSE(license.license.empty()) << license.title;
        EXPECT_FALSE(license.description.empty()) << license.title;
    }

    using License = AboutViewViewModel::License;
    EXPECT_EQ(License::from({{"Title", "A"}, {"License", "MIT"}, {"FooterText", "Text"}}), (License{"A", "MIT", "Text"}));
    // A missing License gives nothing, and so does a License given as a number.
    EXPECT_FALSE(License::from({{"Title", "A"}, {"FooterText", "Text"}}));
    EXPECT_FALSE(License::from({{"Title", "A"}, {"License", 1}, {"FooterText", "Text"}}));
    EXPECT_FALSE(AboutViewViewModel::preferenceSpecifiers("NoSuchAcknowledgements"));
}
