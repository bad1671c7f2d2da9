#pragma once
// Where the program and the browser engine's module meet. The browser engine (WebKitGTK with GTK) lives in a
// shared object of its own, loaded the first time a web page is to show on a display, so that the program
// itself links and loads neither GTK nor WebKit (platform/desktop/WebKitEngine.h loads it). The two sides
// speak through plain C types only: the module's entry function (kWebEngineModuleEntry) answers the version
// the program speaks with the module's operations, or with null when it speaks another; the program checks
// the version and size of what it got before it uses any of it. Everything here is called on the main
// thread. Any change of a type, an operation or a meaning below raises kWebEngineModuleVersion.

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kWebEngineModuleVersion = 1;
inline constexpr const char* kWebEngineModuleEntry = "vemoraWebEngineModule";
// The module's file name, in lib/vemora/ beside the installed program's bin/ (or the build folder's lib/vemora/).
inline constexpr const char* kWebEngineModuleFile = "web-engine.so";

// How a navigation failed.
enum WebModuleFailure : std::int32_t {
    WebModuleFailureCannotConnect = 0,
    WebModuleFailureCancelled = 1,
    WebModuleFailureTimedOut = 2,
    WebModuleFailureUnsupportedURL = 3,
};

enum WebModuleTouch : std::int32_t {
    WebModuleTouchBegan = 0,
    WebModuleTouchMoved = 1,
    WebModuleTouchEnded = 2,
    WebModuleTouchCancelled = 3,
};

enum WebModuleModifier : std::int32_t {
    WebModuleModifierShift = 1,
    WebModuleModifierControl = 2,
    WebModuleModifierAlt = 4,
};

// The program's side, handed to the module when it starts. `owner` is what the program gave when it opened
// the page; the module calls nothing of a page after closing it.
struct WebModuleHost {
    // The page began a navigation of its own (a link, a script); its number, 0 when the program keeps none.
    std::uint64_t (*beganNavigation)(void* owner, const char* url);
    void (*didStart)(void* owner, std::uint64_t navigation);
    void (*didCommit)(void* owner, std::uint64_t navigation, const char* url);
    void (*didFinish)(void* owner, std::uint64_t navigation);
    void (*didFail)(void* owner, std::uint64_t navigation, std::int32_t failure);
    // What the page painted: `width` x `height` premultiplied ARGB pixels, rows without padding. The pixels
    // are the module's; the program copies what it keeps.
    void (*showFrame)(void* owner, const std::uint32_t* pixels, std::int32_t width, std::int32_t height);
    // A web address the page wanted in a new window, for the user's browser.
    void (*openInBrowser)(const char* url);
};

struct WebModulePageSettings {
    // The page's size in points, and the screen's pixels per point.
    double width = 0;
    double height = 0;
    double scale = 1;
    // A navigation with no progress for `requestTimeout` seconds, or running longer than `resourceTimeout`,
    // is stopped and fails as timed out.
    double requestTimeout = 30;
    double resourceTimeout = 60;
};

struct WebModulePage;

struct WebEngineModule {
    std::uint32_t version;
    // sizeof(WebEngineModule) as the module was built.
    std::uint32_t size;
    // Opens the display. Non-zero when the engine can run; else 0, with why in `problem` (a text of the
    // module's that lives as long as it). Called once; `host` lives as long as the process.
    std::int32_t (*start)(const WebModuleHost* host, const char** problem);
    WebModulePage* (*open)(void* owner, const WebModulePageSettings* settings);
    void (*close)(WebModulePage* page);
    // Starts navigation `navigation` to `url` (an http or https address; the module refuses others).
    void (*load)(WebModulePage* page, std::uint64_t navigation, const char* url);
    void (*stop)(WebModulePage* page);
    void (*touch)(WebModulePage* page, std::int32_t phase, double x, double y);
    // Non-zero when the page took the scroll.
    std::int32_t (*scroll)(WebModulePage* page, double x, double y, double dx, double dy);
    void (*key)(WebModulePage* page, const char* key, const char* text, std::int32_t modifiers);
    void (*resize)(WebModulePage* page, double width, double height);
    // Navigations of the page its policy refused.
    std::int32_t (*refusedNavigations)(WebModulePage* page);
    // Runs the engine's work that is ready now, and hands over what the pages painted.
    void (*runPendingWork)();
};

extern "C" {
using WebEngineModuleEntryFunction = const WebEngineModule* (*)(std::uint32_t version);
}

}  // namespace platform
