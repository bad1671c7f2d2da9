#pragma once
// The storyboard: a registry of scenes, each made by a factory that builds the controller (its views built in
// code, outlets wired), and of segues from a scene by identifier. The app registers its scenes at start;
// ViewController::performSegue looks segues up here.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/ViewController.h"

namespace platform {

class StoryboardSegue {
public:
    enum class Kind {
        // Presented modally, animated.
        Present,
        // Presented modally at once, its animation turned off: for a screen that must cover the first frame.
        PresentWithoutAnimation,
        // Pushed on the source's navigation controller; presented when there is none.
        Show,
        // Performed by the segue's own function.
        Custom,
    };

    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination, Kind kind,
                    std::function<void(StoryboardSegue&)> customPerform = {})
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)),
          kind_(kind),
          customPerform_(std::move(customPerform)) {}

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& destination() const { return destination_; }

    void perform();

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
    Kind kind_;
    std::function<void(StoryboardSegue&)> customPerform_;
};

class Storyboard {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;

    struct SegueDefinition {
        StoryboardSegue::Kind kind = StoryboardSegue::Kind::Present;
        Factory destination;
        std::function<void(StoryboardSegue&)> customPerform;
    };

    // The app's main storyboard.
    static Storyboard& main();
    // A storyboard by name, made on first use.
    static Storyboard& named(const std::string& name);

    void registerScene(const std::string& identifier, Factory factory);
    bool hasScene(const std::string& identifier) const;
    // A new controller of the scene, its storyboard identifier set; nullptr (said on the print sink) for an
    // unknown identifier.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier) const;

    // A segue from the scene `sourceScene` (a controller's storyboard identifier).
    void registerSegue(const std::string& sourceScene, const std::string& identifier, SegueDefinition definition);
    // The same, to a registered scene.
    void registerSegue(const std::string& sourceScene, const std::string& identifier, StoryboardSegue::Kind kind,
                       const std::string& destinationScene);
    std::optional<SegueDefinition> segue(const std::string& sourceScene, const std::string& identifier) const;

    // Forgets every scene and segue (tests start afresh).
    void removeAll();

private:
    mutable std::mutex mutex_;
    std::string name_;
    std::map<std::string, Factory> scenes_;
    std::map<std::pair<std::string, std::string>, SegueDefinition> segues_;
};

}  // namespace platform
