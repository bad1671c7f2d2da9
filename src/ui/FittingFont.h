#pragma once
// A font at which a name shows whole in the room a screen gives it: the design's size where the name fits, a
// smaller one where it does not, so that a long name is never cut to its first letters.

#include <string>

#include "platform/ui/Font.h"

namespace vemora {

// Whether `text` in `font` shows whole in at most `lines` lines of `width` points, wrapped at its spaces: every
// word fits a line.
bool showsWhole(const std::string& text, const platform::Font& font, double width, int lines);

// `font`, or the largest of its sizes down to `minimumSize` (in half points) at which `text` shows whole in
// `lines` lines of `width` points; the smallest when none does.
platform::Font fittingFont(const std::string& text, const platform::Font& font, double minimumSize, double width,
                           int lines);

}  // namespace vemora
