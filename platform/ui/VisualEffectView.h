#pragma once
// A view that dims what lies under it: a layer of its style's tint over the views behind. Its alpha fades the
// effect in and out like any view's. The desktop draws the tint without blurring the pixels behind it.

#include "platform/ui/View.h"

namespace platform {

enum class BlurEffectStyle { Dark, Light };

class VisualEffectView : public View {
public:
    explicit VisualEffectView(BlurEffectStyle style, Rect frame = {});

    // The tint drawn for a style.
    static Color tint(BlurEffectStyle style);
};

}  // namespace platform
