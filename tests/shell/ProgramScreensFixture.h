#pragma once
// The screens as the program builds them: the window's root screen MainVC holds the side menu and the content
// container ContentVC, which holds the top bar (TopBarVC) and the pages. The splash and the alerts go over them
// where the program's go: the root screen presents for the content container. The scenes are the program's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "composition/Automation.h"
#include "composition/RadioApplication.h"
#include "composition/Scenes.h"
#include "menu/SidebarVC.h"
#include "cloud/FirebaseManager.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "nowplaying/NowPlayingVC.h"
#include "playback/AudioService.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ContentVC.h"
#include "shell/MainVC.h"
#include "shell/SplashScreenVC.h"
#include "shell/TopBarVC.h"
#include "tabs/ListVC.h"
#include "tabs/WebViewVC.h"
#include "support/Outlets.h"
#include "support/ProgramLaunch.h"
#include "support/TestServices.h"

namespace shell_testing {

class ProgramScreensFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Launched now, as the program launches before its root screen.
        testing_support::launchProgram();
        vemora::registerScenes(platform::Storyboard::main(), testing_support::screenServices());
    }

    void TearDown() override {
        closeScreens();
        ShellFixture::TearDown();
    }

    // The root screen in the key window, as the program shows it; the content container's first set-up runs as
    // it comes on screen, unless `firstSetUp` is false (a test that drives the steps itself).
    void start(bool firstSetUp = true) {
        main = std::dynamic_pointer_cast<vemora::MainVC>(
            platform::Storyboard::main().instantiateViewController(vemora::MainVC::kStoryboardIdentifier));
        ASSERT_TRUE(main);
        main->loadViewIfNeeded();
        content = std::dynamic_pointer_cast<vemora::ContentVC>(main->content());
        ASSERT_TRUE(content) << "the root screen holds the content container";
        if (!firstSetUp) content->setFirstSetupDoneForTesting();
        window = std::make_shared<platform::Window>();
        // Every touch and key press of the window counts as the listener's activity, as in the program.
        vemora::RadioApplication::shared().attach(*window);
        window->setRootViewController(main);
        window->makeKeyAndVisible();
        ASSERT_EQ(content->parent(), main);
        ASSERT_TRUE(content->topBar());
        ASSERT_EQ(content->topBar()->parent(), content) << "the content container holds the top bar";
        simulation.drain();
    }

    // Runs one automation command on the window as the program's automation runs it, and gives its answer once
    // it has come; a second then passes for what the command started.
    std::string automate(const std::string& line) {
        if (!automation_) automation_ = std::make_shared<vemora::Automation>(window, [] {});
        const auto answer = std::make_shared<std::string>();
        automation_->execute(line, [answer](const std::string& text) { *answer = text; });
        EXPECT_TRUE(settle([&] { return !answer->empty(); })) << line << " answered";
        simulation.advance(1.0);
        return *answer;
    }

    // A finger on the middle of `view` in the window, then a second for what it starts, laid out.
    void tap(const platform::View& view) {
        const auto frame = view.convertTo(view.bounds(), nullptr);
        const platform::Point middle{frame.midX(), frame.midY()};
        window->sendTouch(platform::TouchPhase::Began, middle);
        window->sendTouch(platform::TouchPhase::Ended, middle);
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }

    // Takes the screens down and lets what they left queued run out.
    void closeScreens() {
        automation_.reset();
        window.reset();
        content.reset();
        main.reset();
        simulation.advance(1.0);
    }

    // What the window's presentations show on top (the root screen when nothing is presented).
    std::shared_ptr<platform::ViewController> topPresented() const {
        return main ? main->topPresentedViewController() : nullptr;
    }
    std::shared_ptr<vemora::SplashScreenVC> splash() const {
        for (auto shown = main ? main->presentedViewController() : nullptr; shown;
             shown = shown->presentedViewController()) {
            if (auto found = std::dynamic_pointer_cast<vemora::SplashScreenVC>(shown)) return found;
        }
        return nullptr;
    }
    std::shared_ptr<platform::AlertController> alert() const {
        return std::dynamic_pointer_cast<platform::AlertController>(topPresented());
    }

    // The strip's title, subtitle and large title.
    std::vector<std::string> stripTexts() const {
        std::vector<std::string> texts;
        for (const char* name : {"miniPlayerTitle", "miniPlayerSubtitle", "miniPlayerLargeTitle"}) {
            texts.push_back(testing_support::outlet<platform::Label>(*content, name)->text());
        }
        return texts;
    }
    bool stripOnScreen() const {
        return testing_support::namedConstraint(*content, "miniPlayerBottomConstraint")->constant() == 0;
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<vemora::MainVC> main;
    std::shared_ptr<vemora::ContentVC> content;

private:
    std::shared_ptr<vemora::Automation> automation_;
};

// The screens of a whole start: a cloud user with its keychain in the test's folder, a fresh radio and the
// listener's settings list, all put back afterwards.
class ListenerStartFixture : public ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        vemora::FirebaseManager::Dependencies cloudUser;
        cloudUser.keychainFile = folder / "keychain";
        vemora::FirebaseManager::install(std::make_shared<vemora::FirebaseManager>(std::move(cloudUser)));
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
    }

    void TearDown() override {
        vemora::AudioService::shared().stop();
        ProgramScreensFixture::TearDown();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
    }
};

}  // namespace shell_testing
