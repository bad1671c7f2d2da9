// The interface turning with the device: the window takes the turned size where the screen on top autorotates
// and allows the orientation, the screens hear of the new size before they are laid out at it, the observers of
// the device's notification find it done, and presentations and dismissals bring the interface where the screen
// on top wants it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using platform::Application;
using platform::Device;
using platform::DeviceOrientation;
using platform::InterfaceOrientation;
using platform::InterfaceOrientationMask;
using platform::ModalPresentationStyle;
using platform::Rect;
using platform::Screen;
using platform::Size;
using platform::ViewController;
using platform::Window;

namespace {

using Log = std::vector<std::string>;

std::string text(Size size) {
    return std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height));
}

class Turning : public ViewController {
public:
    Turning(std::string name, std::shared_ptr<Log> log, InterfaceOrientationMask mask, bool autorotates = true)
        : name_(std::move(name)), log_(std::move(log)), mask_(mask), autorotates_(autorotates) {}

    void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear " + text(Screen::main().bounds())); }
    void viewWillTransition(Size size) override { log_->push_back(name_ + ".willTransition " + text(size)); }
    void viewWillLayoutSubviews() override { log_->push_back(name_ + ".layout " + text(view()->bounds().size)); }
    bool shouldAutorotate() const override { return autorotates_; }
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask_; }

private:
    std::string name_;
    std::shared_ptr<Log> log_;
    InterfaceOrientationMask mask_;
    bool autorotates_;
};

class InterfaceOrientationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::main().configure({390, 844}, 2);
        window->makeKeyAndVisible();
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            platform::deviceOrientationDidChangeNotification, nullptr, nullptr, [this](const auto&) {
                log->push_back("notification " + text(window->bounds().size));
            });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(*observer);
        sim.drain();
        Device::setOrientationForTesting(std::nullopt);
        Device::resetRequestedOrientationForTesting();
        Screen::main().setLandscape(false);
        Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
        Application::shared().setKeyWindow(nullptr);
    }

    void show(const std::shared_ptr<ViewController>& root) {
        window->setRootViewController(root);
        window->layoutIfNeeded();
        log->clear();
    }

    std::shared_ptr<Turning> make(const std::string& name, InterfaceOrientationMask mask, bool autorotates = true) {
        return std::make_shared<Turning>(name, log, mask, autorotates);
    }

    testing_support::Simulation sim;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::optional<platform::ObserverToken> observer;
};

TEST_F(InterfaceOrientationTest, TheWindowTurnsAndTheScreensHearTheSizeBeforeTheLayoutAndTheNotificationAfter) {
    auto root = make("root", InterfaceOrientationMask::All);
    show(root);

    Device::turn(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(*log, (Log{"root.willTransition 844x390", "root.layout 844x390", "notification 844x390"}));
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(root->view()->frame().size, (Size{844, 390}));
    EXPECT_EQ(Screen::main().bounds(), (Size{844, 390}));
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeRight) << "it turns against the device";
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);

    // Flat or unknown: the device's notification, and the interface stays as it is.
    for (const auto flat : {DeviceOrientation::FaceUp, DeviceOrientation::FaceDown, DeviceOrientation::Unknown}) {
        log->clear();
        Device::turn(flat);
        EXPECT_EQ(*log, (Log{"notification 844x390"}));
    }
    // Upside down and upright: back to the upright size.
    log->clear();
    Device::turn(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(*log, (Log{"root.willTransition 390x844", "root.layout 390x844", "notification 390x844"}));
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::PortraitUpsideDown);
    log->clear();
    Device::turn(DeviceOrientation::Portrait);
    EXPECT_EQ(*log, (Log{"notification 390x844"})) << "a half turn keeps the size";
    EXPECT_EQ(Screen::main().bounds(), (Size{390, 844}));
}

TEST_F(InterfaceOrientationTest, TheScreenOnTopDecidesAndAnUprightRootComesBackUpright) {
    auto root = make("root", InterfaceOrientationMask::Portrait);
    show(root);

    // The upright root screen stays upright however the device turns.
    Device::turn(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(*log, (Log{"notification 390x844"}));
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);

    // A screen that turns every way comes in the device's orientation, at its size.
    auto all = make("all", InterfaceOrientationMask::All);
    log->clear();
    root->present(all, false);
    sim.drain();
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(all->view()->frame().size, (Size{844, 390}));
    EXPECT_EQ(log->front(), "all.willAppear 844x390");
    EXPECT_EQ(root->view()->frame().size, (Size{390, 844})) << "the covered root screen was not turned";

    // Over it, one without upside down: turning upside down keeps the landscape.
    auto noUpsideDown = make("noUpsideDown", InterfaceOrientationMask::AllButUpsideDown);
    noUpsideDown->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    all->present(noUpsideDown, false);
    sim.drain();
    Device::turn(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    Device::turn(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(noUpsideDown->view()->frame().size, (Size{844, 390}));
    EXPECT_EQ(all->view()->frame().size, (Size{844, 390})) << "the screen below turns with it";
    noUpsideDown->dismiss(false);
    sim.drain();

    // Dismissed while the device lies on its side: the interface turns upright before the root comes back.
    log->clear();
    all->dismiss(false);
    sim.drain();
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_EQ(log->front(), "all.willTransition 390x844");
    EXPECT_NE(std::find(log->begin(), log->end(), "root.willAppear 390x844"), log->end());
    EXPECT_EQ(root->view()->frame().size, (Size{390, 844}));

    // Forcing upright (the key of a phone) turns the device and, with it, a turning screen on top.
    auto again = make("again", InterfaceOrientationMask::All);
    root->present(again, false);
    sim.drain();
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    log->clear();
    Device::setOrientation(DeviceOrientation::Portrait);
    EXPECT_EQ(Device::orientation(), DeviceOrientation::Portrait);
    EXPECT_EQ(Device::requestedOrientation(), DeviceOrientation::Portrait);
    EXPECT_EQ(*log, (Log{"again.willTransition 390x844", "again.layout 390x844", "notification 390x844"}));
    again->dismiss(false);
    sim.drain();
}

TEST_F(InterfaceOrientationTest, AnAlertTurnsAsTheScreenItIsShownOver) {
    auto root = make("root", InterfaceOrientationMask::Portrait);
    show(root);
    Device::turn(DeviceOrientation::LandscapeLeft);

    // Over the upright root screen, an alert leaves the interface upright however the device lies.
    auto upright = std::make_shared<platform::AlertController>("Ingen stedstjenester", "Slå på");
    root->present(upright, false);
    sim.drain();
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    upright->dismiss(false);
    sim.drain();

    // Over a screen turned on its side, it comes on its side, and the screen below stays so.
    auto all = make("all", InterfaceOrientationMask::All);
    root->present(all, false);
    sim.drain();
    ASSERT_EQ(window->bounds().size, (Size{844, 390}));
    auto turned = std::make_shared<platform::AlertController>("Ingen stedstjenester", "Slå på");
    all->present(turned, false);
    sim.drain();
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(turned->view()->frame().size, (Size{844, 390}));
    EXPECT_EQ(all->view()->frame().size, (Size{844, 390}));
    turned->dismiss(false);
    sim.drain();
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    all->dismiss(false);
    sim.drain();
}

TEST_F(InterfaceOrientationTest, AScreenThatDoesNotAutorotateStaysAsItIs) {
    auto root = make("root", InterfaceOrientationMask::All, false);
    show(root);
    Device::turn(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_EQ(*log, (Log{"notification 390x844"}));

    // A window without a root screen has nothing to decide by: it stays.
    auto bare = std::make_shared<Window>(Rect{0, 0, 390, 844});
    bare->updateInterfaceOrientation();
    EXPECT_EQ(bare->bounds().size, (Size{390, 844}));
}

}  // namespace
