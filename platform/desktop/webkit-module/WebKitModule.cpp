// The browser engine's module (platform/desktop/WebEngineModule.h): WebKitGTK renders each page in a GTK
// offscreen window, and hands its pixels to the program, which draws them into the web view.
//
// - GTK's main context (where WebKit's work arrives) runs on the main thread: the program runs its ready work
//   on a short repeating timer while a page lives (runPendingWork).
// - The page is laid out at the web view's size in points and drawn at the screen's scale.
// - Navigations go only to http and https addresses; others are refused through the engine's policy
//   decision. A page asking for a new window opens nothing: a web address goes to the user's browser through
//   the program. Websites' data is kept in memory only; no plugins, no file access from pages.
// - A navigation with no progress for the request time-out, or running longer than the resource time-out,
//   is stopped and fails as timed out.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/WebEngineModule.h"

using namespace platform;

namespace {

// The program's callbacks, set once by start and kept for the life of the process; open and
// runPendingWork do nothing until it is set, and every report of a page goes through it.
const WebModuleHost* host = nullptr;
// Every page opened and not yet closed, in the order opened; runPendingWork walks it to draw
// damaged pages, and close takes a page out before deleting it.
std::vector<WebModulePage*> pages;

// GTK work run in one turn at most, so a busy page never holds the program's run loop.
constexpr int kMostIterationsPerTurn = 200;
// WebKit's pixels per step of a smooth scroll.
constexpr double kPixelsPerScrollStep = 40;

// An http or https address with a host.
bool isWebAddress(const char* address) {
    if (!address) return false;
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    // An address that does not parse gives no GUri and counts as no web address.
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* name = g_uri_get_host(uri);
    const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                     name && *name;
    g_uri_unref(uri);
    return web;
}

// Websites' data in memory only, for every page of the process.
WebKitWebContext* sharedContext() {
    // Made on the first call and never released, so every page of the process shares one context
    // and its one ephemeral data manager.
    static WebKitWebContext* context = [] {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
        // The context holds the data manager from here on, so this reference is dropped.
        g_object_unref(data);
        return made;
    }();
    return context;
}

// Seconds from a monotonic reading in microseconds to now: a reading taken 2,500,000 µs ago gives
// 2.5.
double secondsSince(gint64 microseconds) { return static_cast<double>(g_get_monotonic_time() - microseconds) / 1e6; }

}  // namespace

struct platform::WebModulePage {
    // The program's handle for the page, passed back in every call to the host.
    void* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    WebModulePageSettings settings;
    // The navigation the page runs, and one asked for that has not started yet.
    std::optional<std::uint64_t> current;
    std::optional<std::uint64_t> pending;
    // Set by load-failed so that the WEBKIT_LOAD_FINISHED that follows is not also reported as
    // finished; cleared at each start.
    bool failed = false;
    // Set by the watchdog just before it stops the load, so the failure that follows is reported
    // as timed out instead of cancelled.
    bool timedOut = false;
    // Set by the window's damage events and cleared by draw; runPendingWork draws only pages that
    // have it.
    bool damaged = false;
    // True between a touch that began and its end, so motion carries the button mask and only one
    // release is sent.
    bool buttonDown = false;
    int refused = 0;
    // The watchdog's GLib source id, 0 while none runs.
    guint watchdog = 0;
    // Monotonic times in microseconds: when the navigation started, and when it last showed
    // progress.
    gint64 started = 0;
    gint64 lastProgress = 0;

    // Timer and handlers are removed before the window is destroyed, so no signal or timeout can
    // reach the deleted page.
    ~WebModulePage() {
        if (watchdog) g_source_remove(watchdog);
        if (web) g_signal_handlers_disconnect_by_data(web, this);
        if (window) {
            g_signal_handlers_disconnect_by_data(window, this);
            gtk_widget_destroy(window);
        }
    }

    int pixels(double points) const {
        // Points to device pixels, rounded, never below 1: 100.3 points at scale 2 give 201; 0
        // points give 1, so the window is never empty.
        return std::max(1, static_cast<int>(std::lround(points * settings.scale)));
    }

    void applySize() {
        // Both the web view's size request and the window are set, so the offscreen window takes
        // the new size and the page lays out again.
        gtk_widget_set_size_request(GTK_WIDGET(web), pixels(settings.width), pixels(settings.height));
        gtk_window_resize(GTK_WINDOW(window), pixels(settings.width), pixels(settings.height));
    }

    void armWatchdog() {
        // Both clocks restart at each navigation start; the 100 ms timer is added only when none
        // runs, so a second start within a load keeps one timer.
        started = lastProgress = g_get_monotonic_time();
        if (watchdog) return;
        watchdog = g_timeout_add(100, &WebModulePage::onWatchdog, this);
    }
    void disarmWatchdog() {
        if (watchdog) g_source_remove(watchdog);
        watchdog = 0;
    }

    // Hands what the offscreen window painted to the program.
    void draw() {
        // Cleared before any early return, so a window without a surface is not tried again until
        // it is damaged again.
        damaged = false;
        cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window));
        if (!surface) return;
        const int w = pixels(settings.width);
        const int h = pixels(settings.height);
        // One 32-bit pixel per device pixel at the size in the settings, with a stride of w * 4
        // bytes; the buffer is freed when draw returns, so showFrame sees it only during the call.
        std::vector<std::uint32_t> bytes(static_cast<std::size_t>(w) * h);
        cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bytes.data()),
                                                                     CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(image);
        // SOURCE copies the window's pixels, alpha included, instead of blending them over the
        // zeroed buffer.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        cairo_surface_destroy(image);
        host->showFrame(owner, bytes.data(), w, h);
    }

    GdkEvent* pointerEvent(GdkEventType type, double px, double py) const {
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(web));
        GdkEvent* event = gdk_event_new(type);
        // Points become window pixels at the screen's scale; the root coordinates are given the
        // same values.
        const double x = px * settings.scale;
        const double y = py * settings.scale;
        if (type == GDK_MOTION_NOTIFY) {
            // Each kind fills its own member of the event union; each takes a reference on the
            // window, which freeing the event gives back.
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
            // The state is the one before the event: a press has no button held, a release has
            // button 1 held.
            event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        }
        // Synthetic events carry the default seat's pointer as their device, as real pointer
        // events do.
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target))));
        return event;
    }

    void send(GdkEvent* event) {
        // Delivered synchronously to the web view, then freed: an event must not be used after
        // send.
        gtk_widget_event(GTK_WIDGET(web), event);
        gdk_event_free(event);
    }

    // ----- WebKit's signals

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebModulePage*>(data);
        // Every load event counts as progress for the watchdog.
        self->lastProgress = g_get_monotonic_time();
        const char* uri = webkit_web_view_get_uri(web);
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                if (self->pending) {
                    self->current = self->pending;
                    self->pending.reset();
                } else {
                    // The page's own navigation (a link, a script).
                    if (!uri) return;
                    const std::uint64_t navigation = host->beganNavigation(self->owner, uri);
                    // The host answers 0 for a navigation it does not follow; `current` then stays
                    // as it was and no watchdog is armed.
                    if (navigation == 0) return;
                    self->current = navigation;
                }
                self->failed = false;
                self->timedOut = false;
                self->armWatchdog();
                host->didStart(self->owner, *self->current);
                break;
            case WEBKIT_LOAD_COMMITTED:
                if (self->current && uri) host->didCommit(self->owner, *self->current, uri);
                break;
            case WEBKIT_LOAD_FINISHED:
                // A failed load also finishes; `failed` keeps it from being reported a second
                // time, as finished.
                self->disarmWatchdog();
                if (self->current && !self->failed) host->didFinish(self->owner, *self->current);
                break;
            case WEBKIT_LOAD_REDIRECTED: break;
        }
    }

    // The failure is chosen in order: timed out when the watchdog stopped the load (which WebKit
    // reports as a cancellation), then cancelled, then unsupported for a policy refusal or an
    // unknown scheme, and cannot connect for any other error.
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto* self = static_cast<WebModulePage*>(data);
        self->failed = true;
        self->disarmWatchdog();
        // Without a navigation to name nothing is reported, yet returning TRUE still keeps
        // WebKit's error page away.
        if (!self->current) return TRUE;
        std::int32_t failure = WebModuleFailureCannotConnect;
        if (self->timedOut) {
            failure = WebModuleFailureTimedOut;
        } else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
            failure = WebModuleFailureCancelled;
        } else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                   g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)) {
            failure = WebModuleFailureUnsupportedURL;
        }
        host->didFail(self->owner, *self->current, failure);
        // No error page of WebKit's own: the page keeps what it showed.
        return TRUE;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<WebModulePage*>(data);
        // Decisions of any other type, such as responses, are left to WebKit's default by
        // returning FALSE.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No new windows: a web address goes to the user's browser.
            webkit_policy_decision_ignore(decision);
            if (isWebAddress(uri)) host->openInBrowser(uri);
            return TRUE;
        }
        // Besides web addresses only about:blank may load; every other address is counted and
        // ignored. Returning FALSE leaves WebKit's default decision for the rest.
        if (!isWebAddress(uri) && !(uri && std::strcmp(uri, "about:blank") == 0)) {
            ++self->refused;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // Answering the create signal with no view means no window opens.
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static void onProgress(GObject*, GParamSpec*, gpointer data) {
        // Changes of the estimated load progress keep a slow but moving load from timing out.
        static_cast<WebModulePage*>(data)->lastProgress = g_get_monotonic_time();
    }

    static gboolean onDamage(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<WebModulePage*>(data)->damaged = true;
        // FALSE lets GTK go on handling the damage, so the window still paints.
        return FALSE;
    }

    // With a request time-out of 30 s and a resource time-out of 300 s, a load silent for 31 s, or
    // running for 301 s, is stopped. The id is cleared before the source is removed, so
    // disarmWatchdog does not remove it again; the stop then arrives as load-failed, reported as
    // timed out.
    static gboolean onWatchdog(gpointer data) {
        auto* self = static_cast<WebModulePage*>(data);
        if (secondsSince(self->lastProgress) < self->settings.requestTimeout &&
            secondsSince(self->started) < self->settings.resourceTimeout) {
            return G_SOURCE_CONTINUE;
        }
        self->watchdog = 0;
        self->timedOut = true;
        webkit_web_view_stop_loading(self->web);
        return G_SOURCE_REMOVE;
    }
};

namespace {

std::int32_t start(const WebModuleHost* programHost, const char** problem) {
    // Once started, later calls succeed without opening GTK again; after a failure `host` stays
    // null and a later call tries again.
    if (host) return 1;
    if (!gtk_init_check(nullptr, nullptr)) {
        if (problem) *problem = "GTK cannot open the display";
        return 0;
    }
    host = programHost;
    return 1;
}

WebModulePage* open(void* owner, const WebModulePageSettings* settings) {
    if (!host) return nullptr;
    auto* page = new WebModulePage;
    page->owner = owner;
    page->settings = *settings;
    // The negated test turns a scale of zero, below zero or NaN into 1.
    if (!(page->settings.scale > 0)) page->settings.scale = 1;

    WebKitSettings* webSettings = webkit_settings_new();
    // Drawn by the processor into the offscreen window, where we read it.
    webkit_settings_set_hardware_acceleration_policy(webSettings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_allow_file_access_from_file_urls(webSettings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(webSettings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(webSettings, FALSE);
    webkit_settings_set_enable_developer_extras(webSettings, FALSE);
    page->web = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "settings", webSettings, nullptr));
    g_object_unref(webSettings);
    page->window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(page->window), GTK_WIDGET(page->web));

    // The zoom matches the scale, so a view 400 points wide gets an 800-pixel window at scale 2
    // and still lays out 400 CSS pixels across.
    webkit_web_view_set_zoom_level(page->web, page->settings.scale);
    page->applySize();
    g_signal_connect(page->web, "load-changed", G_CALLBACK(&WebModulePage::onLoadChanged), page);
    g_signal_connect(page->web, "load-failed", G_CALLBACK(&WebModulePage::onLoadFailed), page);
    g_signal_connect(page->web, "decide-policy", G_CALLBACK(&WebModulePage::onDecidePolicy), page);
    g_signal_connect(page->web, "create", G_CALLBACK(&WebModulePage::onCreate), page);
    g_signal_connect(page->web, "notify::estimated-load-progress", G_CALLBACK(&WebModulePage::onProgress), page);
    g_signal_connect(page->window, "damage-event", G_CALLBACK(&WebModulePage::onDamage), page);
    // Shown so that the widgets are realized: pointerEvent and key need the web view's GdkWindow.
    gtk_widget_show_all(page->window);
    pages.push_back(page);
    return page;
}

void close(WebModulePage* page) {
    // Taken out of the list before deletion, so runPendingWork no longer draws it.
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
    delete page;
}

void load(WebModulePage* page, std::uint64_t navigation, const char* url) {
    // A non-web address fails at once, without a call to WebKit.
    if (!isWebAddress(url)) {
        host->didFail(page->owner, navigation, WebModuleFailureUnsupportedURL);
        return;
    }
    page->pending = navigation;
    webkit_web_view_load_uri(page->web, url);
}

void stop(WebModulePage* page) {
    // The ids are cleared first, so the failure or finish that stopping causes reports nothing to
    // the host.
    page->pending.reset();
    page->current.reset();
    webkit_web_view_stop_loading(page->web);
}

void touch(WebModulePage* page, std::int32_t phase, double x, double y) {
    switch (phase) {
        case WebModuleTouchBegan:
            // Focus goes to the web view so that later key events reach the page; a motion before
            // the press puts the pointer at the touch.
            gtk_widget_grab_focus(GTK_WIDGET(page->web));
            page->send(page->pointerEvent(GDK_MOTION_NOTIFY, x, y));
            page->buttonDown = true;
            page->send(page->pointerEvent(GDK_BUTTON_PRESS, x, y));
            break;
        case WebModuleTouchMoved: page->send(page->pointerEvent(GDK_MOTION_NOTIFY, x, y)); break;
        case WebModuleTouchEnded:
        case WebModuleTouchCancelled:
            // Only a pressed button is released, so an end without a begin, or a second end, sends
            // nothing.
            if (!page->buttonDown) break;
            page->send(page->pointerEvent(GDK_BUTTON_RELEASE, x, y));
            page->buttonDown = false;
            break;
        default: break;
    }
}

std::int32_t scroll(WebModulePage* page, double x, double y, double dx, double dy) {
    // Sideways swipes are the page menu's, which slides between the pages.
    if (std::abs(dx) > std::abs(dy)) return 0;
    GdkEvent* event = page->pointerEvent(GDK_SCROLL, x, y);
    // Points become pixels, then scroll steps: dy 80 at scale 2 gives 160 pixels, 4 steps.
    event->scroll.delta_x = dx * page->settings.scale / kPixelsPerScrollStep;
    event->scroll.delta_y = dy * page->settings.scale / kPixelsPerScrollStep;
    page->send(event);
    return 1;
}

void key(WebModulePage* page, const char* name, const char* text, std::int32_t modifiers) {
    const std::string keyName = name ? name : "";
    const std::string typed = text ? text : "";
    guint keyval = GDK_KEY_VoidSymbol;
    // The name is looked up as a GDK key name; when it is unknown, the first character of the
    // typed text picks the key, and with neither nothing is sent.
    if (!keyName.empty()) keyval = gdk_keyval_from_name(keyName.c_str());
    if ((keyval == GDK_KEY_VoidSymbol || keyval == 0) && !typed.empty()) {
        keyval = gdk_unicode_to_keyval(g_utf8_get_char_validated(typed.c_str(), static_cast<gssize>(typed.size())));
    }
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return;
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(page->web));
    GdkDisplay* display = gdk_window_get_display(target);
    guint16 keycode = 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        // The first keymap entry gives the hardware keycode; a key absent from the keymap keeps 0.
        keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    const guint state = ((modifiers & WebModuleModifierShift) ? GDK_SHIFT_MASK : 0) |
                        ((modifiers & WebModuleModifierControl) ? GDK_CONTROL_MASK : 0) |
                        ((modifiers & WebModuleModifierAlt) ? GDK_MOD1_MASK : 0);
    // A press and then a release with the same fields; each event owns its own copy of the text,
    // freed with the event.
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        event->key.state = state;
        event->key.string = g_strdup(typed.c_str());
        event->key.length = static_cast<gint>(typed.size());
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        page->send(event);
    }
}

void resize(WebModulePage* page, double width, double height) {
    page->settings.width = width;
    page->settings.height = height;
    page->applySize();
}

std::int32_t refusedNavigations(WebModulePage* page) { return page->refused; }

void runPendingWork() {
    if (!host) return;
    // At most 200 non-blocking iterations, ending early once GLib has nothing ready to dispatch.
    for (int i = 0; i < kMostIterationsPerTurn && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    // (A page's report may close pages.)
    for (auto* page : std::vector<WebModulePage*>(pages)) {
        // A copy is walked and each page checked against the live list, so a page closed earlier
        // in this loop is skipped.
        if (std::find(pages.begin(), pages.end(), page) != pages.end() && page->damaged) page->draw();
    }
}

// The table handed to the program; its size lets the loader check the layout it was built against.
constexpr WebEngineModule kModule{
    .version = kWebEngineModuleVersion,
    .size = sizeof(WebEngineModule),
    .start = &start,
    .open = &open,
    .close = &close,
    .load = &load,
    .stop = &stop,
    .touch = &touch,
    .scroll = &scroll,
    .key = &key,
    .resize = &resize,
    .refusedNavigations = &refusedNavigations,
    .runPendingWork = &runPendingWork,
};

}  // namespace

// The exported entry point: the table only for the exact version asked for, nullptr for any other,
// so a program of another version gets nothing.
extern "C" __attribute__((visibility("default"))) const WebEngineModule* vemoraWebEngineModule(std::uint32_t version) {
    return version == kWebEngineModuleVersion ? &kModule : nullptr;
}
