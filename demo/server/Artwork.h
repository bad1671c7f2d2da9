#pragma once
// The demo's images, drawn on request: a coloured card with its label on it (default images carry none). The path decides the kind
// (channel logos and backgrounds in the channel's colour, sponsor logos, artwork, default images), its size and
// shape; the file ending decides the encoding (".jpg" and ".jpeg" JPEG, anything else PNG).

#include <optional>
#include <string>

namespace demo {

struct ImageRequest {
    // The path below /images, e.g. "/images/channels/vemora-primary.png".
    std::string path;
    // "w" or "h" of the query, when given: the other side follows the kind's shape.
    std::optional<int> width;
    std::optional<int> height;
    // The colour to draw in, "#RRGGBB"; empty for one made from the name.
    std::string colour;
    // The text to show, any Unicode text; empty for one made from the file name.
    std::string label;
};

struct Image {
    std::string bytes;
    std::string contentType;
    int width = 0;
    int height = 0;
};

// The largest side drawn; larger requests are drawn at this size.
inline constexpr int kMaxImageSide = 2048;

// The size an image is drawn at for `request`.
std::pair<int, int> imageSize(const ImageRequest& request);
// The image; nothing when it cannot be encoded.
std::optional<Image> drawImage(const ImageRequest& request);

}  // namespace demo
