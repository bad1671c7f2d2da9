// The car-mode screen's driving view: its views in both orientations and the estimates.

#include "carmode/CarmodeDrivingPanel.h"

#include "carmode/CarmodeViews.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

namespace {

using carmode_views::Captions;
using carmode_views::grey;
using carmode_views::kSideMargin;
using carmode_views::label;
using carmode_views::named;
using carmode_views::textButton;

// Points: the height of the upright estimates area.
constexpr double kDrivingEstimatesHeight = 60;

// Every constraint names the inner view first (see CarmodeDestinationPanel.cpp).

}  // namespace

// Builds three areas: the upright travel-time bar with a white shadow view of the same frame in
// `root`, the upright arrival-time area with its stop button at the top of `mainArea`, and the
// sideways strip in `root` just above `mainArea`. All constraints go active together at the end,
// and only the bar's height and top constraints are kept for later changes. `barHeight` sets the
// bar's first height and also fixes the travel caption and value centres at half of it. For
// example, with 80 they sit 40 points below the bar's top, and they stay there after
// `setBarHeight`.
void CarmodeDrivingPanel::build(const std::shared_ptr<View>& root, const std::shared_ptr<View>& mainArea,
                                const std::shared_ptr<View>& banner, double barHeight) {
    // Every method here checks the main thread first, because all of them touch views.
    MAIN_THREAD_ONLY();
    // Portrait: the travel time in a bar at the top of the screen, over a shadow of the same size.
    drivingTopViewPortraitShadow = named<View>("drivingTopViewPortraitShadow", root, true);
    drivingTopViewPortraitShadow->setBackgroundColor(Color::white());
    drivingTopViewPortrait = named<View>("drivingTopViewPortrait", root, true);
    // Under the map-marker banner, which slides in over the bar for its few seconds.
    root->insertSubviewBelow(drivingTopViewPortraitShadow, *banner);
    root->insertSubviewBelow(drivingTopViewPortrait, *banner);
    drivingTopViewPortrait->setBackgroundColor(Color::white());
    // The bar clips its contents, so when `hide` or `setBarHeight` shrinks it to 0 its labels do
    // not draw outside it.
    drivingTopViewPortrait->setClipsToBounds(true);
    // The caption is a local; the layout below is the only place it is used, and
    // `setupEstimatedLabels` never changes it.
    auto portraitTravelCaption =
        label("drivingPortraitTravelTimeLabel", Captions::travelTime, Font::system(15), drivingTopViewPortrait, grey());
    drivingEstimatedPortraitTravelTimeValueLabel =
        label("drivingEstimatedPortraitTravelTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(25, FontWeight::Bold), drivingTopViewPortrait);
    // Kept in a field, and activated in the list below, so that `setBarHeight` can change its
    // constant later.
    drivingTopViewPortraitHeightConstraint =
        drivingTopViewPortrait->heightAnchor().constraintEqualToConstant(barHeight);

    // Portrait: the arrival time and the stop button above the small buttons.
    drivingEstimatesWrapper = named<View>("drivingEstimatesWrapper", mainArea, true);
    // Both arrival labels get their grey text from `setupEstimatedLabels`, not here.
    drivingEstimatedPortraitArrivalTimeLabel =
        label("drivingEstimatedPortraitArrivalTimeLabel", Captions::arrival, Font::system(15), drivingEstimatesWrapper);
    drivingEstimatedPortraitArrivalTimeValueLabel =
        label("drivingEstimatedPortraitArrivalTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(17, FontWeight::Bold), drivingEstimatesWrapper);
    // The upright stop button lives inside the estimates wrapper, so it shows and hides with that
    // wrapper.
    drivingStopButton =
        textButton("drivingStopButton", Captions::stopDriving, colorFromHex("#F11E17"), drivingEstimatesWrapper);

    // Landscape: both estimates and the stop button in a strip under the map, over a shadow of the same size.
    drivingLandscapeShadow = named<View>("drivingLandscapeShadow", root, true);
    drivingEstimatesLandscape = named<View>("drivingEstimatesLandscape", root, true);
    // Gets the grey colour here, as the upright travel caption does, because
    // `setupEstimatedLabels` greys only the arrival labels.
    auto landscapeTravelCaption = label("drivingLandscapeTravelTimeLabel", Captions::travelTime, Font::system(15),
                                        drivingEstimatesLandscape, grey());
    drivingEstimatedLandscapeTravelTimeValueLabel =
        label("drivingEstimatedLandscapeTravelTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(25, FontWeight::Bold), drivingEstimatesLandscape);
    drivingEstimatedLandscapeArrivalTimeLabel = label("drivingEstimatedLandscapeArrivalTimeLabel", Captions::arrival,
                                                      Font::system(15), drivingEstimatesLandscape);
    drivingEstimatedLandscapeArrivalTimeValueLabel =
        label("drivingEstimatedLandscapeArrivalTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(17, FontWeight::Bold), drivingEstimatesLandscape);
    drivingExitLandscapeButton = textButton("drivingExitLandscapeButton", Captions::stopDriving,
                                            colorFromHex("#F11E17"), drivingEstimatesLandscape);
    // Starts hidden until `showOnItsSide`. The rest of the strip stays visible until `showUpright`
    // or `hide` runs.
    drivingExitLandscapeButton->setHidden(true);

    // Kept so that `setBarTop` can push the bar down from the top of the root view.
    drivingTopViewPortraitTopConstraint = drivingTopViewPortrait->topAnchor().constraintEqualTo(root->topAnchor());
    // Both shadows copy their view's top, leading, trailing and height anchors, so they follow
    // `setBarHeight` and `setBarTop` without extra code. The strip's bottom is pinned to the main
    // area's top, so its height of `kStripHeight` grows upward from there. The upright estimates
    // area is fixed at 60 points from the main area's top. The landscape labels chain from leading
    // to trailing with gaps of 8, 32 and 8 points.
    LayoutConstraint::activate({
        drivingTopViewPortraitTopConstraint,
        drivingTopViewPortrait->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        drivingTopViewPortrait->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        drivingTopViewPortraitHeightConstraint,
        drivingTopViewPortraitShadow->topAnchor().constraintEqualTo(drivingTopViewPortrait->topAnchor()),
        drivingTopViewPortraitShadow->leadingAnchor().constraintEqualTo(drivingTopViewPortrait->leadingAnchor()),
        drivingTopViewPortraitShadow->trailingAnchor().constraintEqualTo(drivingTopViewPortrait->trailingAnchor()),
        drivingTopViewPortraitShadow->heightAnchor().constraintEqualTo(drivingTopViewPortrait->heightAnchor()),
        portraitTravelCaption->leadingAnchor().constraintEqualTo(drivingTopViewPortrait->leadingAnchor(), kSideMargin),
        portraitTravelCaption->centerYAnchor().constraintEqualTo(drivingTopViewPortrait->topAnchor(),
                                                                 barHeight / 2),
        drivingEstimatedPortraitTravelTimeValueLabel->centerXAnchor().constraintEqualTo(
            drivingTopViewPortrait->centerXAnchor()),
        drivingEstimatedPortraitTravelTimeValueLabel->centerYAnchor().constraintEqualTo(
            drivingTopViewPortrait->topAnchor(), barHeight / 2),

        drivingEstimatesWrapper->topAnchor().constraintEqualTo(mainArea->topAnchor()),
        drivingEstimatesWrapper->leadingAnchor().constraintEqualTo(mainArea->leadingAnchor()),
        drivingEstimatesWrapper->trailingAnchor().constraintEqualTo(mainArea->trailingAnchor()),
        drivingEstimatesWrapper->heightAnchor().constraintEqualToConstant(kDrivingEstimatesHeight),
        drivingEstimatedPortraitArrivalTimeLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatesWrapper->leadingAnchor(), kSideMargin),
        drivingEstimatedPortraitArrivalTimeLabel->topAnchor().constraintEqualTo(drivingEstimatesWrapper->topAnchor(),
                                                                                8),
        drivingEstimatedPortraitArrivalTimeValueLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatesWrapper->leadingAnchor(), kSideMargin),
        drivingEstimatedPortraitArrivalTimeValueLabel->topAnchor().constraintEqualTo(
            drivingEstimatedPortraitArrivalTimeLabel->bottomAnchor(), 2),
        drivingStopButton->trailingAnchor().constraintEqualTo(drivingEstimatesWrapper->trailingAnchor(), -kSideMargin),
        drivingStopButton->topAnchor().constraintEqualTo(drivingEstimatesWrapper->topAnchor(), 8),
        drivingStopButton->widthAnchor().constraintEqualToConstant(90),
        drivingStopButton->heightAnchor().constraintEqualToConstant(36),

        drivingEstimatesLandscape->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        drivingEstimatesLandscape->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        drivingEstimatesLandscape->bottomAnchor().constraintEqualTo(mainArea->topAnchor()),
        drivingEstimatesLandscape->heightAnchor().constraintEqualToConstant(CarmodeDrivingPanel::kStripHeight),
        drivingLandscapeShadow->leadingAnchor().constraintEqualTo(drivingEstimatesLandscape->leadingAnchor()),
        drivingLandscapeShadow->trailingAnchor().constraintEqualTo(drivingEstimatesLandscape->trailingAnchor()),
        drivingLandscapeShadow->topAnchor().constraintEqualTo(drivingEstimatesLandscape->topAnchor()),
        drivingLandscapeShadow->heightAnchor().constraintEqualTo(drivingEstimatesLandscape->heightAnchor()),
        landscapeTravelCaption->leadingAnchor().constraintEqualTo(drivingEstimatesLandscape->leadingAnchor(), kSideMargin),
        landscapeTravelCaption->centerYAnchor().constraintEqualTo(drivingEstimatesLandscape->centerYAnchor()),
        drivingEstimatedLandscapeTravelTimeValueLabel->leadingAnchor().constraintEqualTo(
            landscapeTravelCaption->trailingAnchor(), 8),
        drivingEstimatedLandscapeTravelTimeValueLabel->centerYAnchor().constraintEqualTo(
            drivingEstimatesLandscape->centerYAnchor()),
        drivingEstimatedLandscapeArrivalTimeLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatedLandscapeTravelTimeValueLabel->trailingAnchor(), 32),
        drivingEstimatedLandscapeArrivalTimeLabel->centerYAnchor().constraintEqualTo(
            drivingEstimatesLandscape->centerYAnchor()),
        drivingEstimatedLandscapeArrivalTimeValueLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatedLandscapeArrivalTimeLabel->trailingAnchor(), 8),
        drivingEstimatedLandscapeArrivalTimeValueLabel->centerYAnchor().constraintEqualTo(
            drivingEstimatesLandscape->centerYAnchor()),
        drivingExitLandscapeButton->trailingAnchor().constraintEqualTo(drivingEstimatesLandscape->trailingAnchor(),
                                                                       -kSideMargin),
        drivingExitLandscapeButton->centerYAnchor().constraintEqualTo(drivingEstimatesLandscape->centerYAnchor()),
        drivingExitLandscapeButton->widthAnchor().constraintEqualToConstant(90),
        drivingExitLandscapeButton->heightAnchor().constraintEqualToConstant(31),
    });

    // The constraints the screen's layout changes carry their names, as its views do.
    drivingTopViewPortraitHeightConstraint->setIdentifier("drivingTopViewPortraitHeightConstraint");
    drivingTopViewPortraitTopConstraint->setIdentifier("drivingTopViewPortraitTopConstraint");
}

// Gives both stop buttons, upright and sideways, to the same `wire` callback, so they act alike.
// Call it only after `build`, because before that both fields are empty.
void CarmodeDrivingPanel::wireStopButtons(const std::function<void(const std::shared_ptr<Button>&)>& wire) const {
    MAIN_THREAD_ONLY();
    wire(drivingStopButton);
    wire(drivingExitLandscapeButton);
}

// ----- Appearance

void CarmodeDrivingPanel::setupEstimatedLabels() {
    // Greys the arrival captions and values in both orientations. It then sets all four value
    // fonts back to the sizes `build` gave them: 25 bold for travel and 17 bold for arrival, with
    // monospaced digits so the numbers do not shift as they change.
    MAIN_THREAD_ONLY();
    for (const auto& l : {drivingEstimatedPortraitArrivalTimeLabel, drivingEstimatedPortraitArrivalTimeValueLabel,
                          drivingEstimatedLandscapeArrivalTimeLabel, drivingEstimatedLandscapeArrivalTimeValueLabel}) {
        l->setTextColor(grey());
    }
    drivingEstimatedPortraitTravelTimeValueLabel->setFont(Font::monospacedDigitSystem(25, FontWeight::Bold));
    drivingEstimatedLandscapeTravelTimeValueLabel->setFont(Font::monospacedDigitSystem(25, FontWeight::Bold));
    drivingEstimatedPortraitArrivalTimeValueLabel->setFont(Font::monospacedDigitSystem(17, FontWeight::Bold));
    drivingEstimatedLandscapeArrivalTimeValueLabel->setFont(Font::monospacedDigitSystem(17, FontWeight::Bold));
}

// Gives the same light grey to the upright estimates area, the sideways strip and the strip's
// shadow. The upright bar and its shadow keep the white set in `build`.
void CarmodeDrivingPanel::colourAreas() {
    MAIN_THREAD_ONLY();
    for (const auto& v : {drivingEstimatesWrapper, drivingEstimatesLandscape, drivingLandscapeShadow}) {
        v->setBackgroundColor(colorFromHex("#EFEFEF"));
    }
}

// Puts the shadows on the separate views behind the bar and the strip, not on the bar itself,
// which clips to its bounds.
void CarmodeDrivingPanel::addDropShadows() {
    MAIN_THREAD_ONLY();
    UIHelper::addDropShadow(*drivingTopViewPortraitShadow, false);
    UIHelper::addDropShadow(*drivingLandscapeShadow, false);
}

// ----- What it shows

void CarmodeDrivingPanel::setBarHeight(double height) {
    MAIN_THREAD_ONLY();
    // The shadow's height follows through its constraint. The caption centres stay at half of the
    // height first given to `build`.
    drivingTopViewPortraitHeightConstraint->setConstant(height);
    drivingTopViewPortrait->setNeedsDisplay();
}

void CarmodeDrivingPanel::setBarTop(double top) {
    MAIN_THREAD_ONLY();
    // Only the top moves. The height is unchanged, and the shadow's top follows through its
    // constraint.
    drivingTopViewPortraitTopConstraint->setConstant(top);
}

// Shows the upright views and hides the three sideways ones. It leaves the bar's height alone, so
// after `hide` has set it to 0 the bar stays invisible until `setBarHeight` gives it room again.
void CarmodeDrivingPanel::showUpright() {
    MAIN_THREAD_ONLY();
    for (const auto& v : {drivingTopViewPortraitShadow, drivingTopViewPortrait, drivingEstimatesWrapper}) {
        v->setHidden(false);
    }
    drivingLandscapeShadow->setHidden(true);
    drivingEstimatesLandscape->setHidden(true);
    drivingExitLandscapeButton->setHidden(true);
}

// The mirror of `showUpright`. The upright stop button goes with its hidden wrapper, and the
// sideways exit button takes its place.
void CarmodeDrivingPanel::showOnItsSide() {
    MAIN_THREAD_ONLY();
    for (const auto& v : {drivingTopViewPortrait, drivingTopViewPortraitShadow, drivingEstimatesWrapper}) {
        v->setHidden(true);
    }
    drivingLandscapeShadow->setHidden(false);
    drivingEstimatesLandscape->setHidden(false);
    drivingExitLandscapeButton->setHidden(false);
}

// Hides all seven views and also sets the bar's height to 0, so the bar and its shadow take no
// room while hidden.
void CarmodeDrivingPanel::hide() {
    MAIN_THREAD_ONLY();
    drivingTopViewPortrait->setHidden(true);
    drivingTopViewPortraitShadow->setHidden(true);
    setBarHeight(0);
    drivingEstimatesWrapper->setHidden(true);
    drivingLandscapeShadow->setHidden(true);
    drivingEstimatesLandscape->setHidden(true);
    drivingExitLandscapeButton->setHidden(true);
}

// Hides only the bar and the strip. Their shadows and the upright estimates area keep whatever
// visibility they had, and the bar keeps its height.
void CarmodeDrivingPanel::hideBarAndStrip() {
    MAIN_THREAD_ONLY();
    drivingTopViewPortrait->setHidden(true);
    drivingEstimatesLandscape->setHidden(true);
}

double CarmodeDrivingPanel::estimatesAreaHeight() const {
    MAIN_THREAD_ONLY();
    // Reads the laid-out frame, not the 60-point constraint, so the value reflects the last layout
    // pass.
    return drivingEstimatesWrapper->frame().height();
}

void CarmodeDrivingPanel::clearEstimates() {
    // Puts the "no estimate" text back in all four value labels, upright and sideways. The
    // captions are left alone.
    MAIN_THREAD_ONLY();
    for (const auto& value :
         {drivingEstimatedPortraitTravelTimeValueLabel, drivingEstimatedPortraitArrivalTimeValueLabel,
          drivingEstimatedLandscapeTravelTimeValueLabel, drivingEstimatedLandscapeArrivalTimeValueLabel}) {
        value->setText(Captions::noEstimate);
    }
}

void CarmodeDrivingPanel::showTravelTime(const std::optional<std::string>& text) {
    // Both orientations are updated together, so turning the device shows the same value.
    MAIN_THREAD_ONLY();
    // When there is no value, both labels keep their previous text; they are not cleared. Use
    // `clearEstimates` to blank them.
    if (!text) return;
    drivingEstimatedPortraitTravelTimeValueLabel->setText(*text);
    drivingEstimatedLandscapeTravelTimeValueLabel->setText(*text);
}

void CarmodeDrivingPanel::showArrivalTime(const std::optional<std::string>& text) {
    MAIN_THREAD_ONLY();
    // Same rule as for the travel time: no value means the last arrival time stays on screen.
    if (!text) return;
    drivingEstimatedPortraitArrivalTimeValueLabel->setText(*text);
    drivingEstimatedLandscapeArrivalTimeValueLabel->setText(*text);
}

}  // namespace vemora
