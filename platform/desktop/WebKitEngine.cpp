/*
 * Runs web views through a browser engine loaded at run time from a module that every page of the
 * process shares. canStart decides once, on the main thread, whether there is a display and
 * whether the module loads, matches the program's version and starts. make then opens one module
 * page per web view. Each engine owns a Page whose address comes back as the owner of the module's
 * reports, and the static host table turns those reports into web view calls and images. While any
 * engine lives, a main run loop timer runs the module's pending work.
 */
#include "platform/desktop/WebKitEngine.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "InstallPaths.h"
#include "SourcePaths.h"
#include "platform/desktop/WebEngineModule.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The first canStart moves Untried to Started or Unavailable; useModuleFile sends Unavailable back
// to Untried so another file can be tried, while Started stays.
enum class ModuleState { Untried, Started, Unavailable };

// Process-wide state on the main thread. module is set only once the engine has started, pages
// lists every live engine's Page, and pump runs while that list is not empty.
struct Engines {
    ModuleState state = ModuleState::Untried;
    std::optional<fs::path> chosenFile;
    const WebEngineModule* module = nullptr;
    std::string problem;
    std::vector<WebKitEngine::Page*> pages;
    std::shared_ptr<Timer> pump;
};

// On the main thread.
Engines& engines() {
    static Engines all;
    return all;
}

constexpr double kPumpInterval = 1.0 / 60;

// A lexical check that follows no symbolic links. /a/b/c within /a/b gives c, so true; /a/x gives
// ../x, so false; /a/b itself gives ".", so a folder counts as within itself.
bool isWithin(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

struct WebKitEngine::Page {
    std::weak_ptr<WebView> view;
    WebModulePage* page = nullptr;
    std::shared_ptr<ImageView> content;
    double scale = 1;

    // A Page gets a module page only after canStart has succeeded, so module is set whenever page
    // is.
    ~Page() {
        if (page) engines().module->close(page);
    }

    // ----- The module's reports
    static std::shared_ptr<WebView> viewOf(void* owner) { return static_cast<Page*>(owner)->view.lock(); }

    // Answers 0 when the view is gone or the text is not a URL, which tells the module that the
    // program keeps no number for this navigation.
    static std::uint64_t beganNavigation(void* owner, const char* url) {
        auto view = viewOf(owner);
        const auto address = URL::make(url ? url : "");
        if (!view || !address) return 0;
        return view->engineBeganNavigation(*address);
    }
    static void didStart(void* owner, std::uint64_t navigation) {
        if (auto view = viewOf(owner)) view->engineDidStartProvisionalNavigation(navigation);
    }
    static void didCommit(void* owner, std::uint64_t navigation, const char* url) {
        auto view = viewOf(owner);
        const auto address = URL::make(url ? url : "");
        if (view && address) view->engineDidCommitNavigation(navigation, *address);
    }
    static void didFinish(void* owner, std::uint64_t navigation) {
        if (auto view = viewOf(owner)) view->engineDidFinishNavigation(navigation);
    }
    static void didFail(void* owner, std::uint64_t navigation, std::int32_t failure) {
        auto view = viewOf(owner);
        if (!view) return;
        // WebModuleFailureCannotConnect and any unknown value both end as CannotConnectToHost.
        URLErrorCode code = URLErrorCode::CannotConnectToHost;
        switch (failure) {
            case WebModuleFailureCancelled: code = URLErrorCode::Cancelled; break;
            case WebModuleFailureTimedOut: code = URLErrorCode::TimedOut; break;
            case WebModuleFailureUnsupportedURL: code = URLErrorCode::UnsupportedURL; break;
            default: break;
        }
        view->engineDidFailNavigation(navigation, makeURLError(code));
    }
    static void showFrame(void* owner, const std::uint32_t* pixels, std::int32_t width, std::int32_t height) {
        auto* self = static_cast<Page*>(owner);
        if (!pixels || width <= 0 || height <= 0) return;
        // The module owns the pixels, so they are copied, and the count is taken in size_t before
        // multiplying. Giving the page's scale makes the image's size in points its pixel size
        // over the scale.
        std::vector<std::uint32_t> copy(pixels, pixels + static_cast<std::size_t>(width) * height);
        self->content->setImage(std::make_shared<Image>(width, height, self->scale, std::move(copy)));
    }
    static void openInBrowser(const char* url) {
        if (url && isWebAddress(url)) Application::shared().openURL(url);
    }
};

namespace {

// Static, so it lives as long as the process, as start requires of the host table it is handed.
const WebModuleHost kHost{
    .beganNavigation = &WebKitEngine::Page::beganNavigation,
    .didStart = &WebKitEngine::Page::didStart,
    .didCommit = &WebKitEngine::Page::didCommit,
    .didFinish = &WebKitEngine::Page::didFinish,
    .didFail = &WebKitEngine::Page::didFail,
    .showFrame = &WebKitEngine::Page::showFrame,
    .openInBrowser = &WebKitEngine::Page::openInBrowser,
};

}  // namespace

// Normally the installed module path under `folder`. A folder inside the build folder with no
// module installed uses the build folder's own module path instead.
fs::path WebKitEngine::moduleFileFor(const fs::path& folder) {
    const auto installed = (folder / VEMORA_INSTALLED_WEB_ENGINE_FOLDER / kWebEngineModuleFile).lexically_normal();
    std::error_code error;
    if (!folder.empty() && isWithin(folder, VEMORA_BUILD_FOLDER) && !fs::exists(installed, error)) {
        return fs::path(VEMORA_BUILD_FOLDER) / "lib" / "vemora" / kWebEngineModuleFile;
    }
    return installed;
}

// Only a failed attempt is retried; a module that has already started stays in use whatever file
// is chosen later.
void WebKitEngine::useModuleFile(fs::path file) {
    MAIN_THREAD_ONLY();
    auto& all = engines();
    all.chosenFile = std::move(file);
    if (all.state == ModuleState::Unavailable) all.state = ModuleState::Untried;
}

const WebEngineModule* WebKitEngine::openModule(const fs::path& file, std::string& problem) {
    if (!file.is_absolute()) {
        problem = "the module's place " + file.string() + " is not an absolute path";
        return nullptr;
    }
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
        problem = "no module at " + file.string();
        return nullptr;
    }
    // Its own symbols stay its own; everything it needs is bound now, so a missing one fails here.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        problem = "the module " + file.string() + " cannot be loaded: " + (why ? why : "unknown reason");
        return nullptr;
    }
    // The size check catches a module built with another layout of WebEngineModule, even at the
    // same version.
    auto entry = reinterpret_cast<WebEngineModuleEntryFunction>(::dlsym(handle, kWebEngineModuleEntry));
    const WebEngineModule* module = entry ? entry(kWebEngineModuleVersion) : nullptr;
    if (!entry) {
        problem = "the module " + file.string() + " has no entry " + kWebEngineModuleEntry;
    } else if (!module || module->version != kWebEngineModuleVersion || module->size != sizeof(WebEngineModule)) {
        problem = "the module " + file.string() + " is of another version than the program's (" +
                  std::to_string(kWebEngineModuleVersion) + ")";
        module = nullptr;
    }
    // On any failure the library is closed again. On success its handle is never closed, so the
    // module stays loaded for the rest of the process.
    if (!module) {
        ::dlclose(handle);
        return nullptr;
    }
    return module;
}

bool WebKitEngine::canStart() {
    MAIN_THREAD_ONLY();
    auto& all = engines();
    if (all.state != ModuleState::Untried) return all.state == ModuleState::Started;
    // Marked Unavailable before any check, so every early return leaves a cached no, and later
    // calls answer from the state without trying again.
    all.state = ModuleState::Unavailable;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A display is a DISPLAY or a WAYLAND_DISPLAY that is set and not empty.
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        all.problem = "no display";
        return false;
    }
    const fs::path file = all.chosenFile ? *all.chosenFile : moduleFileFor(Bundle::programFolder());
    const WebEngineModule* module = openModule(file, all.problem);
    if (!module) return false;
    const char* why = nullptr;
    if (!module->start(&kHost, &why)) {
        // The module stays loaded: what it started may not be unloaded safely.
        all.problem = std::string("the browser engine cannot start: ") + (why ? why : "no reason given");
        return false;
    }
    all.module = module;
    all.problem.clear();
    all.state = ModuleState::Started;
    return true;
}

std::string WebKitEngine::problem() { return engines().problem; }

// Returns null when the engine cannot start or the module refuses the page. The image view is
// added to the web view only after the page has opened.
std::shared_ptr<WebKitEngine> WebKitEngine::make(WebView& view, URLSessionConfiguration timeouts) {
    if (!canStart()) return nullptr;
    auto page = std::make_unique<Page>();
    page->view = std::static_pointer_cast<WebView>(view.shared_from_this());
    // A screen scale of zero or less is taken as 1.
    page->scale = Screen::main().scale() > 0 ? Screen::main().scale() : 1;
    const Size size = view.bounds().size;
    page->content = std::make_shared<ImageView>(Rect{{0, 0}, size});
    page->content->setUserInteractionEnabled(false);
    page->content->setAccessibilityIdentifier("webPageContent");
    page->content->setContentMode(ContentMode::ScaleToFill);

    WebModulePageSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.scale = page->scale;
    settings.requestTimeout = timeouts.requestTimeout;
    settings.resourceTimeout = timeouts.resourceTimeout;
    // The Page's address is the module's owner. On failure the unique pointer destroys the Page,
    // whose destructor skips close because page is still null.
    page->page = engines().module->open(page.get(), &settings);
    if (!page->page) return nullptr;
    view.addSubview(page->content);
    return std::make_shared<WebKitEngine>(std::move(page));
}

// The first engine starts the shared pump; later ones only register.
WebKitEngine::WebKitEngine(std::unique_ptr<Page> page) : page_(std::move(page)) {
    auto& all = engines();
    all.pages.push_back(page_.get());
    if (!all.pump) {
        all.pump = std::make_shared<Timer>(kPumpInterval, true, [](Timer&) { runPendingWork(); });
        all.pump->schedule(RunLoop::main());
    }
}

// Unregisters before the Page goes, and the last engine stops the pump, so no pending work runs
// without pages. Resetting page_ closes the module page.
WebKitEngine::~WebKitEngine() {
    auto& all = engines();
    all.pages.erase(std::remove(all.pages.begin(), all.pages.end(), page_.get()), all.pages.end());
    if (all.pages.empty() && all.pump) {
        all.pump->invalidate();
        all.pump.reset();
    }
    if (page_->content) page_->content->removeFromSuperview();
    page_.reset();
}

// Does nothing until the module has started.
void WebKitEngine::runPendingWork() {
    if (engines().state != ModuleState::Started) return;
    engines().module->runPendingWork();
}

void WebKitEngine::load(const URLRequest& request, const WebNavigation& navigation) {
    const std::string address = request.url.absoluteString();
    // Refused at once and synchronously, before the module sees the address.
    if (!isWebAddress(address)) {
        if (auto view = page_->view.lock()) {
            view->engineDidFailNavigation(navigation.identifier, makeURLError(URLErrorCode::UnsupportedURL));
        }
        return;
    }
    engines().module->load(page_->page, navigation.identifier, address.c_str());
}

void WebKitEngine::stopLoading() { engines().module->stop(page_->page); }

void WebKitEngine::touch(TouchPhase phase, Point location) {
    std::int32_t touch = WebModuleTouchBegan;
    switch (phase) {
        case TouchPhase::Began: touch = WebModuleTouchBegan; break;
        case TouchPhase::Moved: touch = WebModuleTouchMoved; break;
        case TouchPhase::Ended: touch = WebModuleTouchEnded; break;
        case TouchPhase::Cancelled: touch = WebModuleTouchCancelled; break;
    }
    engines().module->touch(page_->page, touch, location.x, location.y);
}

bool WebKitEngine::scroll(Point location, Point delta) {
    return engines().module->scroll(page_->page, location.x, location.y, delta.x, delta.y) != 0;
}

void WebKitEngine::keyPress(const KeyPress& press) {
    // Bit flags: shift with alt gives 1 | 4 = 5.
    const std::int32_t modifiers = (press.shift ? WebModuleModifierShift : 0) |
                                   (press.control ? WebModuleModifierControl : 0) |
                                   (press.alt ? WebModuleModifierAlt : 0);
    engines().module->key(page_->page, press.key.c_str(), press.text.c_str(), modifiers);
}

// The image view scales frames to fill its frame, so a frame of the old size is stretched until
// the module paints one at the new size.
void WebKitEngine::resize(Size size) {
    page_->content->setFrame({{0, 0}, size});
    engines().module->resize(page_->page, size.width, size.height);
}

std::shared_ptr<ImageView> WebKitEngine::contentView() const { return page_->content; }

int WebKitEngine::refusedNavigations() const { return engines().module->refusedNavigations(page_->page); }

}  // namespace platform
