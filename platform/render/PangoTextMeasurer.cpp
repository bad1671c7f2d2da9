/*
 * Measures text and finds the character under a point using the same shared text engine that draws
 * it. Each call takes the engine's lock for as long as it builds and reads its layout, lays out
 * the text with the given font, width, line limit and break mode, and reads a size or a hit
 * position from that layout.
 */
#include "platform/render/PangoTextMeasurer.h"

#include <algorithm>
#include <memory>

#include "platform/render/TextEngine.h"

namespace platform {

Size PangoTextMeasurer::measure(const AttributedText& text, const Font& font, Size maxSize, int numberOfLines,
                                LineBreakMode lineBreak) const {
    // Empty text measures 0 × 0 without touching the engine; negative widths and line counts are
    // clamped to 0 before layout.
    if (text.string().empty()) return {0, 0};
    auto& engine = TextEngine::shared();
    auto lock = engine.lock();
    TextSetting setting;
    setting.width = std::max(0.0, maxSize.width);
    setting.numberOfLines = std::max(0, numberOfLines);
    setting.lineBreak = lineBreak;
    auto layout = engine.makeLayout(text, font, setting);
    Size size = TextEngine::layoutSize(layout.get(), setting.numberOfLines);
    // The laid-out size is capped to `maxSize`, so text wider or taller than allowed reports the
    // limit.
    size.width = std::min(size.width, setting.width);
    size.height = std::min(size.height, std::max(0.0, maxSize.height));
    return size;
}

double PangoTextMeasurer::lineHeight(const Font& font) const {
    auto& engine = TextEngine::shared();
    auto lock = engine.lock();
    // The line height is the height of one line of a short sample laid out with default settings.
    auto layout = engine.makeLayout(AttributedText("Ag"), font, TextSetting{});
    return TextEngine::layoutSize(layout.get(), 1).height;
}

std::optional<std::size_t> PangoTextMeasurer::characterIndex(const AttributedText& text, const Font& font,
                                                            double width, int numberOfLines, LineBreakMode lineBreak,
                                                            TextAlignment alignment, Point point) const {
    if (text.string().empty()) return std::nullopt;
    auto& engine = TextEngine::shared();
    auto lock = engine.lock();
    TextSetting setting;
    setting.width = std::max(0.0, width);
    setting.numberOfLines = std::max(0, numberOfLines);
    setting.lineBreak = lineBreak;
    setting.alignment = alignment;
    auto layout = engine.makeLayout(text, font, setting);
    // Points above the text, or below the lines the limit allows, miss before any hit test.
    if (point.y < 0 || point.y >= TextEngine::linesHeight(layout.get(), setting.numberOfLines)) return std::nullopt;
    int index = 0;
    int trailing = 0;
    // Point coordinates become Pango units by scaling with PANGO_SCALE and truncating.
    const bool inside = pango_layout_xy_to_index(layout.get(), static_cast<int>(point.x * PANGO_SCALE),
                                                 static_cast<int>(point.y * PANGO_SCALE), &index, &trailing);
    // Pango returns a byte index; a miss or an index past the string's end gives nothing.
    if (!inside || index < 0 || static_cast<std::size_t>(index) >= text.string().size()) return std::nullopt;
    return static_cast<std::size_t>(index);
}

void PangoTextMeasurer::installAsCurrent() { TextMeasurer::install(std::make_shared<PangoTextMeasurer>()); }

}  // namespace platform
