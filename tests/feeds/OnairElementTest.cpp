/*
 * Checks the store of on-air elements, where an owner holds a current and a previous element that
 * onairElements() reads together and currentOnairElement() and previousOnairElement() read apart.
 * setAsCurrent() publishes a snapshot of its element; when title or copy code differs from the
 * current one's, the old current moves to previous, otherwise only the current is replaced.
 * Artwork hangs on a published element through setImage() and is seen by every holder of it.
 * clearOnairElements() empties both places, and concurrent publishers are checked against one
 * reader.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/OnairElement.h"
#include "support/TestServices.h"

using vemora::clearOnairElements;
using vemora::currentOnairElement;
using vemora::OnairElement;
using vemora::OnairElementRef;
using vemora::OnairElements;
using vemora::onairElements;
using vemora::previousOnairElement;

namespace {

using Text = std::optional<std::string>;

// Only title and copy code are set, the two fields that decide whether a new element is a new
// item.
std::shared_ptr<OnairElement> element(Text title, Text copyCode) {
    auto made = std::make_shared<OnairElement>();
    made->title = std::move(title);
    made->copyCode = std::move(copyCode);
    return made;
}

// A one-by-one image, used only as an object whose identity and lifetime the tests follow.
std::shared_ptr<const platform::Image> artwork() {
    return std::make_shared<const platform::Image>(1, 1, 1.0, std::vector<std::uint32_t>{0xff000000});
}

// Each test starts with the fresh owner of its own composition: both elements missing.
class OnairElementTest : public ::testing::Test {};

}  // namespace

TEST_F(OnairElementTest, ANewElementMovesTheCurrentOneToPreviousOnlyWhenTheItemChanged) {
    using std::nullopt;
    struct Case {
        const char* what;
        Text currentTitle, currentCopy;
        Text newTitle, newCopy;
        bool changed;
    };
    // Presence counts as well as text: a missing value differs from an empty one, and text is
    // compared exactly, so "song" or "Song " is another item than "Song".
    const Case cases[] = {
        {"same title and copy code", "Song", "C1", "Song", "C1", false},
        {"same title, other copy code", "Song", "C1", "Song", "C2", true},
        {"copy code only on the current one", "Song", "C1", "Song", nullopt, true},
        {"copy code only on the new one", "Song", nullopt, "Song", "C1", true},
        {"titles differing in case", "Song", "C1", "song", "C1", true},
        {"titles differing in a space", "Song", "C1", "Song ", "C1", true},
        {"same title, both copy codes missing", "Nyheter", nullopt, "Nyheter", nullopt, false},
        {"empty title against a missing one", nullopt, "C1", "", "C1", true},
        {"both titles missing, same copy code", nullopt, "C1", nullopt, "C1", false},
        {"other title, same copy code", "Song", "C1", "Other", "C1", true},
        {"empty copy code against a missing one", "Song", "", "Song", nullopt, true},
    };
    for (const auto& c : cases) {
        // Clearing and then publishing "Before" ahead of the case's element gives a known
        // previous; no case's element matches "Before"/"B0", so it always becomes current as a new
        // item.
        clearOnairElements();
        element("Before", "B0")->setAsCurrent();
        element(c.currentTitle, c.currentCopy)->setAsCurrent();
        const auto [before, beforePrevious] = onairElements();

        auto next = element(c.newTitle, c.newCopy);
        // The other fields differ from the current element's, so the checks below show they arrive
        // even when the item did not change.
        next->subtitle = "new subtitle";
        next->imageUrl = "http://127.0.0.1/new.jpg";
        next->setAsCurrent();

        const auto [current, previous] = onairElements();
        ASSERT_TRUE(current) << c.what;
        EXPECT_NE(current, before) << c.what << ": the new element replaces the old one in both cases";
        EXPECT_EQ(current->title, c.newTitle) << c.what;
        EXPECT_EQ(current->subtitle, "new subtitle") << c.what;
        EXPECT_EQ(current->imageUrl, "http://127.0.0.1/new.jpg") << c.what;
        // For "same title, other copy code" previous becomes the "Song"/"C1" element read as
        // before; for "same title and copy code" it stays "Before".
        EXPECT_EQ(previous, c.changed ? before : beforePrevious) << c.what;
    }
}

// Id, music id, type and URLs differ, yet previous stays empty, and the second element replaces
// the first whole, so the first's metadataUrl is not kept.
TEST_F(OnairElementTest, FieldsOtherThanTitleAndCopyCodeNeverMakeANewItem) {
    auto first = element("Song", "C1");
    first->id = 1;
    first->musicId = "M1";
    first->type = "music";
    first->metadataUrl = "http://127.0.0.1/1";
    first->sponsorUrl = "http://127.0.0.1/s1";
    first->setAsCurrent();

    auto second = element("Song", "C1");
    second->id = 2;
    second->musicId = "M2";
    second->type = "talk";
    second->setAsCurrent();

    const auto [current, previous] = onairElements();
    EXPECT_EQ(previous, nullptr);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, 2);
    EXPECT_EQ(current->musicId, "M2");
    EXPECT_EQ(current->metadataUrl, std::nullopt) << "a same-item update carries the new element whole";
}

TEST_F(OnairElementTest, FromNothing) {
    using std::nullopt;
    struct Case {
        const char* what;
        Text title, copyCode;
    };
    const Case cases[] = {
        {"a title", "Kanal 1", nullopt},
        {"neither title nor copy code", nullopt, nullopt},
        {"a copy code only", nullopt, "C1"},
    };
    for (const auto& c : cases) {
        // At launch and after clearing alike, there is no previous element to move.
        for (bool afterAStop : {false, true}) {
            // The cases share the app's store, so each run clears it first; the after-a-stop run
            // fills both places before clearing again.
            clearOnairElements();
            if (afterAStop) {
                element("Earlier", "E1")->setAsCurrent();
                element("Playing", "P1")->setAsCurrent();
                clearOnairElements();
                EXPECT_EQ(currentOnairElement(), nullptr);
                EXPECT_EQ(previousOnairElement(), nullptr);
            }
            element(c.title, c.copyCode)->setAsCurrent();
            ASSERT_TRUE(currentOnairElement()) << c.what;
            EXPECT_EQ(currentOnairElement()->title, c.title) << c.what;
            EXPECT_EQ(previousOnairElement(), nullptr) << c.what;
        }
    }
}

// Calling setAsCurrent on the element already current keeps that very object, so previous and its
// loaded artwork stay; a new object for the same item would replace it, as the artwork test shows.
TEST_F(OnairElementTest, MakingTheCurrentElementCurrentAgainChangesNothing) {
    element("Before", "B0")->setAsCurrent();
    element("Song", "C1")->setAsCurrent();
    const auto [current, previous] = onairElements();
    current->setImage(artwork());

    current->setAsCurrent();
    const auto after = onairElements();
    EXPECT_EQ(after.current, current);
    EXPECT_EQ(after.previous, previous);
    EXPECT_TRUE(after.current->image()) << "the loaded artwork stays";
}

// The pair belongs to its owner: another owner's changes leave the installed one alone, and a new composition
// starts with neither element.
TEST_F(OnairElementTest, EachOwnerKeepsItsOwnPair) {
    element("Before", "B0")->setAsCurrent();
    element("Song", "C1")->setAsCurrent();

    OnairElements other;
    // setAsCurrent returns true for a change of item, and on an empty owner the first element
    // counts as one while previous stays empty.
    EXPECT_TRUE(other.setAsCurrent(*element("Elsewhere", "E1")));
    EXPECT_EQ(other.current()->title, "Elsewhere");
    EXPECT_EQ(other.previous(), nullptr);
    other.clear();
    EXPECT_EQ(other.both().current, nullptr);

    const auto [current, previous] = onairElements();
    ASSERT_TRUE(current && previous);
    EXPECT_EQ(current->title, "Song");
    EXPECT_EQ(previous->title, "Before");

    testing_support::freshAppServices();
    EXPECT_EQ(currentOnairElement(), nullptr);
    EXPECT_EQ(previousOnairElement(), nullptr);
    EXPECT_TRUE(element("Song", "C1")->setAsCurrent()) << "a change of item from nothing";
    EXPECT_EQ(previousOnairElement(), nullptr);
}

// The builder's later edits never reach the published element, so a publisher may go on reusing
// its builder.
TEST_F(OnairElementTest, TheCurrentElementIsASnapshotOfTheBuildersElement) {
    auto built = element("Song", "C1");
    built->subtitle = "Artist";
    built->setAsCurrent();
    built->title = "Changed later";
    built->subtitle = "Changed later";

    const auto current = currentOnairElement();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->title, "Song");
    EXPECT_EQ(current->subtitle, "Artist");
}

// The ref is the same object the store holds, so artwork set through it shows through
// currentOnairElement().
TEST_F(OnairElementTest, ArtworkSetOnThePublishedElementIsSeenByEveryHolder) {
    element("Song", "C1")->setAsCurrent();
    const OnairElementRef published = currentOnairElement();
    const auto image = artwork();
    published->setImage(image);
    EXPECT_EQ(currentOnairElement()->image(), image);

    // The artwork belongs to its element: a same-item update does not take it over...
    element("Song", "C1")->setAsCurrent();
    EXPECT_EQ(currentOnairElement()->image(), nullptr);
    // ...and artwork that arrives late still lands on the element it was loaded for.
    published->setImage(nullptr);
    element("Next", "C2")->setAsCurrent();
    const auto movedAway = previousOnairElement();
    movedAway->setImage(image);
    EXPECT_EQ(previousOnairElement()->image(), image);
    EXPECT_EQ(currentOnairElement()->image(), nullptr);
}

// The item that ends lets go of its artwork, so its pixels last only as long as a view still shows them.
TEST_F(OnairElementTest, TheItemThatEndsLetsGoOfItsArtwork) {
    element("Song", "C1")->setAsCurrent();
    auto shown = artwork();
    currentOnairElement()->setImage(shown);
    // The weak pointer shows whether anything still holds the pixels once the test lets go of its
    // own reference.
    const std::weak_ptr<const platform::Image> pixels = shown;

    element("Next", "C2")->setAsCurrent();
    EXPECT_EQ(previousOnairElement()->image(), nullptr);
    EXPECT_FALSE(pixels.expired()) << "the view showing it keeps it";
    shown.reset();
    // After the reset nothing holds the image, so neither the store nor the moved element kept it.
    EXPECT_TRUE(pixels.expired());
}

// Publishers on several threads (the stream player's thread, the network queue, the main queue) against a
// reader: every element read is whole, and every change of item is kept as one step, so each element that
// leaves the current place has exactly one successor and the pair read together never disagrees.
TEST_F(OnairElementTest, PublishersOnSeveralThreadsNeverTearAnElementOrLoseAChange) {
    // The latch counts the reader too, so all publishers and the reader begin together; running
    // counts publishers not yet done.
    constexpr int publishers = 4;
    constexpr int elementsEach = 2000;
    std::latch start(publishers + 1);
    std::atomic<int> running{publishers};

    std::vector<std::thread> threads;
    for (int t = 0; t < publishers; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < elementsEach; ++i) {
                const std::string name = std::to_string(t) + "-" + std::to_string(i);
                auto made = element("title " + name, "copy " + name);
                // The id is t * 2000 + i: thread 2's element i = 5 gets 4005, which whole()
                // decodes as 4005 / 2000 = 2 and 4005 % 2000 = 5, the name "2-5".
                made->id = t * elementsEach + i;
                made->subtitle = "subtitle " + name;
                made->musicId = "music " + name;
                made->setAsCurrent();
            }
            --running;
        });
    }

    // An element is whole only when every field matches the name its id decodes to, so a read
    // mixing two publishers' writes fails it.
    auto whole = [](const OnairElementRef& e) {
        if (!e || !e->id || !e->title) return false;
        const auto name = std::to_string(*e->id / elementsEach) + "-" + std::to_string(*e->id % elementsEach);
        return e->title == "title " + name && e->copyCode == "copy " + name && e->subtitle == "subtitle " + name &&
               e->musicId == "music " + name;
    };

    // A title seen as previous must always be followed by the same current title, and each current
    // preceded by the same previous; a second pairing means a change was lost or split.
    std::map<std::string, std::string> successor;
    std::map<std::string, std::string> predecessor;
    int torn = 0, disagreeing = 0, reads = 0;
    start.arrive_and_wait();
    // last is taken before the read, so one more read happens after every publisher has finished.
    for (bool last = false; !last;) {
        last = running.load() == 0;
        const auto [current, previous] = onairElements();
        ++reads;
        if (!current) continue;
        if (!whole(current) || (previous && !whole(previous))) {
            ++torn;
            continue;
        }
        if (!previous) continue;
        // Every published title is unique, so equal titles in one pair can only come from a read
        // that disagrees with itself.
        if (previous->title == current->title) ++disagreeing;
        // emplace keeps an existing entry and returns it with false, so the check compares this
        // pairing with the first one seen.
        auto [next, newNext] = successor.emplace(*previous->title, *current->title);
        auto [before, newBefore] = predecessor.emplace(*current->title, *previous->title);
        if ((!newNext && next->second != *current->title) || (!newBefore && before->second != *previous->title)) {
            ++disagreeing;
        }
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(disagreeing, 0);
    EXPECT_GT(reads, 0);
    // Every element was a new item, so the last one published moved its predecessor into the previous place.
    const auto [current, previous] = onairElements();
    ASSERT_TRUE(current && previous);
    EXPECT_TRUE(whole(current) && whole(previous));
    EXPECT_NE(current->title, previous->title);
}
