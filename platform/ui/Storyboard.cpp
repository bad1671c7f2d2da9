/*
 * Keeps named registries of scene factories and segue definitions, each guarded by its own mutex,
 * plus a segue type that carries out a transition. Named storyboards live in a process-wide map. A
 * segue's destination is built by a factory that looks up its scene only when called, and perform
 * chooses to push or present from the segue's kind.
 */
#include "platform/ui/Storyboard.h"

#include "platform/foundation/Logger.h"
#include "platform/ui/NavigationController.h"

namespace platform {

void StoryboardSegue::perform() {
    // A segue that lacks either controller does nothing.
    if (!source_ || !destination_) return;
    switch (kind_) {
        case Kind::Present:
            source_->present(destination_, true);
            break;
        case Kind::PresentWithoutAnimation:
            source_->present(destination_, false);
            break;
        case Kind::Show:
            // If the source has no navigation controller but is itself one, it pushes onto itself
            // before falling back to presenting.
            if (auto nav = source_->navigationController()) {
                nav->pushViewController(destination_, true);
            } else if (auto self = std::dynamic_pointer_cast<NavigationController>(source_)) {
                self->pushViewController(destination_, true);
            } else {
                source_->present(destination_, true);
            }
            break;
        case Kind::Custom:
            if (customPerform_) customPerform_(*this);
            break;
    }
}

Storyboard& Storyboard::main() { return named("Main"); }

Storyboard& Storyboard::named(const std::string& name) {
    static std::mutex registryMutex;
    // The map is allocated and never destroyed, so the references handed out stay valid until the
    // process ends. Map nodes do not move when later names are inserted.
    static auto* boards = new std::map<std::string, std::unique_ptr<Storyboard>>;
    std::lock_guard lock(registryMutex);
    auto& slot = (*boards)[name];
    if (!slot) {
        slot = std::make_unique<Storyboard>();
        slot->name_ = name;
    }
    return *slot;
}

void Storyboard::registerScene(const std::string& identifier, Factory factory) {
    std::lock_guard lock(mutex_);
    scenes_[identifier] = std::move(factory);
}

bool Storyboard::hasScene(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    return scenes_.count(identifier) != 0;
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) const {
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = scenes_.find(identifier);
        // The factory is copied, and it is called after the lock is released. A factory that
        // itself instantiates scenes from this storyboard therefore does not deadlock on the
        // non-recursive mutex.
        if (it != scenes_.end()) factory = it->second;
    }
    if (!factory) {
        writeLine("Warning: storyboard \"" + name_ + "\" has no scene \"" + identifier + "\"");
        return nullptr;
    }
    auto controller = factory();
    if (controller) {
        controller->storyboardIdentifier_ = identifier;
        // The main storyboard is recorded as an empty name.
        controller->storyboardName_ = name_ == "Main" ? std::string() : name_;
    }
    return controller;
}

void Storyboard::registerSegue(const std::string& sourceScene, const std::string& identifier,
                               SegueDefinition definition) {
    std::lock_guard lock(mutex_);
    segues_[{sourceScene, identifier}] = std::move(definition);
}

void Storyboard::registerSegue(const std::string& sourceScene, const std::string& identifier,
                               StoryboardSegue::Kind kind, const std::string& destinationScene) {
    SegueDefinition definition;
    definition.kind = kind;
    // The destination scene is looked up on each call, so it may be registered after the segue.
    // The lambda holds this storyboard by raw pointer.
    definition.destination = [this, destinationScene] { return instantiateViewController(destinationScene); };
    registerSegue(sourceScene, identifier, std::move(definition));
}

std::optional<Storyboard::SegueDefinition> Storyboard::segue(const std::string& sourceScene,
                                                             const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    auto it = segues_.find({sourceScene, identifier});
    if (it == segues_.end()) return std::nullopt;
    return it->second;
}

void Storyboard::removeAll() {
    std::lock_guard lock(mutex_);
    scenes_.clear();
    segues_.clear();
}

}  // namespace platform
