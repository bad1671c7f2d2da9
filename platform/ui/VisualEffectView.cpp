/*
 * Gives the view its style's tint as its background colour, from a fixed translucent colour per
 * style.
 */
#include "platform/ui/VisualEffectView.h"

namespace platform {

VisualEffectView::VisualEffectView(BlurEffectStyle style, Rect frame) : View(frame) {
    setBackgroundColor(tint(style));
}

Color VisualEffectView::tint(BlurEffectStyle style) {
    switch (style) {
        case BlurEffectStyle::Dark:
            return Color::fromRGBA(0.08, 0.08, 0.1, 0.55);
        case BlurEffectStyle::Light:
            return Color::fromRGBA(0.97, 0.97, 0.97, 0.6);
    }
    // Reached only for a value outside the named styles; gives clear.
    return Color::clear();
}

}  // namespace platform
