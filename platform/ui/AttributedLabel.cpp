#include "platform/ui/AttributedLabel.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace platform {

namespace {

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
    if (s.size() - at < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (asciiLowercased(s[at + k]) != prefix[k]) return false;
    }
    return true;
}

bool isWordCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80 || c == '_' ||
           c == '/' || c == '.' || c == '@' || c == '-';
}

// Ends an address: white space, quotes, angle brackets, and the no-break space (U+00A0).
bool endsAddress(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '"' || c == '\'' || c == '<' || c == '>') {
        return true;
    }
    return static_cast<unsigned char>(c) == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0;
}

bool isTrailingPunctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']' || c == '}';
}

}  // namespace

std::vector<TextLink> detectWebAddresses(std::string_view s) {
    std::vector<TextLink> found;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t prefix = 0;
        if (i == 0 || !isWordCharacter(s[i - 1])) {
            if (startsWithNoCase(s, i, "https://")) {
                prefix = 8;
            } else if (startsWithNoCase(s, i, "http://")) {
                prefix = 7;
            } else if (startsWithNoCase(s, i, "www.")) {
                prefix = 4;
            }
        }
        if (prefix == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + prefix;
        while (end < s.size() && !endsAddress(s, end)) ++end;
        // Closing punctuation at the end belongs to the sentence, a closing bracket unless the address opened it.
        while (end > i + prefix && isTrailingPunctuation(s[end - 1])) {
            const char c = s[end - 1];
            const char open = c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : 0;
            if (open != 0) {
                const std::string_view body = s.substr(i, end - 1 - i);
                if (std::count(body.begin(), body.end(), open) > std::count(body.begin(), body.end(), c)) break;
            }
            --end;
        }
        // Something must follow the scheme or "www." and start with a letter or digit.
        const char first = end > i + prefix ? s[i + prefix] : '\0';
        const bool hasHost = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                             (first >= '0' && first <= '9') || static_cast<unsigned char>(first) >= 0x80;
        if (!hasHost) {
            i += prefix;
            continue;
        }
        std::string address(s.substr(i, end - i));
        if (prefix == 4) address = "http://" + address;
        found.push_back({i, end - i, std::move(address)});
        i = end;
    }
    return found;
}

AttributedLabel::AttributedLabel() : AttributedLabel(Rect{}) {}

AttributedLabel::AttributedLabel(Rect frame) : Label(frame) {
    setUserInteractionEnabled(true);
}

void AttributedLabel::setDetectsLinks(bool detects) {
    if (detects == detectsLinks_) return;
    detectsLinks_ = detects;
    setNeedsDisplay();
}

void AttributedLabel::setLinkAttributes(TextAttributes attributes) {
    linkAttributes_ = std::move(attributes);
    contentChanged();
}

void AttributedLabel::setActiveLinkAttributes(TextAttributes attributes) {
    activeLinkAttributes_ = std::move(attributes);
    if (activeLink_) contentChanged();
}

std::vector<TextLink> AttributedLabel::links() const {
    std::vector<TextLink> links;
    if (const auto& text = attributedText()) {
        for (const auto& run : text->runs()) {
            if (!run.attributes.link) continue;
            // Runs split where other attributes change; one address over touching runs is one link.
            if (!links.empty() && links.back().address == *run.attributes.link &&
                links.back().location + links.back().length == run.location) {
                links.back().length += run.length;
            } else {
                links.push_back({run.location, run.length, *run.attributes.link});
            }
        }
    }
    if (detectsLinks_) {
        const std::vector<TextLink> carried = links;
        for (auto& detected : detectWebAddresses(text())) {
            const bool overlaps = std::any_of(carried.begin(), carried.end(), [&](const TextLink& c) {
                return detected.location < c.location + c.length && c.location < detected.location + detected.length;
            });
            if (!overlaps) links.push_back(std::move(detected));
        }
        std::sort(links.begin(), links.end(), [](const TextLink& a, const TextLink& b) { return a.location < b.location; });
    }
    return links;
}

AttributedText AttributedLabel::displayedText() const {
    AttributedText shown = Label::displayedText();
    const auto all = links();
    if (all.empty()) return shown;
    TextAttributes look;
    look.foregroundColor = tintColor();
    look.underlineStyle = UnderlineStyle::Single;
    look.merge(linkAttributes_);
    for (const auto& link : all) {
        TextAttributes attributes = look;
        attributes.link = link.address;
        shown.addAttributes(attributes, link.location, link.length);
    }
    if (activeLink_) shown.addAttributes(activeLinkAttributes_, activeLink_->location, activeLink_->length);
    return shown;
}

std::optional<TextLink> AttributedLabel::linkAtPoint(Point point) const {
    const auto all = links();
    if (all.empty()) return std::nullopt;
    const Rect b = bounds();
    const AttributedText text = displayedText();
    const TextMeasurer& measurer = TextMeasurer::current();
    // The text is drawn centred vertically in the label.
    const double textHeight = measurer.measure(text, font(), {b.width(), b.height()}, numberOfLines(), lineBreakMode()).height;
    const double top = std::max(0.0, (b.height() - textHeight) / 2);
    const auto index = measurer.characterIndex(text, font(), b.width(), numberOfLines(), lineBreakMode(),
                                               textAlignment(), {point.x - b.minX(), point.y - b.minY() - top});
    if (!index) return std::nullopt;
    for (const auto& link : all) {
        if (*index >= link.location && *index < link.location + link.length) return link;
    }
    return std::nullopt;
}

void AttributedLabel::setActiveLink(std::optional<TextLink> link) {
    if (link == activeLink_) return;
    activeLink_ = std::move(link);
    setNeedsDisplay();
}

bool AttributedLabel::pointInside(Point point) const {
    return Label::pointInside(point) && linkAtPoint(point).has_value();
}

void AttributedLabel::touchesBegan(const Touch& touch) {
    pressedLink_ = linkAtPoint(touch.location(this));
    if (!pressedLink_) {
        Label::touchesBegan(touch);
        return;
    }
    setActiveLink(pressedLink_);
}

void AttributedLabel::touchesMoved(const Touch& touch) {
    if (!pressedLink_) {
        Label::touchesMoved(touch);
        return;
    }
    setActiveLink(linkAtPoint(touch.location(this)) == pressedLink_ ? pressedLink_ : std::nullopt);
}

void AttributedLabel::touchesEnded(const Touch& touch) {
    if (!pressedLink_) {
        Label::touchesEnded(touch);
        return;
    }
    const TextLink pressed = *pressedLink_;
    pressedLink_.reset();
    setActiveLink(std::nullopt);
    if (linkAtPoint(touch.location(this)) != pressed) return;
    if (auto d = delegate()) d->attributedLabelDidSelectLink(*this, pressed.address);
}

void AttributedLabel::touchesCancelled(const Touch& touch) {
    if (!pressedLink_) {
        Label::touchesCancelled(touch);
        return;
    }
    pressedLink_.reset();
    setActiveLink(std::nullopt);
}

}  // namespace platform
