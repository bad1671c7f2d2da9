#include "platform/desktop/WebKitEngine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

enum class GtkState { Untried, Open, Unavailable };
GtkState gtkState = GtkState::Untried;

// What the engines share, on the main thread.
std::vector<WebKitEngine::Native*>& natives() {
    static std::vector<WebKitEngine::Native*> all;
    return all;
}
std::shared_ptr<Timer>& pumpTimer() {
    static std::shared_ptr<Timer> timer;
    return timer;
}
constexpr double kPumpInterval = 1.0 / 60;
// GTK work run in one turn at most, so a busy page never holds the app's run loop.
constexpr int kMostIterationsPerTurn = 200;
// Points of a wheel's notch, and WebKit's pixels per step of a smooth scroll.
constexpr double kPixelsPerScrollStep = 40;

// Websites' data in memory only, for every page of the process.
WebKitWebContext* sharedContext() {
    static WebKitWebContext* context = [] {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        return made;
    }();
    return context;
}

double secondsSince(gint64 microseconds) { return static_cast<double>(g_get_monotonic_time() - microseconds) / 1e6; }

}  // namespace

struct WebKitEngine::Native {
    std::weak_ptr<WebView> view;
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    std::shared_ptr<ImageView> content;
    double scale = 1;
    Size size;
    URLSessionConfiguration timeouts;
    // The navigation the page runs, and one asked for that has not started yet.
    std::optional<std::uint64_t> current;
    std::optional<std::uint64_t> pending;
    bool failed = false;
    bool timedOut = false;
    bool damaged = false;
    bool buttonDown = false;
    int refused = 0;
    guint watchdog = 0;
    gint64 started = 0;
    gint64 lastProgress = 0;

    ~Native() {
        if (watchdog) g_source_remove(watchdog);
        if (web) g_signal_handlers_disconnect_by_data(web, this);
        if (window) {
            g_signal_handlers_disconnect_by_data(window, this);
            gtk_widget_destroy(window);
        }
    }

    int pixels(double points) const { return std::max(1, static_cast<int>(std::lround(points * scale))); }

    void applySize() {
        gtk_widget_set_size_request(GTK_WIDGET(web), pixels(size.width), pixels(size.height));
        gtk_window_resize(GTK_WINDOW(window), pixels(size.width), pixels(size.height));
        content->setFrame({{0, 0}, size});
    }

    void armWatchdog() {
        started = lastProgress = g_get_monotonic_time();
        if (watchdog) return;
        watchdog = g_timeout_add(100, &Native::onWatchdog, this);
    }
    void disarmWatchdog() {
        if (watchdog) g_source_remove(watchdog);
        watchdog = 0;
    }

    // Copies what the offscreen window painted into the content view.
    void draw() {
        damaged = false;
        cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window));
        if (!surface) return;
        const int w = pixels(size.width);
        const int h = pixels(size.height);
        std::vector<std::uint32_t> bytes(static_cast<std::size_t>(w) * h);
        cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bytes.data()),
                                                                     CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(image);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        cairo_surface_destroy(image);
        content->setImage(std::make_shared<Image>(w, h, scale, std::move(bytes)));
    }

    GdkEvent* pointerEvent(GdkEventType type, Point location) const {
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(web));
        GdkEvent* event = gdk_event_new(type);
        const double x = location.x * scale;
        const double y = location.y * scale;
        if (type == GDK_MOTION_NOTIFY) {
            event->motion.window = GDK_WINDOW(g_object_ref(target));
            event->motion.send_event = TRUE;
            event->motion.time = GDK_CURRENT_TIME;
            event->motion.x = event->motion.x_root = x;
            event->motion.y = event->motion.y_root = y;
            event->motion.state = buttonDown ? GDK_BUTTON1_MASK : 0;
        } else if (type == GDK_SCROLL) {
            event->scroll.window = GDK_WINDOW(g_object_ref(target));
            event->scroll.send_event = TRUE;
            event->scroll.time = GDK_CURRENT_TIME;
            event->scroll.x = event->scroll.x_root = x;
            event->scroll.y = event->scroll.y_root = y;
            event->scroll.direction = GDK_SCROLL_SMOOTH;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = event->button.x_root = x;
            event->button.y = event->button.y_root = y;
            event->button.button = 1;
            event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        }
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target))));
        return event;
    }

    void send(GdkEvent* event) {
        gtk_widget_event(GTK_WIDGET(web), event);
        gdk_event_free(event);
    }

    // ----- WebKit's signals

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Native*>(data);
        auto view = self->view.lock();
        if (!view) return;
        self->lastProgress = g_get_monotonic_time();
        const char* uri = webkit_web_view_get_uri(web);
        const auto url = URL::make(uri ? uri : "");
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                if (self->pending) {
                    self->current = self->pending;
                    self->pending.reset();
                } else {
                    // The page's own navigation (a link, a script).
                    if (!url) return;
                    self->current = view->engineBeganNavigation(*url);
                }
                self->failed = false;
                self->timedOut = false;
                self->armWatchdog();
                view->engineDidStartProvisionalNavigation(*self->current);
                break;
            case WEBKIT_LOAD_COMMITTED:
                if (self->current && url) view->engineDidCommitNavigation(*self->current, *url);
                break;
            case WEBKIT_LOAD_FINISHED:
                self->disarmWatchdog();
                if (self->current && !self->failed) view->engineDidFinishNavigation(*self->current);
                break;
            case WEBKIT_LOAD_REDIRECTED: break;
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto* self = static_cast<Native*>(data);
        self->failed = true;
        self->disarmWatchdog();
        auto view = self->view.lock();
        if (!view || !self->current) return TRUE;
        URLErrorCode code = URLErrorCode::CannotConnectToHost;
        if (self->timedOut) {
            code = URLErrorCode::TimedOut;
        } else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
            code = URLErrorCode::Cancelled;
        } else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                   g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)) {
            code = URLErrorCode::UnsupportedURL;
        }
        view->engineDidFailNavigation(*self->current, makeURLError(code));
        // No error page of WebKit's own: the page keeps what it showed.
        return TRUE;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<Native*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string address = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No new windows: a web address goes to the user's browser.
            webkit_policy_decision_ignore(decision);
            if (isWebAddress(address)) Application::shared().openURL(address);
            return TRUE;
        }
        if (!isWebAddress(address) && address != "about:blank") {
            ++self->refused;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static void onProgress(GObject*, GParamSpec*, gpointer data) {
        static_cast<Native*>(data)->lastProgress = g_get_monotonic_time();
    }

    static gboolean onDamage(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<Native*>(data)->damaged = true;
        return FALSE;
    }

    static gboolean onWatchdog(gpointer data) {
        auto* self = static_cast<Native*>(data);
        if (secondsSince(self->lastProgress) < self->timeouts.requestTimeout &&
            secondsSince(self->started) < self->timeouts.resourceTimeout) {
            return G_SOURCE_CONTINUE;
        }
        self->watchdog = 0;
        self->timedOut = true;
        webkit_web_view_stop_loading(self->web);
        return G_SOURCE_REMOVE;
    }
};

bool WebKitEngine::canStart() {
    MAIN_THREAD_ONLY();
    if (gtkState == GtkState::Untried) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool display = (x11 && *x11) || (wayland && *wayland);
        gtkState = display && gtk_init_check(nullptr, nullptr) ? GtkState::Open : GtkState::Unavailable;
    }
    return gtkState == GtkState::Open;
}

std::shared_ptr<WebKitEngine> WebKitEngine::make(WebView& view, URLSessionConfiguration timeouts) {
    if (!canStart()) return nullptr;
    auto native = std::make_unique<Native>();
    native->view = std::static_pointer_cast<WebView>(view.shared_from_this());
    native->timeouts = timeouts;
    native->scale = Screen::main().scale() > 0 ? Screen::main().scale() : 1;
    native->size = view.bounds().size;

    WebKitSettings* settings = webkit_settings_new();
    // Drawn by the processor into the offscreen window, where we read it.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    native->web = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "settings", settings, nullptr));
    g_object_unref(settings);
    native->window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(native->window), GTK_WIDGET(native->web));

    native->content = std::make_shared<ImageView>(Rect{{0, 0}, native->size});
    native->content->setUserInteractionEnabled(false);
    native->content->setAccessibilityIdentifier("webPageContent");
    native->content->setContentMode(ContentMode::ScaleToFill);
    view.addSubview(native->content);

    webkit_web_view_set_zoom_level(native->web, native->scale);
    native->applySize();
    Native* raw = native.get();
    g_signal_connect(native->web, "load-changed", G_CALLBACK(&Native::onLoadChanged), raw);
    g_signal_connect(native->web, "load-failed", G_CALLBACK(&Native::onLoadFailed), raw);
    g_signal_connect(native->web, "decide-policy", G_CALLBACK(&Native::onDecidePolicy), raw);
    g_signal_connect(native->web, "create", G_CALLBACK(&Native::onCreate), raw);
    g_signal_connect(native->web, "notify::estimated-load-progress", G_CALLBACK(&Native::onProgress), raw);
    g_signal_connect(native->window, "damage-event", G_CALLBACK(&Native::onDamage), raw);
    gtk_widget_show_all(native->window);
    return std::make_shared<WebKitEngine>(std::move(native));
}

WebKitEngine::WebKitEngine(std::unique_ptr<Native> native) : native_(std::move(native)) {
    natives().push_back(native_.get());
    if (!pumpTimer()) {
        pumpTimer() = std::make_shared<Timer>(kPumpInterval, true, [](Timer&) { runPendingWork(); });
        pumpTimer()->schedule(RunLoop::main());
    }
}

WebKitEngine::~WebKitEngine() {
    auto& all = natives();
    all.erase(std::remove(all.begin(), all.end(), native_.get()), all.end());
    if (all.empty() && pumpTimer()) {
        pumpTimer()->invalidate();
        pumpTimer().reset();
    }
    if (native_->content) native_->content->removeFromSuperview();
    native_.reset();
}

void WebKitEngine::runPendingWork() {
    if (gtkState != GtkState::Open) return;
    for (int i = 0; i < kMostIterationsPerTurn && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    for (auto* native : natives()) {
        if (native->damaged) native->draw();
    }
}

void WebKitEngine::load(const URLRequest& request, const WebNavigation& navigation) {
    const std::string address = request.url.absoluteString();
    if (!isWebAddress(address)) {
        auto view = native_->view.lock();
        if (view) view->engineDidFailNavigation(navigation.identifier, makeURLError(URLErrorCode::UnsupportedURL));
        return;
    }
    native_->pending = navigation.identifier;
    webkit_web_view_load_uri(native_->web, address.c_str());
}

void WebKitEngine::stopLoading() {
    native_->pending.reset();
    native_->current.reset();
    webkit_web_view_stop_loading(native_->web);
}

void WebKitEngine::touch(TouchPhase phase, Point location) {
    switch (phase) {
        case TouchPhase::Began:
            gtk_widget_grab_focus(GTK_WIDGET(native_->web));
            native_->send(native_->pointerEvent(GDK_MOTION_NOTIFY, location));
            native_->buttonDown = true;
            native_->send(native_->pointerEvent(GDK_BUTTON_PRESS, location));
            break;
        case TouchPhase::Moved: native_->send(native_->pointerEvent(GDK_MOTION_NOTIFY, location)); break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            if (!native_->buttonDown) break;
            native_->send(native_->pointerEvent(GDK_BUTTON_RELEASE, location));
            native_->buttonDown = false;
            break;
    }
}

bool WebKitEngine::scroll(Point location, Point delta) {
    // Sideways swipes are the page menu's, which slides between the pages.
    if (std::abs(delta.x) > std::abs(delta.y)) return false;
    GdkEvent* event = native_->pointerEvent(GDK_SCROLL, location);
    event->scroll.delta_x = delta.x * native_->scale / kPixelsPerScrollStep;
    event->scroll.delta_y = delta.y * native_->scale / kPixelsPerScrollStep;
    native_->send(event);
    return true;
}

void WebKitEngine::keyPress(const KeyPress& press) {
    guint keyval = GDK_KEY_VoidSymbol;
    if (!press.key.empty()) keyval = gdk_keyval_from_name(press.key.c_str());
    if ((keyval == GDK_KEY_VoidSymbol || keyval == 0) && !press.text.empty()) {
        keyval = gdk_unicode_to_keyval(g_utf8_get_char(press.text.c_str()));
    }
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return;
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(native_->web));
    GdkDisplay* display = gdk_window_get_display(target);
    guint16 keycode = 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    guint state = (press.shift ? GDK_SHIFT_MASK : 0) | (press.control ? GDK_CONTROL_MASK : 0) |
                  (press.alt ? GDK_MOD1_MASK : 0);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        event->key.state = state;
        event->key.string = g_strdup(press.text.c_str());
        event->key.length = static_cast<gint>(press.text.size());
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        native_->send(event);
    }
}

void WebKitEngine::resize(Size size) {
    native_->size = size;
    native_->applySize();
}

std::shared_ptr<ImageView> WebKitEngine::contentView() const { return native_->content; }

int WebKitEngine::refusedNavigations() const { return native_->refused; }

}  // namespace platform
