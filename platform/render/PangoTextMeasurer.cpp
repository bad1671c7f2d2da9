#include "platform/render/PangoTextMeasurer.h"

#include <algorithm>
#include <memory>

#include "platform/render/TextEngine.h"

namespace platform {

Size PangoTextMeasurer::measure(const AttributedText& text, const Font& font, Size maxSize, int numberOfLines,
                                LineBreakMode lineBreak) const {
    if (text.string().empty()) return {0, 0};
    auto& engine = TextEngine::shared();
    auto lock = engine.lock();
    TextSetting setting;
    setting.width = std::max(0.0, maxSize.width);
    setting.numberOfLines = std::max(0, numberOfLines);
    setting.lineBreak = lineBreak;
    auto layout = engine.makeLayout(text, font, setting);
    Size size = TextEngine::layoutSize(layout.get(), setting.numberOfLines);
    size.width = std::min(size.width, setting.width);
    size.height = std::min(size.height, std::max(0.0, maxSize.height));
    return size;
}

double PangoTextMeasurer::lineHeight(const Font& font) const {
    auto& engine = TextEngine::shared();
    auto lock = engine.lock();
    auto layout = engine.makeLayout(AttributedText("Ag"), font, TextSetting{});
    return TextEngine::layoutSize(layout.get(), 1).height;
}

void PangoTextMeasurer::installAsCurrent() { TextMeasurer::install(std::make_shared<PangoTextMeasurer>()); }

}  // namespace platform
