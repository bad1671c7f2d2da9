// Which GStreamer source the media players get for an address: their own web source for web addresses (above
// every other http source installed, libcurl's and libsoup's among them), the refusing source for every other
// scheme.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/media/AudioSink.h"
#include "platform/media/WebOnlySources.h"

namespace {

// The factory name of the source GStreamer makes for `address`, or "" when it makes none.
std::string sourceFor(const std::string& address) {
    GstElement* source = gst_element_make_from_uri(GST_URI_SRC, address.c_str(), nullptr, nullptr);
    if (!source) return "";
    GstElementFactory* factory = gst_element_get_factory(source);
    std::string name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
    gst_object_unref(source);
    return name;
}

}  // namespace

TEST(WebSources, WebAddressesAreReadByTheWebSourceAndEveryOtherSchemeIsRefused) {
    ASSERT_TRUE(platform::ensureGStreamer());
    ASSERT_TRUE(platform::refuseNonWebSources());
    ASSERT_TRUE(platform::installWebSource());
    ASSERT_TRUE(platform::installWebSource());  // once is enough; again changes nothing

    struct Case {
        const char* address;
        const char* source;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1/episode.mp3", platform::kWebSourceName},
        {"https://127.0.0.1:1/live/playlist.m3u8", platform::kWebSourceName},
        {"HTTP://127.0.0.1:1/episode.mp3", platform::kWebSourceName},
        {"file:///etc/passwd", platform::kRefusingSourceName},
        {"data:audio/mpeg;base64,AAAA", platform::kRefusingSourceName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(sourceFor(c.address), c.source);
    }
}
