/*
 * Builds Pango layouts for measuring and drawing text and draws them on Cairo. A Font becomes a
 * Pango font description, and an AttributedText's runs become attribute ranges. The layout's
 * width, wrapping, ellipsizing and alignment follow a TextSetting. One font map feeds two contexts
 * with the same unhinted options. The measuring context is never bound to a surface, while the
 * drawing context is updated from each cairo_t before a layout is built on it. layoutSize and show
 * both honour the same line limit, so the size measured is the part that is drawn.
 */
#include "platform/render/TextEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace platform {

namespace {

// Names map one step apart at the heavy end: Heavy becomes ULTRABOLD and Black becomes HEAVY.
PangoWeight pangoWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::UltraLight: return PANGO_WEIGHT_ULTRALIGHT;
        case FontWeight::Thin: return PANGO_WEIGHT_THIN;
        case FontWeight::Light: return PANGO_WEIGHT_LIGHT;
        case FontWeight::Regular: return PANGO_WEIGHT_NORMAL;
        case FontWeight::Medium: return PANGO_WEIGHT_MEDIUM;
        case FontWeight::Semibold: return PANGO_WEIGHT_SEMIBOLD;
        case FontWeight::Bold: return PANGO_WEIGHT_BOLD;
        case FontWeight::Heavy: return PANGO_WEIGHT_ULTRABOLD;
        case FontWeight::Black: return PANGO_WEIGHT_HEAVY;
    }
    // Reached only for a value outside the enumerators.
    return PANGO_WEIGHT_NORMAL;
}

struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

// An empty family falls back to "Sans". The size is clamped to 0 to 10000 and set as an absolute
// size, so 17 points gives 17 × 1024 = 17408 Pango units, whatever the device scale.
FontDescriptionPtr fontDescription(const Font& font) {
    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), font.family.empty() ? "Sans" : font.family.c_str());
    pango_font_description_set_weight(description.get(), pangoWeight(font.weight));
    // Points are user-space units (see the header).
    const double size = std::clamp(font.pointSize, 0.0, 10000.0);
    pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
    return description;
}

// Maps 0 to 1 onto 0 to 65535 with rounding, so 0.5 gives 32767.5, which rounds to 32768. Values
// outside the range are clamped first.
guint16 colorComponent(double c) { return static_cast<guint16>(std::lround(std::clamp(c, 0.0, 1.0) * 65535)); }

// Adds the attributes of one run of the text to `list`.
void addRunAttributes(PangoAttrList* list, const TextRun& run, const Font& baseFont) {
    // The run's location and length become the attribute's start and end index as they stand, so
    // location 3 with length 4 covers indices 3 to 7.
    const auto start = static_cast<guint>(run.location);
    const auto end = static_cast<guint>(run.location + run.length);
    auto insert = [&](PangoAttribute* attribute) {
        attribute->start_index = start;
        attribute->end_index = end;
        pango_attr_list_insert(list, attribute);
    };
    const Font& font = run.attributes.font ? *run.attributes.font : baseFont;
    // A font description is added only for runs with their own font. Tabular digits are asked for
    // in each run whose font, its own or the base one, wants them; text outside every run does not
    // get them from here.
    if (run.attributes.font) insert(pango_attr_font_desc_new(fontDescription(font).get()));
    if (font.monospacedDigits) insert(pango_attr_font_features_new("tnum 1"));
    if (const auto& color = run.attributes.foregroundColor) {
        insert(pango_attr_foreground_new(colorComponent(color->red), colorComponent(color->green),
                                         colorComponent(color->blue)));
        // Alpha is set only below full opacity, and never below 1 of 65535, so an alpha of
        // 0.000001 gives 1 rather than 0.
        if (color->alpha < 1) insert(pango_attr_foreground_alpha_new(std::max<guint16>(1, colorComponent(color->alpha))));
    }
    if (const auto& style = run.attributes.underlineStyle) {
        PangoUnderline underline = PANGO_UNDERLINE_NONE;
        switch (*style) {
            case UnderlineStyle::None: underline = PANGO_UNDERLINE_NONE; break;
            case UnderlineStyle::Single: underline = PANGO_UNDERLINE_SINGLE; break;
            case UnderlineStyle::Double: underline = PANGO_UNDERLINE_DOUBLE; break;
            // A thick underline is drawn as a single one.
            case UnderlineStyle::Thick: underline = PANGO_UNDERLINE_SINGLE; break;
        }
        insert(pango_attr_underline_new(underline));
        // An underline colour is applied only together with an underline style.
        if (const auto& color = run.attributes.underlineColor) {
            insert(pango_attr_underline_color_new(colorComponent(color->red), colorComponent(color->green),
                                                  colorComponent(color->blue)));
        }
    }
}

// Metrics are not hinted and outlines are not snapped, which together with the unrounded glyph
// positions keeps a text's measured size independent of the drawing scale.
cairo_font_options_t* unhintedOptions() {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    return options;
}

}  // namespace

// Created on first use and never deleted, so it stays usable until the process ends.
TextEngine& TextEngine::shared() {
    static TextEngine* engine = new TextEngine;
    return *engine;
}

TextEngine::TextEngine() {
    fontMap_ = pango_cairo_font_map_new();
    cairo_font_options_t* options = unhintedOptions();
    for (PangoContext** context : {&measureContext_, &drawContext_}) {
        *context = pango_font_map_create_context(fontMap_);
        pango_cairo_context_set_font_options(*context, options);
        // Without this Pango would round glyph positions to whole units of the (scaled) device.
        pango_context_set_round_glyph_positions(*context, FALSE);
    }
    cairo_font_options_destroy(options);
}

LayoutPtr TextEngine::makeLayout(const AttributedText& text, const Font& font, const TextSetting& setting) {
    return build(measureContext_, text, font, setting);
}

LayoutPtr TextEngine::makeLayout(cairo_t* cr, const AttributedText& text, const Font& font,
                                 const TextSetting& setting) {
    // Brings the drawing context in line with cr's target and transformation before the layout is
    // built, so the layout is shaped for that surface.
    pango_cairo_update_context(cr, drawContext_);
    return build(drawContext_, text, font, setting);
}

LayoutPtr TextEngine::build(PangoContext* context, const AttributedText& text, const Font& font,
                            const TextSetting& setting) {
    LayoutPtr layout(pango_layout_new(context));
    PangoLayout* l = layout.get();
    // The temporary description is freed when this statement ends; the layout keeps its own.
    pango_layout_set_font_description(l, fontDescription(font).get());
    // Plain text: nothing in it is read as markup.
    pango_layout_set_text(l, text.string().data(), static_cast<int>(text.string().size()));

    // The list always carries the no-hyphen attribute, plus each run's attributes; the layout
    // takes its own reference, so this one is released at once.
    PangoAttrList* attributes = pango_attr_list_new();
    // A word broken where a line ends is broken as it stands: no hyphen is put in that the text does not hold.
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    for (const auto& run : text.runs()) addRunAttributes(attributes, run, font);
    pango_layout_set_attributes(l, attributes);
    pango_attr_list_unref(attributes);

    // A negative width or one at kUnlimitedTextExtent or beyond leaves the layout unwrapped, and
    // then no truncating mode applies either.
    if (setting.width >= 0 && setting.width < kUnlimitedTextExtent) {
        // Rounded up so the text never wraps inside the width asked for; 100.3 points gives
        // 102707.2, set as 102708.
        pango_layout_set_width(l, static_cast<int>(std::ceil(setting.width * PANGO_SCALE)));
        // Word wrapping still breaks inside a word too long for a line.
        pango_layout_set_wrap(l, setting.lineBreak == LineBreakMode::CharWrapping ? PANGO_WRAP_CHAR
                                                                                 : PANGO_WRAP_WORD_CHAR);
        PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
        switch (setting.lineBreak) {
            case LineBreakMode::TruncatingHead: ellipsize = PANGO_ELLIPSIZE_START; break;
            case LineBreakMode::TruncatingMiddle: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
            case LineBreakMode::TruncatingTail: ellipsize = PANGO_ELLIPSIZE_END; break;
            default: break;
        }
        if (ellipsize != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(l, ellipsize);
            // A negative height is the most lines a paragraph may take before it is cut with an ellipsis.
            pango_layout_set_height(l, setting.numberOfLines > 0 ? -setting.numberOfLines : INT_MAX);
        }
    }
    switch (setting.alignment) {
        case TextAlignment::Natural:
        // Natural is treated as left.
        case TextAlignment::Left: pango_layout_set_alignment(l, PANGO_ALIGN_LEFT); break;
        case TextAlignment::Center: pango_layout_set_alignment(l, PANGO_ALIGN_CENTER); break;
        case TextAlignment::Right: pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT); break;
        case TextAlignment::Justified:
            // Justified lines keep left alignment, so a paragraph's last line stays flush left.
            pango_layout_set_alignment(l, PANGO_ALIGN_LEFT);
            pango_layout_set_justify(l, TRUE);
            break;
    }
    return layout;
}

Size TextEngine::layoutSize(PangoLayout* layout, int numberOfLines) {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int lines = 0;
    int width = 0;
    int bottom = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        width = std::max(width, logical.width);
        bottom = logical.y + logical.height;
        ++lines;
    } while ((numberOfLines <= 0 || lines < numberOfLines) && pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return {static_cast<double>(width) / PANGO_SCALE, static_cast<double>(bottom) / PANGO_SCALE};
}

double TextEngine::linesHeight(PangoLayout* layout, int numberOfLines) {
    return layoutSize(layout, numberOfLines).height;
}

void TextEngine::show(cairo_t* cr, PangoLayout* layout, int numberOfLines, double x, double y) {
    // Lines beyond the limit are hidden by a clip only when the layout holds more of them than the
    // limit.
    const bool cut = numberOfLines > 0 && pango_layout_get_line_count(layout) > numberOfLines;
    if (cut) {
        cairo_save(cr);
        // The clip is kUnlimitedTextExtent wide, centred on x, so it cuts nothing sideways and
        // only stops at the height of the allowed lines; save and restore keep it from outliving
        // this call.
        cairo_rectangle(cr, x - kUnlimitedTextExtent / 2, y, kUnlimitedTextExtent, linesHeight(layout, numberOfLines));
        cairo_clip(cr);
    }
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    if (cut) cairo_restore(cr);
}

}  // namespace platform
