#pragma once
// The text engine behind measuring and drawing text (Pango on Cairo). Used inside platform/render only.
//
// Sizes are in points: a font of 17 points is 17 units high in user space, whatever the drawing scale, and
// glyph positions are not snapped to pixels, so a text measures the same as it is drawn at any scale.
// The system font is the desktop's sans-serif face (DejaVu Sans where it is installed).
//
// Pango objects are not thread-safe: every use holds the engine's lock (TextEngine::Lock).

#include <pango/pangocairo.h>

#include <memory>
#include <mutex>

#include "platform/ui/Font.h"

namespace platform {

// What decides how a text is set in lines.
struct TextSetting {
    // Lines are no wider than this; nothing: no wrapping.
    double width = -1;
    // At most this many lines (0: any number).
    int numberOfLines = 0;
    LineBreakMode lineBreak = LineBreakMode::WordWrapping;
    TextAlignment alignment = TextAlignment::Natural;
};

// A PangoLayout owned by a unique_ptr.
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

class TextEngine {
public:
    // The process's engine.
    static TextEngine& shared();

    using Lock = std::unique_lock<std::recursive_mutex>;
    Lock lock() { return Lock(mutex_); }

    // A layout of the text set as `setting` says, in points, for measuring. Call with the lock held.
    LayoutPtr makeLayout(const AttributedText& text, const Font& font, const TextSetting& setting);
    // The same for drawing on `cr` (its transformation applies). Call with the lock held.
    LayoutPtr makeLayout(cairo_t* cr, const AttributedText& text, const Font& font, const TextSetting& setting);
    // The size of the lines the layout shows (with numberOfLines applied), in points.
    static Size layoutSize(PangoLayout* layout, int numberOfLines);
    // The height of the layout's first `numberOfLines` lines (all for 0), in points.
    static double linesHeight(PangoLayout* layout, int numberOfLines);

    // Draws the first `numberOfLines` lines (all for 0) of a layout made for `cr`, its top left at (x, y).
    static void show(cairo_t* cr, PangoLayout* layout, int numberOfLines, double x, double y);

private:
    TextEngine();

    std::recursive_mutex mutex_;
    LayoutPtr build(PangoContext* context, const AttributedText& text, const Font& font,
                    const TextSetting& setting);

    PangoFontMap* fontMap_ = nullptr;
    PangoContext* measureContext_ = nullptr;
    PangoContext* drawContext_ = nullptr;
};

}  // namespace platform
