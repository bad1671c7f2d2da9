#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "images/ImageCache.h"

using platform::Image;

namespace {

TEST(ImageCache, DropsTheLeastRecentlyUsedImagesPastItsLimit) {
    auto image = [] { return std::make_shared<Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xffffffffu)); };
    const std::size_t cost = 16 * 4;
    vemora::ImageCache cache(3 * cost);
    cache.setObject(image(), "a");
    cache.setObject(image(), "b");
    cache.setObject(image(), "c");
    EXPECT_TRUE(cache.object("a"));  // now the most recent
    cache.setObject(image(), "d");
    EXPECT_FALSE(cache.object("b"));
    EXPECT_TRUE(cache.object("a"));
    EXPECT_TRUE(cache.object("c"));
    EXPECT_TRUE(cache.object("d"));
    EXPECT_EQ(cache.totalCost(), 3 * cost);

    // Replacing an entry keeps one entry for the key.
    cache.setObject(image(), "d");
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.totalCost(), 3 * cost);
}

// A weak cache finds a picture only while something else holds it, forgets it when nothing does, and still
// bounds what it lists by its limit.
TEST(ImageCache, HeldWeaklyAPictureLastsOnlyAsLongAsItsHolders) {
    auto image = [] { return std::make_shared<Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xffffffffu)); };
    const std::size_t cost = 16 * 4;
    vemora::ImageCache cache(2 * cost, vemora::ImageCache::Holding::weakly);
    std::shared_ptr<const Image> shown = image();
    cache.setObject(shown, "shown");
    cache.setObject(image(), "dropped at once");
    EXPECT_EQ(cache.object("shown"), shown);
    EXPECT_FALSE(cache.object("dropped at once"));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.totalCost(), cost);

    // Past its limit it lets go of the least recently used even while held elsewhere.
    std::shared_ptr<const Image> second = image(), third = image();
    cache.setObject(second, "second");
    cache.setObject(third, "third");
    EXPECT_FALSE(cache.object("shown"));
    EXPECT_EQ(cache.object("third"), third);
    EXPECT_EQ(cache.totalCost(), 2 * cost);

    // Once the last holder lets go, the pixels are gone and the cache no longer counts them.
    const std::weak_ptr<const Image> thirdPixels = third;
    third.reset();
    EXPECT_TRUE(thirdPixels.expired());
    EXPECT_FALSE(cache.object("third"));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.totalCost(), cost);
}

}  // namespace
