/*
 * Checks that the measurer's sizes and the engine's Pango layouts agree with what is drawn.
 * Measured sizes stay inside the box and keep to line limits, and a label sized to fit has its ink
 * end near its right edge. A word broken across lines gets no added hyphen. The second test
 * installs the measurer as current under a Simulation and removes it at the end; the third holds
 * the engine's lock while it builds layouts directly.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/render/TextEngine.h"
#include "platform/ui/Label.h"
#include "support/Simulation.h"

using namespace platform;

namespace {

// Long enough to wrap several times at 120 points. The "ø" is two bytes in UTF-8, so byte and
// character counts differ.
const std::string kSentence = "Nyheter fra hele landet, hver hele time, hele døgnet";

TEST(PangoTextMeasurer, SetsTextInLinesWithinTheBox) {
    PangoTextMeasurer measurer;
    const Font font = Font::system(17);
    // Bounding the line height between 17 and 25.5 lets the height checks below count in lines:
    // two lines must measure within one point of 2 × line.
    const double line = measurer.lineHeight(font);
    ASSERT_GT(line, 17);
    ASSERT_LT(line, 17 * 1.5);

    const struct {
        const char* name;
        std::string text;
        Size box;
        int lines;
        LineBreakMode mode;
        // For the cases marked -1 the check below asks for a height above 2.5 lines, so at least
        // three lines.
        int expectedLines;  // -1: more than two
        // Only the truncated case must reach past 80% of the box width, for example past 96 of 120
        // points.
        bool fillsWidth;
    } cases[] = {
        {"one line", "Vemora", {kUnlimitedTextExtent, kUnlimitedTextExtent}, 0, LineBreakMode::WordWrapping, 1, false},
        {"wraps at the width", kSentence, {120, kUnlimitedTextExtent}, 0, LineBreakMode::WordWrapping, -1, false},
        {"at most two lines", kSentence, {120, kUnlimitedTextExtent}, 2, LineBreakMode::WordWrapping, 2, false},
        {"truncated to one line", kSentence, {120, kUnlimitedTextExtent}, 1, LineBreakMode::TruncatingTail, 1, true},
        {"a word longer than the line", "Sommerkveldskonsertsending", {60, kUnlimitedTextExtent}, 0,
         LineBreakMode::WordWrapping, -1, false},
    };
    // The width may never exceed the box. In the last case a 60-point box still holds the long
    // word, because it must break inside itself into three or more lines.
    for (const auto& c : cases) {
        const Size size = measurer.measure(AttributedText(c.text), font, c.box, c.lines, c.mode);
        EXPECT_GT(size.width, 0) << c.name;
        EXPECT_LE(size.width, c.box.width) << c.name;
        if (c.fillsWidth) {
            EXPECT_GT(size.width, c.box.width * 0.8) << c.name;
        }
        if (c.expectedLines > 0) {
            EXPECT_NEAR(size.height, c.expectedLines * line, 1.0) << c.name;
        } else {
            EXPECT_GT(size.height, 2.5 * line) << c.name;
        }
    }

    // Empty text measures zero both ways, whatever the box.
    EXPECT_EQ(measurer.measure(AttributedText(""), font, {100, 100}, 0, LineBreakMode::WordWrapping), (Size{0, 0}));
    // The height is cut at the box.
    EXPECT_EQ(measurer.measure(AttributedText(kSentence), font, {120, 30}, 0, LineBreakMode::WordWrapping).height, 30);
    // A larger font takes more room.
    EXPECT_GT(measurer.measure(AttributedText("Vemora"), Font::system(34), {1000, 1000}, 0, LineBreakMode::WordWrapping).width,
              measurer.measure(AttributedText("Vemora"), font, {1000, 1000}, 0, LineBreakMode::WordWrapping).width * 1.8);
}

// A label sized to its text by the measurer shows all of it: the drawn text ends close to the label's edge,
// not beyond it and not far before it.
TEST(PangoTextMeasurer, MeasuresTextAsItIsDrawn) {
    testing_support::Simulation sim;
    PangoTextMeasurer::installAsCurrent();
    for (const double size : {12.0, 17.0, 28.0}) {
        for (const double scale : {1.0, 2.0, 3.0}) {
            auto label = std::make_shared<Label>(Rect{0, 0, 1000, 100});
            label->setText("Morgenshowet 06:00");
            label->setFont(Font::system(size, FontWeight::Semibold));
            label->sizeToFit();
            const Rect frame = label->frame();
            auto container = std::make_shared<View>(Rect{0, 0, frame.width() + 20, frame.height()});
            container->setBackgroundColor(Color::white());
            container->addSubview(label);

            const auto picture = snapshot(*container, scale, Color::white());
            // The furthest-right pixel column whose blue channel is below 128, that is dark ink on
            // white; it stays -1 if nothing is drawn.
            int rightmostInk = -1;
            for (int y = 0; y < picture->pixelHeight(); ++y)
                for (int x = 0; x < picture->pixelWidth(); ++x)
                    if ((picture->pixels()[static_cast<std::size_t>(y) * picture->pixelWidth() + x] & 0xff) < 128)
                        rightmostInk = std::max(rightmostInk, x);
            // Converted back to points: a last inked column of 199 at scale 2 gives 200 / 2 = 100
            // pt.
            const double inkEnd = (rightmostInk + 1) / scale;
            // The ink may pass the frame by half a point at most. It may fall short by up to 0.3
            // of the font size, for example 8.4 pt at 28 pt.
            EXPECT_LE(inkEnd, frame.width() + 0.5) << size << " pt at scale " << scale;
            EXPECT_GT(inkEnd, frame.width() - size * 0.3) << size << " pt at scale " << scale;
        }
    }
    // Removes the measurer installed above so it does not stay current after this test.
    TextMeasurer::install(nullptr);
}

// A word broken at the end of a line is broken as written: every line is exactly as wide as its own characters
// set alone, with no hyphen added ("kveldssol" never shows as "kvelds-" and "sol").
TEST(TextEngine, BreaksLongWordsWithoutAddingHyphens) {
    auto& engine = TextEngine::shared();
    // The lock stays held while layouts are made and their lines are read.
    auto lock = engine.lock();
    const Font font = Font::system(15);
    // A URL with no spaces, so at 90 points both modes must break inside words.
    const std::string text = "https://vemora.no/program/kveldssolnyheterkveldssol?dag=mandag";
    for (const auto mode : {LineBreakMode::CharWrapping, LineBreakMode::WordWrapping}) {
        TextSetting setting;
        setting.width = 90;
        setting.lineBreak = mode;
        auto layout = engine.makeLayout(AttributedText(text), font, setting);
        ASSERT_GT(pango_layout_get_line_count(layout.get()), 2);
        for (int i = 0; i < pango_layout_get_line_count(layout.get()); ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
            // start_index and length are byte offsets into the UTF-8 text, so this substring is
            // exactly the line's text.
            const std::string part = text.substr(static_cast<std::size_t>(line->start_index),
                                                 static_cast<std::size_t>(line->length));
            PangoRectangle wrapped;
            pango_layout_line_get_extents(line, nullptr, &wrapped);
            // Each line's text is set again on its own with a default setting to give the width it
            // has without any hyphen.
            auto alone = engine.makeLayout(AttributedText(part), font, TextSetting{});
            PangoRectangle own;
            pango_layout_get_extents(alone.get(), nullptr, &own);
            // Pango extents are in Pango units, and dividing by PANGO_SCALE gives points. An added
            // hyphen would make the wrapped line wider than its own characters by more than half a
            // point.
            EXPECT_NEAR(wrapped.width / double(PANGO_SCALE), own.width / double(PANGO_SCALE), 0.5)
                << "line " << i << " \"" << part << "\"";
        }
    }
}

}  // namespace
