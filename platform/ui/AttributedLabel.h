#pragma once
// A label whose text carries links: stretches with a link attribute (TextAttributes::link) and, when link
// detection is on, the web addresses written in the text ("https://...", "http://...", "www..."). Links are
// drawn with the link attributes, the one held down with the active-link attributes on top; text is never
// read as markup. A touch that goes down on a link and comes up on the same link tells the delegate the
// link's address; touches elsewhere on the label pass through to the views below it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Label.h"

namespace platform {

class AttributedLabel;

class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    virtual void attributedLabelDidSelectLink(AttributedLabel& label, const std::string& address) = 0;
};

// A link in a text: a byte range and the address it opens.
struct TextLink {
    std::size_t location = 0;
    std::size_t length = 0;
    std::string address;
    bool operator==(const TextLink&) const = default;
};

// The web addresses written in a text, in order: "http://" and "https://" addresses (any case) and addresses
// starting "www.", each starting a word and running to the next white space, quote or angle bracket, less
// closing punctuation at the end. A "www." address opens as "http://" followed by it.
std::vector<TextLink> detectWebAddresses(std::string_view text);

class AttributedLabel : public Label {
public:
    AttributedLabel();
    explicit AttributedLabel(Rect frame);

    // Whether web addresses written in the text become links.
    void setDetectsLinks(bool detects);
    // Drawn over links, over the default of the tint colour, underlined.
    void setLinkAttributes(TextAttributes attributes);
    // Drawn over the link held down, on top of the link attributes; by default nothing more.
    const TextAttributes& activeLinkAttributes() const { return activeLinkAttributes_; }
    void setActiveLinkAttributes(TextAttributes attributes);

    // Held weakly.
    void setDelegate(const std::shared_ptr<AttributedLabelDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<AttributedLabelDelegate> delegate() const { return delegate_.lock(); }

    // The links of the text in order: those the text carries, then those detected where no carried link is.
    std::vector<TextLink> links() const;
    // The link under a point in the label's coordinates, as the label draws its text.
    std::optional<TextLink> linkAtPoint(Point point) const;
    // The link held down, while it is.
    const std::optional<TextLink>& activeLink() const { return activeLink_; }

    AttributedText displayedText() const override;

    bool pointInside(Point point) const override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    void setActiveLink(std::optional<TextLink> link);

    bool detectsLinks_ = false;
    TextAttributes linkAttributes_;
    TextAttributes activeLinkAttributes_;
    std::weak_ptr<AttributedLabelDelegate> delegate_;
    std::optional<TextLink> activeLink_;
    std::optional<TextLink> pressedLink_;
};

}  // namespace platform
