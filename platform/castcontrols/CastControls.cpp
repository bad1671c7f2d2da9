/*
 * Builds the cast screens and the style they read. In loadView each screen creates its labels and
 * buttons, then a CastSessionFollower listens to the session manager and to the current session's
 * remote media client and calls the screen's update() through a weak pointer, so the follower
 * never keeps its screen alive. update() reads the session and media status again on each call,
 * through currentMediaStatus and deviceText, and nothing is cached. CastStyle keeps two statics:
 * the shared one that callers edit, and the applied copy that apply() takes, which makeButton and
 * the chooser read when they build. Layout waits in viewDidLayoutSubviews until loadView has made
 * the subviews.
 */
#include "platform/castcontrols/CastControls.h"

#include <algorithm>
#include <functional>

#include "platform/cloud/cast/CastDiscovery.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Shared layout sizes: the mini controls leave text a width of bounds minus three margins and one
// button, so 375 points gives 375 - 48 - 88 = 239.
constexpr double kMargin = 16;
constexpr double kButtonWidth = 88;
const Color kWhite{1, 1, 1, 1};
const Color kBlack{0, 0, 0, 1};
const Color kDark{0.12, 0.12, 0.12, 1};
const Color kGrey{0.7, 0.7, 0.7, 1};

std::shared_ptr<Label> makeLabel(const char* identifier, Font font, Color color) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setAccessibilityIdentifier(identifier);
    return label;
}

std::shared_ptr<Button> makeButton(const char* title, const char* identifier, Color color) {
    auto button = std::make_shared<Button>(Button::Type::Custom);
    button->setTitle(title);
    // The colour comes from the applied style when the button is made, so a later apply() does not
    // recolour existing buttons; `color` is only used when the style sets none.
    button->setTitleColor(CastStyle::applied().connectionControllerButtonTextColor.value_or(color));
    button->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
    button->setAccessibilityIdentifier(identifier);
    return button;
}

}  // namespace

// The media status of the connected session, if any.
static std::optional<CastMediaStatus> currentMediaStatus(CastContext& context) {
    // None when no session is connected, a session still connecting included, or when the session
    // has no remote media client.
    auto& manager = context.sessionManager();
    if (!manager.hasConnectedCastSession()) return std::nullopt;
    auto* client = manager.currentCastSession()->remoteMediaClient();
    return client ? client->mediaStatus() : std::nullopt;
}

// Empty without any session; a session that exists but is not yet connected is reported as
// connecting, with no status.
static std::string deviceText(CastContext& context) {
    auto& manager = context.sessionManager();
    auto session = manager.currentCastSession();
    if (!session) return {};
    if (!manager.hasConnectedCastSession()) return castDeviceStateText(session->device().name, true, std::nullopt);
    return castDeviceStateText(session->device().name, false, currentMediaStatus(context));
}

// Hears of the context's sessions and their media statuses, and calls `changed` on each.
class CastSessionFollower : public SessionManagerListener,
                            public RemoteMediaClientListener,
                            public std::enable_shared_from_this<CastSessionFollower> {
public:
    explicit CastSessionFollower(std::function<void()> changed) : changed_(std::move(changed)) {}

    // Registers for session changes, then attaches at once, so a session already connected when
    // the screen loads has its media statuses followed too. attach uses shared_from_this, which
    // needs the follower owned by a shared_ptr; follow guarantees that.
    static std::shared_ptr<CastSessionFollower> follow(CastContext& context, std::function<void()> changed) {
        auto follower = std::make_shared<CastSessionFollower>(std::move(changed));
        context.sessionManager().addListener(follower);
        follower->attach(context.sessionManager());
        return follower;
    }

    // A started or resumed session gets its media client followed before the screen hears of it;
    // an ended session only notifies.
    void sessionManagerDidStartSession(SessionManager& manager, CastSession&) override {
        attach(manager);
        changed_();
    }
    void sessionManagerDidResumeSession(SessionManager& manager, CastSession&) override {
        attach(manager);
        changed_();
    }
    void sessionManagerDidEndSession(SessionManager&, CastSession&, const std::optional<Error>&) override {
        changed_();
    }
    void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const std::optional<CastMediaStatus>&) override {
        changed_();
    }

private:
    // A session without a remote media client is not followed for media; only its session changes
    // reach `changed_`.
    void attach(SessionManager& manager) {
        auto session = manager.currentCastSession();
        if (session && session->remoteMediaClient()) session->remoteMediaClient()->addListener(shared_from_this());
    }

    std::function<void()> changed_;
};

// Two separate function-local statics: this one is the template callers edit, appliedStyle() is
// what screens read.
CastStyle& CastStyle::shared() {
    static CastStyle style;
    return style;
}

namespace {
CastStyle& appliedStyle() {
    static CastStyle style;
    return style;
}
}  // namespace

// A copy: edits to shared() after this reach no screen until apply() runs again.
void CastStyle::apply() { appliedStyle() = *this; }

const CastStyle& CastStyle::applied() { return appliedStyle(); }

// An empty title or subtitle counts as absent: title "" and subtitle "News" give "News". The
// content id is returned even when it is empty.
std::string castNowPlayingText(const std::optional<CastMediaStatus>& status) {
    if (!status || !status->mediaInformation) return {};
    const auto& media = *status->mediaInformation;
    if (media.metadata && media.metadata->title && !media.metadata->title->empty()) return *media.metadata->title;
    if (media.metadata && media.metadata->subtitle && !media.metadata->subtitle->empty()) {
        return *media.metadata->subtitle;
    }
    return media.contentId;
}

std::string castDeviceStateText(const std::string& device, bool connecting,
                                const std::optional<CastMediaStatus>& status) {
    if (connecting) return "Kobler til " + device;
    // A missing status gives an empty state, so it falls through to "Koblet til", as does any
    // state not named here, such as "IDLE".
    const std::string state = status ? status->playerState : std::string();
    if (state == "PLAYING") return "Spiller på " + device;
    if (state == "PAUSED") return "Pause på " + device;
    if (state == "BUFFERING") return "Laster inn på " + device;
    return "Koblet til " + device;
}

std::shared_ptr<AlertController> makeCastDeviceChooser(CastContext& context) {
    auto& manager = context.sessionManager();
    std::shared_ptr<AlertController> chooser;
    // Any current session, connected or still connecting, turns the sheet into a disconnect sheet.
    if (auto session = manager.currentCastSession()) {
        chooser = std::make_shared<AlertController>(session->device().name, std::nullopt,
                                                    AlertController::Style::ActionSheet);
        // Captures the context by reference, relying on it outliving the sheet.
        chooser->addAction({"Koble fra", AlertAction::Style::Destructive, [&context](const AlertAction&) {
                                context.sessionManager().endSessionAndStopCasting(true);
                            }});
    } else {
        // The device list is a snapshot taken when the sheet is made and does not refresh while it
        // is open.
        const auto devices = context.discovery().devices();
        chooser = std::make_shared<AlertController>("Spill av på", devices.empty()
                                                                        ? std::optional<std::string>("Ingen enheter funnet")
                                                                        : std::nullopt,
                                                    AlertController::Style::ActionSheet);
        for (const auto& device : devices) {
            // Each action holds its own copy of the device, so it starts the device it shows.
            chooser->addAction({device.name, AlertAction::Style::Default, [&context, device](const AlertAction&) {
                                    context.sessionManager().startSession(device);
                                }});
        }
    }
    // Cancel comes last in both branches.
    chooser->addAction({"Avbryt", AlertAction::Style::Cancel, nullptr});
    if (const auto& color = CastStyle::applied().deviceChooserButtonTextColor) {
        // The view is loaded first so that buttonForAction has buttons to return; index i follows
        // the order of actions(), cancel included.
        chooser->loadViewIfNeeded();
        for (std::size_t i = 0; i < chooser->actions().size(); ++i) {
            if (auto button = chooser->buttonForAction(i)) button->setTitleColor(*color);
        }
    }
    return chooser;
}

CastButton::CastButton() : Button(Button::Type::Custom) {
    setTitle("Cast");
    setAccessibilityIdentifier("castButton");
    addAction(ControlEvent::TouchUpInside, [this](Control&) {
        // The presenter and the shared context are looked up at tap time; if either is gone, the
        // tap does nothing.
        auto presenter = presenter_.lock();
        auto* context = CastContext::shared();
        if (presenter && context) presenter->present(makeCastDeviceChooser(*context), true);
    });
}

CastMiniControlsViewController::CastMiniControlsViewController(CastContext& context) : context_(context) {}

CastMiniControlsViewController::~CastMiniControlsViewController() = default;

bool CastMiniControlsViewController::active() const {
    MAIN_THREAD_ONLY();
    // Active exactly when the now-playing text is non-empty: a connected session whose status
    // carries media. Media whose title, subtitle and content id are all empty counts as inactive.
    return !castNowPlayingText(currentMediaStatus(context_)).empty();
}

void CastMiniControlsViewController::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(kDark);
    deviceLabel_ = makeLabel("castDeviceLabel", Font::system(12), kGrey);
    titleLabel_ = makeLabel("castTitleLabel", Font::system(15, FontWeight::Semibold), kWhite);
    stopButton_ = makeButton("Stopp", "castStopButton", kWhite);
    CastContext* context = &context_;
    stopButton_->addAction(ControlEvent::TouchUpInside,
                           [context](Control&) { context->sessionManager().endSessionAndStopCasting(true); });
    root->addSubview(deviceLabel_);
    root->addSubview(titleLabel_);
    root->addSubview(stopButton_);
    // weak_from_this is only non-empty when the controller is owned by a shared_ptr; otherwise
    // update() is never called back.
    std::weak_ptr<ViewController> weak = weak_from_this();
    follower_ = CastSessionFollower::follow(context_, [weak] {
        if (auto strong = std::static_pointer_cast<CastMiniControlsViewController>(weak.lock())) strong->update();
    });
    // The first update fills the labels. Since wasActive_ starts false, the delegate hears only if
    // the controls are already active.
    update();
}

void CastMiniControlsViewController::viewDidLayoutSubviews() {
    MAIN_THREAD_ONLY();
    auto root = viewIfLoaded();
    if (!root || !titleLabel_) return;
    const Rect bounds = root->bounds();
    // Clamped at zero so a view narrower than 3 * 16 + 88 = 136 points gives the labels no
    // negative width.
    const double textWidth = std::max(0.0, bounds.width() - 3 * kMargin - kButtonWidth);
    deviceLabel_->setFrame({bounds.minX() + kMargin, bounds.minY() + 6, textWidth, 16});
    titleLabel_->setFrame({bounds.minX() + kMargin, bounds.minY() + 22, textWidth, 20});
    // The stop button takes the full height but never less than kMinimumHeight: in a 40-point-high
    // view it is 48 high and reaches past the bottom.
    stopButton_->setFrame({bounds.maxX() - kMargin - kButtonWidth, bounds.minY(), kButtonWidth,
                           std::max(bounds.height(), kMinimumHeight)});
}

// The labels are refreshed on every call; the delegate is told only when activeness flips, so two
// active updates in a row tell it once.
void CastMiniControlsViewController::update() {
    if (deviceLabel_) deviceLabel_->setText(deviceText(context_));
    if (titleLabel_) titleLabel_->setText(castNowPlayingText(currentMediaStatus(context_)));
    const bool isActive = active();
    if (isActive == wasActive_) return;
    wasActive_ = isActive;
    if (auto delegate = delegate_.lock()) delegate->castMiniControlsShouldAppear(*this, isActive);
}

CastExpandedControlsViewController::CastExpandedControlsViewController(CastContext& context) : context_(context) {
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

CastExpandedControlsViewController::~CastExpandedControlsViewController() = default;

bool CastExpandedControlsViewController::presentDefault(CastContext& context) {
    MAIN_THREAD_ONLY();
    auto window = Application::shared().keyWindow();
    auto presenter = window ? window->rootViewController() : nullptr;
    while (presenter && presenter->presentedViewController()) presenter = presenter->presentedViewController();
    if (!presenter) return false;
    presenter->present(std::make_shared<CastExpandedControlsViewController>(context), true);
    return true;
}

void CastExpandedControlsViewController::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(kBlack);
    deviceLabel_ = makeLabel("castDeviceLabel", Font::system(15), kGrey);
    deviceLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_ = makeLabel("castTitleLabel", Font::system(22, FontWeight::Semibold), kWhite);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    stopButton_ = makeButton("Stopp casting", "castStopButton", kWhite);
    closeButton_ = makeButton("Lukk", "closeButton", kWhite);
    CastContext* context = &context_;
    stopButton_->addAction(ControlEvent::TouchUpInside,
                           [context](Control&) { context->sessionManager().endSessionAndStopCasting(true); });
    std::weak_ptr<ViewController> weak = weak_from_this();
    closeButton_->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        // Dismisses only while presented; a tap on controls that were never presented does
        // nothing.
        if (auto strong = weak.lock(); strong && strong->presentingViewController()) strong->dismiss(true);
    });
    for (const auto& view : {std::static_pointer_cast<View>(deviceLabel_), std::static_pointer_cast<View>(titleLabel_),
                             std::static_pointer_cast<View>(stopButton_), std::static_pointer_cast<View>(closeButton_)}) {
        root->addSubview(view);
    }
    follower_ = CastSessionFollower::follow(context_, [weak] {
        if (auto strong = std::static_pointer_cast<CastExpandedControlsViewController>(weak.lock())) strong->update();
    });
    update();
}

void CastExpandedControlsViewController::viewDidLayoutSubviews() {
    MAIN_THREAD_ONLY();
    auto root = viewIfLoaded();
    if (!root || !titleLabel_) return;
    const Rect bounds = root->bounds();
    closeButton_->setFrame({bounds.minX() + kMargin, bounds.minY() + 24, kButtonWidth, 44});
    deviceLabel_->setFrame({bounds.minX() + kMargin, bounds.midY() - 60, bounds.width() - 2 * kMargin, 20});
    titleLabel_->setFrame({bounds.minX() + kMargin, bounds.midY() - 32, bounds.width() - 2 * kMargin, 30});
    // Stop button of 160 × 44, centred horizontally (midX - 80) and placed 24 points below the
    // middle.
    stopButton_->setFrame({bounds.midX() - 80, bounds.midY() + 24, 160, 44});
}

void CastExpandedControlsViewController::update() {
    // They control a session: when it ends (or none is left), they close.
    if (!context_.sessionManager().currentCastSession()) {
        // isBeingDismissed stops a second dismiss when more notifications arrive during the
        // closing animation; the labels are not touched once the session is gone.
        if (presentingViewController() && !isBeingDismissed()) dismiss(true);
        return;
    }
    if (deviceLabel_) deviceLabel_->setText(deviceText(context_));
    if (titleLabel_) titleLabel_->setText(castNowPlayingText(currentMediaStatus(context_)));
}

}  // namespace platform
