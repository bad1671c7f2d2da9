/*
 * Builds and drives the car-mode screen's two button rows. build must run first: it creates every
 * view and constraint the other methods use. It keeps the four main buttons' leading constraints,
 * so layOut can reposition them by changing constants instead of rebuilding. wireTaps and
 * namedConstraints hand those views and constraints to the screen. The playback setters keep the
 * icon, caption and tap state of both rows' playback buttons in step.
 */
#include "carmode/CarmodeButtonRow.h"

#include <cctype>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/NotificationCatalogue.h"
#include "carmode/CarmodeViews.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

using carmode_views::Captions;
using carmode_views::label;
using carmode_views::named;

// The width of each main-row button. layOut reads the first shown button's frame width, which this
// constraint sets.
constexpr double kButtonWidth = 80;

}  // namespace

void CarmodeButtonRow::build(const std::shared_ptr<View>& mainArea, const std::shared_ptr<View>& root, double top) {
    MAIN_THREAD_ONLY();
    mainMenuButtonsWrapper = named<View>("mainMenuButtonsWrapper");
    mainArea->addSubview(mainMenuButtonsWrapper);

    // One button of the row: its icon over its caption.
    auto button = [&](const char* name, const char* icon, const char* iconName, const char* caption,
                      const char* captionName, std::shared_ptr<ImageView>* iconOut, std::shared_ptr<Label>* captionOut,
                      std::shared_ptr<LayoutConstraint>* leading) {
        // Each view, image and caption gets a name so the screen can find it later.
        auto view = named<View>(name);
        auto image = named<ImageView>(iconName);
        image->setImage(Image::named(icon));
        image->setContentMode(ContentMode::AspectFit);
        auto text = label(captionName, caption, Font::system(15, FontWeight::Semibold));
        text->setTextAlignment(TextAlignment::Center);
        view->addSubview(image);
        view->addSubview(text);
        mainMenuButtonsWrapper->addSubview(view);
        *leading = view->leadingAnchor().constraintEqualTo(mainMenuButtonsWrapper->leadingAnchor());
        // Each button is 80 by 75 points, its height matching the wrapper's own. The 36-point icon
        // sits 6 points below the top, and the caption spans the full width 4 points below the
        // icon.
        LayoutConstraint::activate({
            *leading,
            view->topAnchor().constraintEqualTo(mainMenuButtonsWrapper->topAnchor()),
            view->widthAnchor().constraintEqualToConstant(kButtonWidth),
            view->heightAnchor().constraintEqualToConstant(mainMenuButtonsWrapperHeight),
            image->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
            image->topAnchor().constraintEqualTo(view->topAnchor(), 6),
            image->widthAnchor().constraintEqualToConstant(36),
            image->heightAnchor().constraintEqualToConstant(36),
            text->leadingAnchor().constraintEqualTo(view->leadingAnchor()),
            text->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
            text->topAnchor().constraintEqualTo(image->bottomAnchor(), 4),
        });
        // The out pointers are optional and only filled for views changed after build. The leading
        // constraint is always handed back through `leading`.
        if (iconOut) *iconOut = image;
        if (captionOut) *captionOut = text;
        return view;
    };
    // Channels and navigation keep no icon or caption pointer, because nothing in this class
    // changes them after build.
    channelsButton = button("channelsButton", "cmChannels", "channelsButtonIcon", Captions::channels,
                            "channelsButtonLabel", nullptr, nullptr, &channelsButtonLeadingConstraint);
    navigationButton = button("navigationButton", "cmNavigate", "navigationButtonIcon", Captions::navigate,
                              "navigationButtonLabel", nullptr, nullptr, &navigationButtonLeadingConstraint);
    // Playback keeps its icon and caption for setPlaybackState; exit keeps only its caption, for
    // colourExit.
    playbackButton = button("playbackButton", "cmPlay", "playbackButtonIcon", Captions::play, "playbackButtonLabel",
                            &playbackButtonIcon, &playbackButtonLabel, &playbackButtonLeadingConstraint);
    exitButton = button("exitButton", "cmExit", "exitButtonIcon", Captions::exit, "exitLabel", nullptr, &exitLabel,
                        &exitButtonLeadingConstraint);
    // The row spans mainArea's width, `top` points down: top 200 puts the row's top edge 200
    // points below mainArea's top.
    LayoutConstraint::activate({
        mainMenuButtonsWrapper->leadingAnchor().constraintEqualTo(mainArea->leadingAnchor()),
        mainMenuButtonsWrapper->trailingAnchor().constraintEqualTo(mainArea->trailingAnchor()),
        mainMenuButtonsWrapper->topAnchor().constraintEqualTo(mainArea->topAnchor(), top),
        mainMenuButtonsWrapper->heightAnchor().constraintEqualToConstant(mainMenuButtonsWrapperHeight),
    });

    // The second row, shown while driving: channels, playback and the logo.
    navButtonsWrapper = named<View>("navButtonsWrapper");
    navButtonsWrapper->setBackgroundColor(Color::white());
    // It starts hidden, and nothing in this class shows it; the screen reaches it through
    // drivingRow().
    navButtonsWrapper->setHidden(true);
    // Added to root rather than mainArea, so it can pin to root's bottom edge.
    root->addSubview(navButtonsWrapper);
    navChannelsButton = named<View>("navChannelsButton");
    navPlaybackButton = named<View>("navPlaybackButton");
    navPlaybackButtonIcon = named<ImageView>("navPlaybackButtonIcon");
    navPlaybackButtonIcon->setImage(Image::named("cmPlay"));
    navPlaybackButtonIcon->setContentMode(ContentMode::AspectFit);
    navLogoImage = named<ImageView>("navLogoImage");
    navLogoImage->setContentMode(ContentMode::AspectFit);
    navPlaybackButton->addSubview(navPlaybackButtonIcon);
    auto navChannelsIcon = named<ImageView>("navChannelsButtonIcon");
    navChannelsIcon->setImage(Image::named("cmChannels"));
    navChannelsIcon->setContentMode(ContentMode::AspectFit);
    navChannelsButton->addSubview(navChannelsIcon);
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{navChannelsButton, navPlaybackButton, navLogoImage}) {
        navButtonsWrapper->addSubview(v);
    }
    // Kept in a member so namedConstraints can hand it to the screen under its name.
    radiopanelHeightConstraint = navButtonsWrapper->heightAnchor().constraintEqualToConstant(navButtonsWrapperHeight);
    // The driving row is 49 points tall at root's foot. Channels sits 16 points from the left,
    // playback is centred, and the 60-by-36 logo sits 16 points from the right. Each icon fills
    // its 44-point button.
    LayoutConstraint::activate({
        navButtonsWrapper->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        navButtonsWrapper->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        navButtonsWrapper->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        radiopanelHeightConstraint,
        navChannelsButton->leadingAnchor().constraintEqualTo(navButtonsWrapper->leadingAnchor(), 16),
        navChannelsButton->centerYAnchor().constraintEqualTo(navButtonsWrapper->centerYAnchor()),
        navChannelsButton->widthAnchor().constraintEqualToConstant(44),
        navChannelsButton->heightAnchor().constraintEqualToConstant(44),
        navPlaybackButton->centerXAnchor().constraintEqualTo(navButtonsWrapper->centerXAnchor()),
        navPlaybackButton->centerYAnchor().constraintEqualTo(navButtonsWrapper->centerYAnchor()),
        navPlaybackButton->widthAnchor().constraintEqualToConstant(44),
        navPlaybackButton->heightAnchor().constraintEqualToConstant(44),
        navChannelsIcon->leadingAnchor().constraintEqualTo(navChannelsButton->leadingAnchor()),
        navChannelsIcon->trailingAnchor().constraintEqualTo(navChannelsButton->trailingAnchor()),
        navChannelsIcon->topAnchor().constraintEqualTo(navChannelsButton->topAnchor()),
        navChannelsIcon->bottomAnchor().constraintEqualTo(navChannelsButton->bottomAnchor()),
        navPlaybackButtonIcon->leadingAnchor().constraintEqualTo(navPlaybackButton->leadingAnchor()),
        navPlaybackButtonIcon->trailingAnchor().constraintEqualTo(navPlaybackButton->trailingAnchor()),
        navPlaybackButtonIcon->topAnchor().constraintEqualTo(navPlaybackButton->topAnchor()),
        navPlaybackButtonIcon->bottomAnchor().constraintEqualTo(navPlaybackButton->bottomAnchor()),
        navLogoImage->trailingAnchor().constraintEqualTo(navButtonsWrapper->trailingAnchor(), -16),
        navLogoImage->centerYAnchor().constraintEqualTo(navButtonsWrapper->centerYAnchor()),
        navLogoImage->widthAnchor().constraintEqualToConstant(60),
        navLogoImage->heightAnchor().constraintEqualToConstant(36),
    });
}

// The channels and playback views of both rows map to the same actions, so a caller handles each
// action once, whichever row was tapped.
void CarmodeButtonRow::wireTaps(const std::function<void(const std::shared_ptr<View>&, Action)>& wire) const {
    MAIN_THREAD_ONLY();
    wire(channelsButton, Action::Channels);
    wire(navigationButton, Action::Navigate);
    wire(playbackButton, Action::Playback);
    wire(exitButton, Action::Exit);
    wire(navChannelsButton, Action::Channels);
    wire(navPlaybackButton, Action::Playback);
}

// Returns the stored pointers as they stand, so before build each is null.
std::vector<std::pair<std::shared_ptr<LayoutConstraint>, const char*>> CarmodeButtonRow::namedConstraints() const {
    MAIN_THREAD_ONLY();
    return {
        {radiopanelHeightConstraint, "radiopanelHeightConstraint"},
        {channelsButtonLeadingConstraint, "channelsButtonLeadingConstraint"},
        {navigationButtonLeadingConstraint, "navigationButtonLeadingConstraint"},
        {playbackButtonLeadingConstraint, "playbackButtonLeadingConstraint"},
        {exitButtonLeadingConstraint, "exitButtonLeadingConstraint"},
    };
}

void CarmodeButtonRow::setPlaybackState(const std::string& word) {
    MAIN_THREAD_ONLY();
    // The word is lowercased and its first letter raised, so "pause" or "PAUSE" gives the image
    // "cmPause", in the same form as the "cmPlay" used at build.
    std::string capitalised = asciiLowercased(word);
    // The unsigned char cast keeps toupper defined for bytes above 127. An empty word skips this
    // step and asks for the image "cm".
    if (!capitalised.empty()) capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
    const auto icon = Image::named("cm" + capitalised);
    playbackButtonIcon->setImage(icon);
    navPlaybackButtonIcon->setImage(icon);
    // The caption follows buttonStateOf, not the raw word: pause and stop get their own captions,
    // and any other state falls back to the play caption. The driving row has no caption to set.
    const auto state = buttonStateOf(word);
    playbackButtonLabel->setText(state == ButtonState::pause  ? Captions::pause
                                 : state == ButtonState::stop ? Captions::stop
                                                              : Captions::play);
}

void CarmodeButtonRow::setPlaybackEnabled(bool enabled) {
    MAIN_THREAD_ONLY();
    playbackEnabled_ = enabled;
    // The main button takes taps only while both flags are true, so a false from either setter
    // wins, whatever the order of calls.
    playbackButton->setUserInteractionEnabled(playbackEnabled_ && playbackActs_);
}

void CarmodeButtonRow::setPlaybackActs(bool acts) {
    MAIN_THREAD_ONLY();
    playbackActs_ = acts;
    playbackButton->setUserInteractionEnabled(playbackEnabled_ && playbackActs_);
    // The driving row's button ignores setPlaybackEnabled and follows only this flag.
    navPlaybackButton->setUserInteractionEnabled(playbackActs_);
    // Faded as a disabled button draws its image.
    for (const auto& button : {playbackButton, navPlaybackButton}) {
        // Both buttons fade or return to full opacity together; unlike the tap state, the fade
        // ignores playbackEnabled_.
        button->setAlpha(acts ? 1.0 : Button::kDisabledImageAlpha);
    }
}

void CarmodeButtonRow::colourExit() { MAIN_THREAD_ONLY(); exitLabel->setTextColor(colorFromHex("#F11E17")); }

void CarmodeButtonRow::showPodcastLogo() { MAIN_THREAD_ONLY(); navLogoImage->setImage(Image::named("podcast")); }

void CarmodeButtonRow::layOut(const std::optional<std::string>& orientation) {
    MAIN_THREAD_ONLY();
    // Anything but exactly "landscape", including no value at all, takes the portrait path.
    const bool landscape = orientation == "landscape";
    // Landscape spreads the buttons over the row's current frame, so the row must already be laid
    // out. Portrait uses the main screen's width, whatever the row's frame.
    const double available = landscape ? mainMenuButtonsWrapper->frame().width() : Screen::main().bounds().width;
    std::vector<std::pair<std::shared_ptr<View>, std::shared_ptr<LayoutConstraint>>> pairs;
    for (const auto& pair : {std::pair{channelsButton, channelsButtonLeadingConstraint},
                             std::pair{navigationButton, navigationButtonLeadingConstraint},
                             std::pair{playbackButton, playbackButtonLeadingConstraint},
                             std::pair{exitButton, exitButtonLeadingConstraint}}) {
        // Hidden buttons are skipped so the shown ones close ranks; a hidden button keeps its old
        // constant.
        if (!pair.first->isHidden()) pairs.push_back(pair);
    }
    // With no button shown there is nothing to place, and front() below would be invalid.
    if (pairs.empty()) return;
    // All shown buttons are taken to share the first one's width; build gives each 80 points.
    const double width = pairs.front().first->frame().width();
    // The width left over is split into two equal outer margins: four 80-point buttons on a
    // 390-point screen give (390 - 320) * 0.5 = 35.
    const double margin = (available - width * static_cast<double>(pairs.size())) * 0.5;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Button i's leading offset is the margin plus i widths: 35, 115, 195 and 275 in portrait,
        // with 2 added to each in landscape.
        pairs[i].second->setConstant(margin + width * static_cast<double>(i) + (landscape ? 2 : 0));
    }
}

}  // namespace vemora
