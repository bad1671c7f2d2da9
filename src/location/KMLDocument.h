#pragma once
// A KML document: the root of its element tree, built from the "Document" element under the XML root, with every
// style by its id, every placemark in document order bound to its style, and (when asked) the overlays and
// annotations made of the placemarks' geometry.
//
// Loading reads the whole resource (a file, or an http or https address through a URL session with that
// session's time-outs) and builds the document on the global queue; the completion runs on the main queue. An
// unreadable address prints "Doesn't exist file at path - " with the address and delivers an empty document;
// bytes that are not well-formed XML print "Could not parse XML." and never complete.
//
// Bounds on what the network can make grow: the resource is read up to maximumBodyBytes(URLRequestKind::data)
// (a larger one is unreadable), the tree is bounded as KMLElement says, and a document keeps at most
// kKmlMaxPlacemarks placemarks and kKmlMaxStyles styles, the first in document order, saying in one printed line
// what it left out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "location/KMLElement.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/XML.h"
#include "platform/net/URLSession.h"

namespace vemora {

class KMLOverlay;
class KMLAnnotation;

inline constexpr std::size_t kKmlMaxPlacemarks = 10'000;
inline constexpr std::size_t kKmlMaxStyles = 256;

inline constexpr const char* kKmlUnreadablePrefix = "Doesn't exist file at path - ";
inline constexpr const char* kKmlParseError = "Could not parse XML.";

class KMLDocument : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 13;
    using Completion = std::function<void(std::shared_ptr<KMLDocument> document)>;

    // Starts loading `url` and returns at once; `completion` runs later on the main queue, once, or never when the
    // bytes are not well-formed XML. Network addresses go through `session` (the shared one unless a caller has
    // another); the time-outs are the session's.
    static void load(const platform::URL& url, bool buildMapKitObjects, Completion completion,
                     platform::URLSession& session = platform::URLSession::shared());
    // The construction from a read resource: `bytes` missing means the read failed (the printed line, an empty
    // document). Nothing when the bytes are not well-formed XML.
    static std::shared_ptr<KMLDocument> make(const platform::URL& url, std::optional<std::string_view> bytes,
                                             bool buildMapKitObjects);
    // The whole read of a file address, up to the cap; nothing when it cannot be read or is larger.
    static std::optional<platform::Data> readFile(const platform::URL& url);

    // Builds from `element` (the "Document" element; the empty element gives an empty document).
    KMLDocument(const platform::XMLElement& element, bool buildMapKitObjects);
    explicit KMLDocument(const platform::XMLElement& element) : KMLDocument(element, false) {}

    // In the order made: per placemark its polygons, then its line strings.
    std::vector<std::shared_ptr<KMLOverlay>> overlays;
    std::vector<std::shared_ptr<KMLAnnotation>> annotations;
    // Style maps are styles too.
    std::map<std::string, std::shared_ptr<KMLStyle>> styles;
    std::vector<std::shared_ptr<KMLPlacemark>> placemarks;

    bool isEmpty() const { return children.empty(); }

    // The placemark's style: the document style its reference names, else its first inline style; a style map
    // gives its "normal" style when it has one.
    // Nothing in the app calls this today (the build binds the styles itself); kept as the document's operation.
    KMLStyle* findStyle(const KMLPlacemark& placemark) const;
    void buildOverlays();
    void buildAnnotations();

private:
    // Fills `styles` and `placemarks` from what the build collected, and binds the pairs of every style map to the
    // styles they name.
    void resolveStyles();
    // findStyle with the document's styles looked up through `named` (an id to its entry, or nullptr).
    template <typename Named>
    static KMLStyle* styleOf(const KMLPlacemark& placemark, Named&& named);
    // What a placemark with `style` (or nothing) is bound to: a style map's "normal" style when it has one, else
    // the style.
    static KMLStyle* boundStyle(KMLStyle* style);

    KMLBuild build_;
    std::size_t stylesLeftOut_ = 0;
    std::size_t placemarksLeftOut_ = 0;
};

}  // namespace vemora
