/*
 * Turns a parsed KML document into placemarks, styles by id and, on request, map overlays and
 * annotations, and loads its bytes from a web address or a local file. The constructor builds the
 * element tree into build_, orders and caps styles and placemarks, binds each placemark to a
 * style, logs what was cut and then builds the map objects. load fetches or reads off the main
 * queue, builds the document on the global queue and calls the completion on the main queue.
 */
#include "location/KMLDocument.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string_view>
#include <unordered_map>

#include "location/KMLOverlays.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Text.h"

namespace vemora {

namespace {

// Compares without regard to ASCII case, so "HTTPS" matches; a URL without a scheme matches
// nothing.
bool schemeIs(const platform::URL& url, std::string_view wanted) {
    const auto& scheme = url.scheme();
    return scheme && platform::asciiLowercased(*scheme) == wanted;
}

// File reads share the size cap of data requests.
std::size_t maximumDocumentBytes() { return platform::maximumBodyBytes(platform::URLRequestKind::data); }

}  // namespace

KMLDocument::KMLDocument(const platform::XMLElement& element, bool buildMapKitObjects) {
    classBits_ |= kClassBit;
    // buildTree fills build_'s collected styles and placemarks, which resolveStyles then consumes.
    buildTree(element, build_);
    resolveStyles();
    // The first kKmlMaxPlacemarks in document order stay, and the count of the rest is kept for
    // the log line.
    if (placemarks.size() > kKmlMaxPlacemarks) {
        placemarksLeftOut_ = placemarks.size() - kKmlMaxPlacemarks;
        placemarks.resize(kKmlMaxPlacemarks);
    }
    {
        // The binding looks the ids up by hash rather than through the ordered table, each id giving the style a
        // reference to it binds (a style map's normal style worked out once); the views are of the table's keys,
        // which stay put while it is left alone here.
        std::unordered_map<std::string_view, KMLStyle*> byId;
        byId.reserve(styles.size());
        for (const auto& [id, style] : styles) byId.emplace(id, boundStyle(style.get()));
        for (const auto& placemark : placemarks) {
            // A reference is looked up by its text exactly as stored in styleUrl, among the kept
            // styles only.
            const auto named = placemark->hasStyleReference ? byId.find(placemark->styleUrl) : byId.end();
            // Without a match, the lookup that finds nothing leaves only the placemark's own
            // inline style.
            placemark->style = named != byId.end()
                                   ? named->second
                                   : styleOf(*placemark, [](const std::string&) -> KMLStyle* { return nullptr; });
        }
    }
    if (stylesLeftOut_ > 0 || placemarksLeftOut_ > 0 || build_.cutCount) {
        std::string line = "KML document: left out";
        const auto add = [&](std::string part) {
            // The first part follows "left out", which ends in 't', and gets a blank; later ones
            // get ", ", as in "left out 3 styles past the first …, 2 placemarks past the first …".
            line += line.back() == 't' ? " " : ", ";
            line += part;
        };
        if (stylesLeftOut_ > 0) {
            add(std::to_string(stylesLeftOut_) + " styles past the first " + std::to_string(kKmlMaxStyles));
        }
        if (placemarksLeftOut_ > 0) {
            add(std::to_string(placemarksLeftOut_) + " placemarks past the first " + std::to_string(kKmlMaxPlacemarks));
        }
        if (build_.cutCount) add("the elements past the first " + std::to_string(kKmlMaxElements));
        platform::writeLine(line);
    }
    // Placemark styles are bound above, so each overlay and annotation can take its placemark's
    // style.
    if (buildMapKitObjects) {
        buildOverlays();
        buildAnnotations();
    }
}

namespace {

// The collected elements in pre-order: an element is collected once it is built, after those below it, so only
// nesting (a placemark inside a placemark) puts them out of order.
template <typename T>
std::vector<std::shared_ptr<T>> inPreOrder(std::vector<std::pair<std::size_t, KMLElement*>>& collected,
                                           const KMLBuild& build) {
    // Checks first, so the usual, already ordered input costs a single pass.
    if (!std::is_sorted(collected.begin(), collected.end(),
                        [](const auto& a, const auto& b) { return a.first < b.first; })) {
        std::sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<std::shared_ptr<T>> elements;
    elements.reserve(collected.size());
    for (const auto& [order, element] : collected) elements.push_back(build.share(static_cast<T*>(element)));
    // The collected list is consumed here, and its memory is given back once the elements are
    // shared.
    collected.clear();
    collected.shrink_to_fit();
    return elements;
}

}  // namespace

void KMLDocument::resolveStyles() {
    const std::vector<std::shared_ptr<KMLStyle>> all = inPreOrder<KMLStyle>(build_.styles, build_);
    placemarks = inPreOrder<KMLPlacemark>(build_.placemarks, build_);
    // Only the first kKmlMaxStyles styles in document order enter the table.
    const std::size_t kept = std::min(all.size(), kKmlMaxStyles);
    stylesLeftOut_ = all.size() - kept;
    // A repeated id keeps the later style, because assignment overwrites.
    for (std::size_t i = 0; i < kept; ++i) styles[all[i]->styleId] = all[i];
    // Every style map, kept or left out, has its pairs resolved against the kept table.
    for (const auto& style : all) {
        if (!style->isA<KMLStyleMap>()) continue;
        auto* map = static_cast<KMLStyleMap*>(style.get());
        for (const auto& [key, reference] : map->pairs) {
            const auto named = styles.find(reference);
            // A pair whose reference names no kept style stays unresolved.
            if (named != styles.end()) map->pairsRef[key] = named->second.get();
        }
    }
}

// Uses the ordered table and gives the same style as the binding done in the constructor.
KMLStyle* KMLDocument::findStyle(const KMLPlacemark& placemark) const {
    return styleOf(placemark, [&](const std::string& id) -> KMLStyle* {
        const auto named = styles.find(id);
        return named == styles.end() ? nullptr : named->second.get();
    });
}

template <typename Named>
KMLStyle* KMLDocument::styleOf(const KMLPlacemark& placemark, Named&& named) {
    KMLStyle* style = nullptr;
    // A named reference comes first, then a style inside the placemark; a style map is then
    // reduced to its normal style.
    if (placemark.hasStyleReference) style = named(placemark.styleUrl);
    if (!style) style = placemark.findElement<KMLStyle>();
    return boundStyle(style);
}

KMLStyle* KMLDocument::boundStyle(KMLStyle* style) {
    if (style && style->isA<KMLStyleMap>()) {
        // A style map with no normal style is returned as it is.
        if (KMLStyle* normal = static_cast<const KMLStyleMap&>(*style).normalStyle()) return normal;
    }
    return style;
}

std::shared_ptr<KMLDocument> KMLDocument::make(const platform::URL& url, std::optional<std::string_view> bytes,
                                               bool buildMapKitObjects) {
    // Unreadable bytes still give an empty document, with the address logged, so load's completion
    // runs.
    if (!bytes) {
        platform::writeLine(std::string(kKmlUnreadablePrefix) + url.absoluteString());
        return std::make_shared<KMLDocument>(platform::XMLElement(), buildMapKitObjects);
    }
    const auto xml = platform::XMLDocument::parse(*bytes);
    // Unparsable XML gives null, and load then calls no completion at all.
    if (!xml) {
        platform::writeLine(kKmlParseError);
        return nullptr;
    }
    return std::make_shared<KMLDocument>(xml->root().firstChild("Document"), buildMapKitObjects);
}

std::optional<platform::Data> KMLDocument::readFile(const platform::URL& url) {
    // Only file URLs whose host is missing, empty or "localhost" are read.
    if (!schemeIs(url, "file")) return std::nullopt;
    if (url.host() && !url.host()->empty() && *url.host() != "localhost") return std::nullopt;
    const std::string path = platform::percentDecoded(url.path());
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    // Only a regular file: a folder reads as nothing, and a device may never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::size_t cap = maximumDocumentBytes();
    platform::Data bytes;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<std::size_t>(in.gcount());
        // Past the cap the whole read fails instead of keeping a truncated document.
        if (bytes.size() + got > cap) return std::nullopt;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // The final short read sets eof and fail, which is a normal end; only bad() means a read
    // error.
    if (in.bad()) return std::nullopt;
    return bytes;
}

void KMLDocument::load(const platform::URL& url, bool buildMapKitObjects, Completion completion,
                       platform::URLSession& session) {
    auto& main = platform::DispatchQueue::main();
    auto& global = platform::DispatchQueue::global();
    auto finish = [url, buildMapKitObjects, completion = std::move(completion), &main](
                      std::optional<platform::Data> bytes) {
        std::optional<std::string_view> text;
        if (bytes) text = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        auto document = make(url, text, buildMapKitObjects);
        // A null document ends here without calling the completion.
        if (!document) return;
        main.async([completion, document] { completion(document); });
    };
    if (schemeIs(url, "http") || schemeIs(url, "https")) {
        platform::URLRequest request(url);
        request.kind = platform::URLRequestKind::data;
        auto task = session.dataTask(request, [finish, &global](std::optional<platform::Data> body,
                                                                std::optional<platform::HTTPURLResponse>,
                                                                std::optional<platform::Error> error) mutable {
            // A failed request drops any body, so it is treated as unreadable and gives an empty
            // document.
            if (error) body.reset();
            // Parsing moves off the session's callback onto the global queue.
            global.async([finish, body = std::move(body)]() mutable { finish(std::move(body)); });
        });
        task->resume();
        return;
    }
    // Any other scheme goes to readFile, which gives nothing for a non-file URL, so the result is
    // the empty, logged document.
    global.async([url, finish]() mutable { finish(readFile(url)); });
}

void KMLDocument::buildOverlays() {
    std::vector<std::shared_ptr<KMLOverlay>> lines;
    for (const auto& placemark : placemarks) {
        if (!placemark->hasOverlayShapes) continue;
        // One walk of the placemark: its polygons go out at once, its line strings after them.
        lines.clear();
        const auto style = build_.share(placemark->style);
        placemark->forEachDescendant([&](KMLElement* element) {
            if (element->isA<KMLPolygon>()) {
                auto overlay = makeInArena<KMLOverlayPolygon>(build_.arena, static_cast<const KMLPolygon&>(*element).coordinates);
                overlay->setStyle(style);
                overlays.push_back(std::move(overlay));
            } else if (element->isA<KMLLineString>()) {
                auto overlay = makeInArena<KMLOverlayPolyline>(build_.arena, static_cast<const KMLLineString&>(*element).coordinates);
                overlay->setStyle(style);
                lines.push_back(std::move(overlay));
            }
        });
        for (auto& line : lines) overlays.push_back(std::move(line));
    }
}

void KMLDocument::buildAnnotations() {
    // Room for one a placemark: nearly every placemark of a markers feed has its point.
    annotations.reserve(annotations.size() + placemarks.size());
    for (const auto& placemark : placemarks) {
        // Placemarks without a point get no annotation; the rest keep document order.
        if (!placemark->point) continue;
        KMLAnnotation* annotation = build_.arena->make<KMLAnnotation>(*placemark);
        annotation->style = placemark->style;
        annotations.push_back(build_.share(annotation));
    }
}

}  // namespace vemora
