// Push messages on the desktop: the texts a message shows, the delivery's choice between handing a message over
// at once and showing a desktop notification, and the notifications themselves on a private session bus with a
// recording notification server.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/DesktopNotifications.h"
#include "platform/ui/Application.h"
#include "support/EnvironmentValue.h"
#include "support/LogCapture.h"
#include "support/NotificationServer.h"
#include "support/SessionBus.h"
#include "support/Simulation.h"

using platform::Application;
using platform::BusNotifier;
using platform::DesktopNotification;
using platform::DesktopNotifier;
using platform::Dictionary;
using platform::PushDelivery;
using State = platform::Application::State;
using Outcome = platform::DesktopNotifier::Outcome;
using testing_support::EnvironmentValue;
using testing_support::LogCapture;
using testing_support::NotificationServer;
using testing_support::SessionBus;
using testing_support::Simulation;

namespace {

// A channel push with the given id and an alert of title and body; the defaults give every message
// texts, so the delivery would show it as a notification.
Dictionary message(const char* id, const char* title = "Nyheter", const char* body = "Nå: direkte") {
    return Dictionary{{"px-type", "channel"},
                      {"px-id", id},
                      {"aps", Dictionary{{"alert", Dictionary{{"title", title}, {"body", body}}}}}};
}

// Makes the event strings readable, such as "background->inactive"; the final return covers a
// value outside the three enumerators.
std::string stateName(State state) {
    switch (state) {
        case State::Active: return "active";
        case State::Inactive: return "inactive";
        case State::Background: return "background";
    }
    return "?";
}

}  // namespace

// ----- The texts

TEST(DesktopNotificationTexts, ComeFromTheAlertOverTheTopLevelTitle) {
    // DesktopNotification::of takes the alert's title over the top-level one, even when the
    // alert's title is empty. It reads an alert that is a string as the body, and treats values
    // that are not strings as missing. A payload without texts gives two empty strings, and an
    // empty dictionary reports isEmpty.
    const Dictionary alertText{{"aps", Dictionary{{"alert", "Kort melding"}}}};
    const struct {
        const char* what;
        Dictionary payload;
        DesktopNotification expected;
    } cases[] = {
        {"alert title and body", message("1", "A", "B"), {"A", "B"}},
        {"top-level title only", Dictionary{{"title", "T"}}, {"T", ""}},
        {"an empty alert title replaces the top-level one",
         Dictionary{{"title", "T"}, {"aps", Dictionary{{"alert", Dictionary{{"title", ""}, {"body", "B"}}}}}},
         {"", "B"}},
        {"an alert that is text is the body", alertText, {"", "Kort melding"}},
        {"values of other kinds count as missing",
         Dictionary{{"title", 5}, {"aps", Dictionary{{"alert", Dictionary{{"title", true}, {"body", 3.5}}}}}},
         {"", ""}},
        {"no texts", Dictionary{{"px-type", "update"}}, {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopNotification::of(c.payload), c.expected) << c.what;
    }
    EXPECT_TRUE(DesktopNotification::of(Dictionary{}).isEmpty());
}

TEST(DesktopNotificationTexts, AreCutAtACharactersBoundaryAndMadeValid) {
    // "ø" is two bytes: a cut inside it backs off to its first byte.
    const std::string title = std::string(DesktopNotification::kMaximumTitleBytes - 4, 'a') + "øøø";
    // The title is kMaximumTitleBytes - 4 "a" bytes plus three two-byte "ø", 2 bytes over the
    // limit. With the 3-byte "…" added, only kMaximumTitleBytes - 3 bytes of text fit. The "a"s
    // take all but 1 of them, and that byte falls inside the first "ø", so the cut backs off
    // before it. The result is one byte short of the limit.
    const auto cut = DesktopNotification::of(Dictionary{{"title", title}}).title;
    EXPECT_LE(cut.size(), DesktopNotification::kMaximumTitleBytes);
    EXPECT_EQ(cut, std::string(DesktopNotification::kMaximumTitleBytes - 4, 'a') + "…");

    // The 100,000 "x" bytes are cut so that the text plus "…" fills kMaximumBodyBytes exactly;
    // since all bytes are ASCII, there is no character to back off from.
    const std::string body(100000, 'x');
    const auto longBody = DesktopNotification::of(message("1", "t", body.c_str())).body;
    EXPECT_EQ(longBody.size(), DesktopNotification::kMaximumBodyBytes);
    EXPECT_TRUE(longBody.ends_with("…"));

    // boundedText keeps short text as it is, replaces the invalid 0xFF byte with the three bytes
    // shown, and gives empty text for "abcdef" at a limit of 2 bytes, smaller than the 3-byte "…".
    EXPECT_EQ(platform::boundedText("kort", 10), "kort");
    EXPECT_EQ(platform::boundedText("abc\xff" "d", 10), "abc\xef\xbf\xbd" "d") << "invalid bytes replaced";
    EXPECT_EQ(platform::boundedText("abcdef", 2), "");
}

// ----- The delivery's choice

namespace {

// A notifier whose answers the test gives.
class ScriptedNotifier : public DesktopNotifier {
public:
    // Records each notification and keeps its Answer, so a test can answer later with any outcome
    // at the moment it chooses.
    void show(const DesktopNotification& notification, Answer answer) override {
        shown.push_back(notification);
        answers.push_back(std::move(answer));
    }
    std::vector<DesktopNotification> shown;
    std::vector<Answer> answers;
};

class PushDeliveryChoice : public ::testing::Test {
protected:
    // The observer is cleared before forcing Active so that reset is not recorded; it is then set
    // again to log each change as "from->to". didReceive logs the message's px-id with the
    // application state at the moment of arrival, which is what the cases compare.
    void SetUp() override {
        application.setStateObserver({});
        application.setApplicationState(State::Active);
        application.setStateObserver([this](State from, State to) {
            events.push_back(stateName(from) + "->" + stateName(to));
        });
        Application::RemoteNotificationHandlers handlers;
        handlers.didReceive = [this](const Dictionary& payload) {
            events.push_back("received " + platform::stringValue(payload, "px-id").value_or("-") + " " +
                             stateName(application.applicationState()));
        };
        application.setRemoteNotificationHandlers(std::move(handlers));
    }
    // The drain comes first, so work still queued runs while the handlers exist; then handlers,
    // observer and state are reset, because Application is shared by every test.
    void TearDown() override {
        simulation.drain();
        application.setRemoteNotificationHandlers({});
        application.setStateObserver({});
        application.setApplicationState(State::Active);
    }

    std::shared_ptr<PushDelivery> make(std::shared_ptr<DesktopNotifier> with) {
        // The raise callback logs "raised", so the cases see when the window would come forward
        // relative to the state changes and the hand-over.
        return PushDelivery::make(application, std::move(with), [this] { events.push_back("raised"); });
    }

    // The window's state without telling the test's observer.
    void windowIs(State state) {
        application.setApplicationState(state);
        // Clearing after the change drops the transition the observer has just logged.
        events.clear();
    }

    Simulation simulation;
    LogCapture log;
    Application& application = Application::shared();
    // Tests that need a notifier with no earlier answers replace this one before calling make.
    std::shared_ptr<ScriptedNotifier> notifier = std::make_shared<ScriptedNotifier>();
    std::vector<std::string> events;
};

}  // namespace

TEST_F(PushDeliveryChoice, TheActiveWindowTakesTheMessageAtOnceOnTheMainQueue) {
    // deliver only queues its decision, so nothing is recorded until the drain; with the window
    // Active the message is handed over directly and no notification is shown.
    auto delivery = make(notifier);
    delivery->deliver(message("1"));
    EXPECT_TRUE(events.empty()) << "decided on the main queue";
    simulation.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"received 1 active"}));
    EXPECT_TRUE(notifier->shown.empty());
}

TEST_F(PushDeliveryChoice, AnInactiveWindowShowsANotificationAndOnlyOpeningItHandsTheMessageOver) {
    const struct {
        const char* what;
        State window;
        Outcome outcome;
        std::vector<std::string> events;
        State after;
        const char* line;
    } cases[] = {
        {"opened while shown without focus", State::Inactive, Outcome::Activated,
         {"received 2 inactive", "raised"}, State::Inactive, "the application inactive"},
        {"opened while minimised: the app comes to the foreground first", State::Background, Outcome::Activated,
         {"background->inactive", "received 2 inactive", "raised"}, State::Inactive, "the application inactive"},
        {"opened once the window had the focus again: told inactive, then active again", State::Active,
         Outcome::Activated,
         {"active->inactive", "received 2 inactive", "inactive->active", "raised"}, State::Active,
         "the application inactive"},
        {"closed unopened", State::Inactive, Outcome::Closed, {}, State::Inactive, "closed unopened"},
        {"not shown: at once, with the state of that moment", State::Background, Outcome::Failed,
         {"received 2 background"}, State::Background, "no desktop notification (the server is gone)"},
    };
    // In every case the message arrives while Inactive and becomes one shown notification; the
    // window's state then changes without the observer seeing it, and the scripted answer is
    // given. Activated hands the message over in Inactive, stepping there from Background or
    // Active and back to Active afterwards, then raises the window. Closed hands nothing over.
    // Failed hands the message over at once in the current state, and each outcome writes a log
    // line containing c.line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh notifier per case means answers[0] is this case's answer.
        notifier = std::make_shared<ScriptedNotifier>();
        auto delivery = make(notifier);
        windowIs(State::Inactive);
        delivery->deliver(message("2", "Sport", "Kampen <er> i gang & mer"));
        simulation.drain();
        EXPECT_TRUE(events.empty()) << "nothing reaches the app before the listener acts";
        ASSERT_EQ(notifier->shown.size(), 1u);
        EXPECT_EQ(notifier->shown[0], (DesktopNotification{"Sport", "Kampen <er> i gang & mer"}));

        // Meanwhile the window may have changed.
        windowIs(c.window);
        log.clear();
        // A reason is only given for Failed, and it appears in that case's log line.
        notifier->answers[0](c.outcome, c.outcome == Outcome::Failed ? "the server is gone" : "");
        simulation.drain();
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(application.applicationState(), c.after);
        EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
    }
}

TEST_F(PushDeliveryChoice, WithoutANotifierOrTextsTheMessageGoesAtOnceWithTheStateOfThatMoment) {
    // With no notifier nothing can be shown, so the message is handed over at once in Background,
    // and the reason set by setMissingNotifierReason appears in exactly one log line.
    auto withoutBus = make(nullptr);
    withoutBus->setMissingNotifierReason("no session bus");
    windowIs(State::Background);
    withoutBus->deliver(message("3"));
    simulation.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"received 3 background"}));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("no desktop notification (no session bus)") != std::string::npos;
                            }),
              1)
        << log.text();

    // A message without texts is shown by nobody: a phone hands it to the app as it comes.
    events.clear();
    auto delivery = make(notifier);
    windowIs(State::Inactive);
    // Without a title or body the payload gives empty texts, so the notifier is passed over even
    // though one exists.
    delivery->deliver(Dictionary{{"px-type", "update"}, {"px-id", "4"}});
    simulation.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"received 4 inactive"}));
    EXPECT_TRUE(notifier->shown.empty());
}

TEST_F(PushDeliveryChoice, AnOpenedMessageIsHandedOverInactiveWithoutANotification) {
    auto delivery = make(notifier);
    // deliverOpened skips the notifier and acts as an opened notification does: from Active it
    // steps to Inactive, hands the message over, returns to Active and raises the window.
    delivery->deliverOpened(message("5"));
    simulation.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"active->inactive", "received 5 inactive", "inactive->active",
                                                "raised"}));
    EXPECT_TRUE(notifier->shown.empty());

    // A delivery that is gone hands nothing over, also for a notification opened later.
    events.clear();
    windowIs(State::Inactive);
    delivery->deliver(message("6"));
    simulation.drain();
    ASSERT_EQ(notifier->answers.size(), 1u);
    // The stored answer is called after the last shared_ptr to its delivery is released, and it
    // must neither hand the message over nor raise the window.
    delivery.reset();
    notifier->answers[0](Outcome::Activated, "");
    simulation.drain();
    EXPECT_TRUE(events.empty());
}

// ----- The notification server on a private session bus

namespace {

class BusNotifications : public ::testing::Test {
protected:
    // Each test gets a private dbus-daemon, and the test is skipped rather than failed when the
    // daemon cannot be spawned. DBUS_SESSION_BUS_ADDRESS is set to that bus through the optional
    // EnvironmentValue, held for the fixture's lifetime, so connect finds this bus.
    void SetUp() override {
        if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no session bus to notify on";
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon gave no address";
        address.emplace("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    }

    std::unique_ptr<BusNotifier> connect() {
        std::string reason;
        auto notifier = BusNotifier::connect(&reason);
        // EXPECT instead of ASSERT, because gtest's ASSERT only works in functions returning void;
        // callers assert the pointer themselves.
        EXPECT_NE(notifier, nullptr) << reason;
        return notifier;
    }

    // Shows `notification` and keeps its answers.
    void show(BusNotifier& notifier, const DesktopNotification& notification) {
        notifier.show(notification, [this](Outcome outcome, const std::string& reason) {
            answers.emplace_back(outcome, reason);
        });
    }

    Simulation simulation;
    SessionBus bus;
    // Declared after bus, so it is destroyed before the bus it names.
    std::optional<EnvironmentValue> address;
    std::vector<std::pair<Outcome, std::string>> answers;
};

}  // namespace

TEST_F(BusNotifications, CarryTheTextsEscapedOnlyForAServerThatReadsMarkup) {
    // Only the body is escaped, and only when the server lists body-markup: &, <, > and the quote
    // become entities. The title goes out as the summary unchanged in both cases. The other fields
    // are fixed: one default action, the desktop entry, no notification replaced, and an expiry
    // timeout of -1. No answer comes while the notification is only shown.
    const DesktopNotification notification{"Sport <i>nå</i>", "Kampen <b>er</b> i gang & \"mer\""};
    const struct {
        const char* what;
        std::vector<std::string> capabilities;
        std::string body;
    } cases[] = {
        {"plain text", {"actions", "body"}, notification.body},
        {"markup", {"actions", "body", "body-markup"}, "Kampen &lt;b&gt;er&lt;/b&gt; i gang &amp; &quot;mer&quot;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NotificationServer server(bus.address(), c.capabilities);
        ASSERT_TRUE(server.ready());
        auto notifier = connect();
        ASSERT_NE(notifier, nullptr);
        show(*notifier, notification);
        ASSERT_TRUE(server.waitForNotifications(1));
        const auto sent = server.notifications()[0];
        EXPECT_EQ(sent.summary, notification.title) << "the summary is always plain text";
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.applicationName, "Vemora");
        EXPECT_EQ(sent.actions, (std::vector<std::string>{"default", "Åpne"}));
        EXPECT_EQ(sent.desktopEntry, "vemora");
        EXPECT_EQ(sent.replacesId, 0u);
        EXPECT_EQ(sent.expireTimeout, -1);
        simulation.drain();
        EXPECT_TRUE(answers.empty());
    }
}

// Three notifications: an action other than the default is ignored, the default action answers
// Activated, and closing the second answers Closed. The server's later close of the first, already
// opened, adds nothing.
TEST_F(BusNotifications, AnswerOnceWhenOpenedOrClosed) {
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.ready());
    auto notifier = connect();
    ASSERT_NE(notifier, nullptr);
    for (const char* title : {"en", "to", "tre"}) show(*notifier, {title, "tekst"});
    ASSERT_TRUE(server.waitForNotifications(3));
    const auto sent = server.notifications();

    // Another action than the default one opens nothing.
    server.invokeAction(sent[0].id, "other");
    server.invokeAction(sent[0].id);
    server.close(sent[1].id, 2);
    // The server closes an opened notification too: that says nothing more.
    server.close(sent[0].id, 3);
    ASSERT_TRUE(simulation.waitUntil([&] { return answers.size() >= 2; }));
    EXPECT_EQ(answers, (std::vector<std::pair<Outcome, std::string>>{{Outcome::Activated, ""}, {Outcome::Closed, ""}}));

    // A notification the server never heard of, or one answered already.
    server.invokeAction(sent[1].id);
    server.invokeAction(999);
    server.invokeAction(sent[2].id);
    ASSERT_TRUE(simulation.waitUntil([&] { return answers.size() >= 3; }));
    // The signals arrive in order, so once the third answer is in, both earlier invocations have
    // been handled; a count of exactly three shows they answered nothing.
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].first, Outcome::Activated);
}

TEST_F(BusNotifications, AtMostSixteenWaitTheOldestIsClosedOnTheServer) {
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.ready());
    auto notifier = connect();
    ASSERT_NE(notifier, nullptr);
    // Two more than kMaximumOpen are shown, so the notifier must itself close the two oldest on
    // the server, in the order they were sent.
    const std::size_t count = BusNotifier::kMaximumOpen + 2;
    // The first one waits for the server's capabilities; the rest follow once they are known.
    show(*notifier, {"melding 0", ""});
    // The rest are only sent once the first has arrived, so the server's list is in the order sent
    // and sent[0] and sent[1] are the two oldest.
    ASSERT_TRUE(server.waitForNotifications(1));
    for (std::size_t i = 1; i < count; ++i) show(*notifier, {"melding " + std::to_string(i), ""});
    ASSERT_TRUE(server.waitForNotifications(count));
    const auto sent = server.notifications();
    ASSERT_TRUE(simulation.waitUntil([&] { return server.closedByClient().size() >= 2; }));
    EXPECT_EQ(server.closedByClient(), (std::vector<std::uint32_t>{sent[0].id, sent[1].id}));

    // The forgotten ones answer nothing; the newest still does.
    server.invokeAction(sent[0].id);
    server.invokeAction(sent[count - 1].id);
    // Signals come in order: once the newest has its answer, the forgotten one had its turn.
    ASSERT_TRUE(simulation.waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, (std::vector<std::pair<Outcome, std::string>>{{Outcome::Activated, ""}}));
}

// Three ways to fail. With no owner of the service name on the bus, show answers Failed with a
// reason starting "no notification server: ". A server lacking the actions capability gets nothing
// and the answer is Failed with a fixed reason. With the bus address unset, connect returns null
// and gives the reason "no session bus".
TEST_F(BusNotifications, FailWithoutAServerThatCanOpenThem) {
    {
        // Nobody owns the server's name on this bus.
        auto notifier = connect();
        ASSERT_NE(notifier, nullptr);
        show(*notifier, {"t", "b"});
        ASSERT_TRUE(simulation.waitUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers[0].first, Outcome::Failed);
        EXPECT_TRUE(answers[0].second.starts_with("no notification server: ")) << answers[0].second;
    }
    answers.clear();
    {
        NotificationServer server(bus.address(), {"body"});
        ASSERT_TRUE(server.ready());
        auto notifier = connect();
        ASSERT_NE(notifier, nullptr);
        show(*notifier, {"t", "b"});
        ASSERT_TRUE(simulation.waitUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers[0], std::make_pair(Outcome::Failed,
                                             std::string("the notification server cannot open a notification")));
        EXPECT_TRUE(server.notifications().empty());
    }
    // No bus at all.
    EnvironmentValue noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    std::string reason;
    EXPECT_EQ(BusNotifier::connect(&reason), nullptr);
    EXPECT_EQ(reason, "no session bus");
}

// End to end over the private bus: a message delivered in Background is shown with its body
// escaped for a markup server. Invoking the default action then hands the message to the app in
// Inactive and raises the window. This fixture does not reset Application, so the last lines
// restore it.
TEST_F(BusNotifications, AMessageOpenedFromItsNotificationReachesTheAppInactive) {
    NotificationServer server(bus.address(), {"actions", "body", "body-markup"});
    ASSERT_TRUE(server.ready());
    auto& application = Application::shared();
    std::vector<std::string> received;
    Application::RemoteNotificationHandlers handlers;
    handlers.didReceive = [&](const Dictionary& payload) {
        received.push_back(platform::stringValue(payload, "px-id").value_or("-") + " " +
                           stateName(application.applicationState()));
    };
    application.setRemoteNotificationHandlers(std::move(handlers));
    application.setApplicationState(State::Background);
    bool raised = false;
    auto delivery = PushDelivery::make(application, connect(), [&] { raised = true; });

    delivery->deliver(message("7", "Nyheter", "Valg & resultater"));
    ASSERT_TRUE(simulation.waitUntil([&] { return server.notifications().size() == 1; }));
    EXPECT_EQ(server.notifications()[0].body, "Valg &amp; resultater");
    EXPECT_TRUE(received.empty());
    server.invokeAction(server.notifications()[0].id);
    ASSERT_TRUE(simulation.waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<std::string>{"7 inactive"}));
    EXPECT_TRUE(raised);

    delivery.reset();
    application.setRemoteNotificationHandlers({});
    application.setApplicationState(State::Active);
}
