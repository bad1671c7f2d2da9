#pragma once
// A web engine whose navigations a test plays by hand: it records every load, and the test says when the
// current navigation starts, commits, finishes or fails. Installing it (one per test) makes it the engine of
// every web view made while it is installed; it is uninstalled when it goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/WebView.h"

namespace testing_support {

// A web view's navigation delegate that writes down what it is told: "start", "commit <address>", "finish",
// "fail provisional <code>", "fail <code>", with each report's navigation number beside it.
struct NavigationRecorder : platform::WebViewNavigationDelegate {
    std::vector<std::string> events;
    std::vector<std::uint64_t> navigations;

    // Whether the last report ended a navigation.
    bool ended() const;
    void clear();

    void webViewDidStartProvisionalNavigation(platform::WebView&, const platform::WebNavigation& n) override;
    void webViewDidCommitNavigation(platform::WebView& view, const platform::WebNavigation& n) override;
    void webViewDidFinishNavigation(platform::WebView&, const platform::WebNavigation& n) override;
    void webViewDidFailProvisionalNavigation(platform::WebView&, const platform::WebNavigation& n,
                                             const platform::Error& error) override;
    void webViewDidFailNavigation(platform::WebView&, const platform::WebNavigation& n,
                                  const platform::Error& error) override;

private:
    void record(std::string event, const platform::WebNavigation& n);
};

class ScriptableWebEngines {
public:
    // One engine of one web view.
    class Engine : public platform::WebEngine {
    public:
        explicit Engine(platform::WebView& view);
        void load(const platform::URLRequest& request, const platform::WebNavigation& navigation) override;

        // Every load, in order.
        const std::vector<platform::URLRequest>& loads() const { return loads_; }
        std::shared_ptr<platform::WebView> view() const { return view_.lock(); }

        // Reports of the last navigation asked for.
        void start();
        void commit(const std::optional<std::string>& finalAddress = std::nullopt);
        void finish();
        void fail();

    private:
        std::weak_ptr<platform::WebView> view_;
        std::vector<platform::URLRequest> loads_;
        std::optional<platform::WebNavigation> last_;
    };

    ScriptableWebEngines();
    ~ScriptableWebEngines();
    ScriptableWebEngines(const ScriptableWebEngines&) = delete;
    ScriptableWebEngines& operator=(const ScriptableWebEngines&) = delete;

    // The engines made so far, in order (one per web view that loaded).
    const std::vector<std::shared_ptr<Engine>>& engines() const { return engines_; }
    // Loads over all engines.
    std::size_t loadCount() const;

private:
    std::vector<std::shared_ptr<Engine>> engines_;
};

}  // namespace testing_support
