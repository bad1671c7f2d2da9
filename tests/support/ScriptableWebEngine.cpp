/*
 * The installer swaps in a web view engine factory, so every new view gets an Engine that only
 * records its loads and remembers the latest navigation. The test then calls start, commit, finish
 * or fail, which pass that navigation to the view's engine callbacks. A NavigationRecorder set as
 * the view's delegate logs what the view reports back.
 */
#include "support/ScriptableWebEngine.h"

#include "platform/foundation/URL.h"

namespace testing_support {

using platform::URL;
using platform::WebView;

// False on an empty log; a start or commit as the last report is not an end.
bool NavigationRecorder::ended() const {
    return !events.empty() && (events.back() == "finish" || events.back().starts_with("fail"));
}

void NavigationRecorder::clear() {
    events.clear();
    navigations.clear();
}

// Pushes to both lists together, so events[i] and navigations[i] always describe the same report.
void NavigationRecorder::record(std::string event, const platform::WebNavigation& n) {
    events.push_back(std::move(event));
    navigations.push_back(n.identifier);
}

void NavigationRecorder::webViewDidStartProvisionalNavigation(WebView&, const platform::WebNavigation& n) {
    record("start", n);
}
void NavigationRecorder::webViewDidCommitNavigation(WebView& view, const platform::WebNavigation& n) {
    record("commit " + (view.url() ? view.url()->absoluteString() : std::string()), n);
}
void NavigationRecorder::webViewDidFinishNavigation(WebView&, const platform::WebNavigation& n) { record("finish", n); }
void NavigationRecorder::webViewDidFailProvisionalNavigation(WebView&, const platform::WebNavigation& n,
                                                             const platform::Error& error) {
    record("fail provisional " + std::to_string(error.code), n);
}
void NavigationRecorder::webViewDidFailNavigation(WebView&, const platform::WebNavigation& n,
                                                  const platform::Error& error) {
    record("fail " + std::to_string(error.code), n);
}

// shared_from_this needs the view to be owned by a shared_ptr already; only a weak reference is
// kept, so the engine never keeps its view alive.
ScriptableWebEngines::Engine::Engine(WebView& view)
    : view_(std::static_pointer_cast<WebView>(view.shared_from_this())) {}

void ScriptableWebEngines::Engine::load(const platform::URLRequest& request,
                                        const platform::WebNavigation& navigation) {
    loads_.push_back(request);
    // Only the latest navigation is kept, and each report below speaks for it; none is sent before
    // the first load or after the view is gone.
    last_ = navigation;
}

void ScriptableWebEngines::Engine::start() {
    if (auto v = view(); v && last_) v->engineDidStartProvisionalNavigation(last_->identifier);
}

void ScriptableWebEngines::Engine::commit(const std::optional<std::string>& finalAddress) {
    auto v = view();
    if (!v || !last_) return;
    // An address that URL::make rejects falls back, like a missing one, to the navigation's
    // request URL.
    const auto url = finalAddress ? URL::make(*finalAddress) : std::optional<URL>(last_->request);
    v->engineDidCommitNavigation(last_->identifier, url.value_or(last_->request));
}

void ScriptableWebEngines::Engine::finish() {
    if (auto v = view(); v && last_) v->engineDidFinishNavigation(last_->identifier);
}

void ScriptableWebEngines::Engine::fail() {
    if (auto v = view(); v && last_) {
        v->engineDidFailNavigation(last_->identifier, platform::makeURLError(platform::URLErrorCode::TimedOut));
    }
}

ScriptableWebEngines::ScriptableWebEngines() {
    // The factory captures this, so the destructor must clear it before the object goes.
    WebView::setEngineFactory([this](WebView& view) {
        auto engine = std::make_shared<Engine>(view);
        engines_.push_back(engine);
        return engine;
    });
}

ScriptableWebEngines::~ScriptableWebEngines() { WebView::setEngineFactory({}); }

std::size_t ScriptableWebEngines::loadCount() const {
    std::size_t count = 0;
    for (const auto& engine : engines_) count += engine->loads().size();
    return count;
}

}  // namespace testing_support
