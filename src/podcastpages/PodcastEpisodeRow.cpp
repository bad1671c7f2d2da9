/*
 * Builds the parts both episode rows share. The title and description labels are made here, and
 * the HTML description is read and given one font. layOut stacks the two labels inside a cell's
 * content and leaves room on the right, and height adds up the same insets. layOut and height must
 * be given the same trailingRoom, or the measured height will not match the laid-out text width.
 */
#include "podcastpages/PodcastEpisodeRow.h"

#include "platform/ui/HTML.h"
#include "platform/ui/LayoutConstraint.h"

namespace vemora::episode_row {

using namespace platform;

std::shared_ptr<Label> makeTitleLabel() {
    return platform::makeLabel(list_layout::listLabel(Font::system(15, FontWeight::Semibold), list_layout::kTextHex, 0));
}

namespace {

// This one font is used both for the label's plain text and for the read HTML, so the two look
// alike.
platform::Font descriptionFont() { return Font::system(12, FontWeight::Light); }

}  // namespace

std::shared_ptr<AttributedLabel> makeDescriptionLabel() {
    auto label = std::make_shared<AttributedLabel>();
    label->setNumberOfLines(0);
    label->setFont(descriptionFont());
    label->setDetectsLinks(true);
    TextAttributes link;
    // Links are blue and underlined; the green below is their colour only while held down.
    link.foregroundColor = Color{0, 0, 1, 1};
    link.underlineStyle = UnderlineStyle::Single;
    label->setLinkAttributes(link);
    TextAttributes active;
    active.foregroundColor = Color{0, 1, 0, 1};
    label->setActiveLinkAttributes(active);
    return label;
}

std::variant<AttributedText, Error> descriptionText(std::string_view html) {
    auto read = attributedTextFromHTML(html);
    if (auto* text = std::get_if<AttributedText>(&read)) {
        // One font over the whole text: the sizes and weights the markup asked for give way to the row's.
        TextAttributes font;
        font.font = descriptionFont();
        // Applied over the whole length, from 0 to length(). An empty description adds the font
        // over zero characters.
        text->addAttributes(font, 0, text->length());
    }
    // On an error, the reader's error is returned unchanged.
    return read;
}

void layOut(TableViewCell& cell, const std::shared_ptr<Label>& title, const std::shared_ptr<Label>& description,
            double trailingRoom) {
    auto content = cell.contentView();
    content->setBackgroundColor(Color::white());
    content->addSubview(title);
    content->addSubview(description);
    LayoutConstraint::activate({
        title->topAnchor().constraintEqualTo(content->topAnchor(), kVerticalInset),
        title->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kSideInset),
        title->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -(kSideInset + trailingRoom)),
        description->topAnchor().constraintEqualTo(title->bottomAnchor(), kDescriptionSpacing),
        description->leadingAnchor().constraintEqualTo(title->leadingAnchor()),
        description->trailingAnchor().constraintEqualTo(title->trailingAnchor()),
    });
}

double height(double width, const Label& title, const Label& description, double trailingRoom) {
    // Example: a 375-point width with a 52-point trailingRoom gives 375 − 2·kSideInset − 52 for
    // the text.
    const double textWidth = width - 2 * kSideInset - trailingRoom;
    double total = kVerticalInset + title.sizeThatFits({textWidth, 0}).height;
    // An empty description adds neither its height nor the 4-point spacing.
    if (!description.displayedText().string().empty()) {
        total += kDescriptionSpacing + description.sizeThatFits({textWidth, 0}).height;
    }
    // Both insets of 12 points are added, so an empty title and description give 24 points.
    return total + kVerticalInset;
}

}  // namespace vemora::episode_row
