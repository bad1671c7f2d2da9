#include "location/KMLElement.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <utility>

#include "location/KMLTexts.h"

namespace vemora {

namespace {

// Views rather than C strings, so a comparison knows both lengths without counting them.
constexpr std::array<std::pair<KMLTag, std::string_view>, 13> kTagNames = {{
    {KMLTag::Style, "Style"},
    {KMLTag::StyleMap, "StyleMap"},
    {KMLTag::PolyStyle, "PolyStyle"},
    {KMLTag::LineStyle, "LineStyle"},
    {KMLTag::IconStyle, "IconStyle"},
    {KMLTag::BalloonStyle, "BalloonStyle"},
    {KMLTag::MultiGeometry, "MultiGeometry"},
    {KMLTag::Polygon, "Polygon"},
    {KMLTag::LineString, "LineString"},
    {KMLTag::Point, "Point"},
    {KMLTag::Folder, "Folder"},
    {KMLTag::Placemark, "Placemark"},
    {KMLTag::Icon, "Icon"},
}};

template <typename T>
KMLElement* make(const platform::XMLElement& element, KMLBuild& build) {
    return build.arena->make<T>(element, build);
}

KMLElementFactory factoryFor(KMLTag tag) {
    switch (tag) {
        case KMLTag::Style: return &make<KMLStyle>;
        case KMLTag::StyleMap: return &make<KMLStyleMap>;
        case KMLTag::PolyStyle: return &make<KMLPolyStyle>;
        case KMLTag::LineStyle: return &make<KMLLineStyle>;
        case KMLTag::IconStyle: return &make<KMLIconStyle>;
        case KMLTag::BalloonStyle: return &make<KMLBalloonStyle>;
        case KMLTag::MultiGeometry: return &make<KMLMultiGeometry>;
        case KMLTag::Polygon: return &make<KMLPolygon>;
        case KMLTag::LineString: return &make<KMLLineString>;
        case KMLTag::Point: return &make<KMLPoint>;
        case KMLTag::Folder: return &make<KMLElement>;
        case KMLTag::Placemark: return &make<KMLPlacemark>;
        case KMLTag::Icon: return &make<KMLIcon>;
    }
    return &make<KMLElement>;
}

// The text without its first character (one UTF-8 character); nothing when it is empty.
std::optional<std::string_view> withoutFirstCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t next = 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    return text.substr(next);
}

// Sets `field` to the element's text, copied to the build's arena without a copy in between.
void assignText(std::string_view& field, const platform::XMLElement& element, KMLBuild& build) {
    element.readText([&](std::string_view text) { field = build.arena->copyText(text); });
}

// Calls `read` with every direct child named `name`, in document order (the last one wins where `read` stores).
template <typename Read>
void forEachNamed(const platform::XMLElement& element, std::string_view name, Read&& read) {
    element.forEachChild([&](const platform::XMLElement& child) {
        if (child.hasName(name)) read(child);
    });
}

// The place of `text` in kTagNames, or -1 (a plain number, which the build's loop takes in a register). The length
// picks the few names to compare, each in a plain loop, as the names are short.
int tagIndex(std::string_view text) {
    static constexpr auto byLength = [] {
        // For each length, the places of the names of that length, -1 ending the list (no length has more than 4).
        std::array<std::array<int, 5>, 16> table{};
        for (auto& entry : table) entry.fill(-1);
        for (std::size_t i = 0; i < kTagNames.size(); ++i) {
            auto& entry = table[kTagNames[i].second.size()];
            std::size_t free = 0;
            while (entry[free] >= 0) ++free;
            entry[free] = static_cast<int>(i);
        }
        return table;
    }();
    if (text.size() >= byLength.size()) return -1;
    for (const int index : byLength[text.size()]) {
        if (index < 0) return -1;
        const std::string_view name = kTagNames[static_cast<std::size_t>(index)].second;
        std::size_t i = 0;
        while (i < name.size() && name[i] == text[i]) ++i;
        if (i == name.size()) return index;
    }
    return -1;
}

}  // namespace

KMLArena::~KMLArena() {
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) made->end(made->object);
}

void* KMLArena::allocateInNewBlock(std::size_t bytes, std::size_t alignment) {
    const auto align = [&](std::byte* at) {
        return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(at) & (alignment - 1));
    };
    if (bytes + alignment > kBlockBytes) {
        // A large object gets a block of its own; the current block stays in use.
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes + alignment));
        std::byte* start = blocks_.back().get();
        return start + align(start);
    }
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockBytes));
    next_ = blocks_.back().get();
    left_ = kBlockBytes;
    return allocate(bytes, alignment);
}

std::string_view KMLArena::copyText(std::string_view text) {
    if (text.empty()) return {};
    auto* copy = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

const char* rawValue(KMLTag tag) {
    for (const auto& [t, text] : kTagNames) {
        if (t == tag) return text.data();
    }
    return "";
}

std::optional<KMLTag> kmlTag(std::string_view text) {
    const int index = tagIndex(text);
    if (index < 0) return std::nullopt;
    return kTagNames[static_cast<std::size_t>(index)].first;
}

const KMLElementClasses& KMLConfig::elementClasses() {
    static const KMLElementClasses table = [] {
        KMLElementClasses made;
        for (const auto& [tag, name] : kTagNames) made.emplace(std::string(name), factoryFor(tag));
        return made;
    }();
    return table;
}

KMLElement::KMLElement(const platform::XMLElement& element, KMLBuild& build) { buildTree(element, build); }

void KMLElement::buildTree(const platform::XMLElement& element, KMLBuild& build, FieldReader readField,
                           void* context) {
    // The children are gathered after those of the elements being built around this one, then copied to the
    // arena in one list of their exact number.
    const std::size_t firstPending = build.pendingChildren.size();
    static const std::bitset<256> firstLetters = [] {
        std::bitset<256> letters;
        for (const auto& [tag, name] : kTagNames) letters.set(static_cast<unsigned char>(name[0]));
        return letters;
    }();
    element.forEachChild([&](const platform::XMLElement& child) {
        const std::string_view childName = child.nameView();
        if (childName == "name") {
            assignText(name, child, build);
            return;
        }
        // Most children are the fields of their parent ("name", "coordinates"...), whose first letters no class
        // name has: those skip the look-up.
        const bool mayBeClass = !childName.empty() && firstLetters[static_cast<unsigned char>(childName[0])];
        // The tag by its name, as the class table has it (a look-up without hashing the name).
        const int tag = mayBeClass ? tagIndex(childName) : -1;
        if (tag < 0) {
            if (readField) readField(context, child, childName);
            return;
        }
        if (build.depth + 1 > kKmlMaxDepth) {
            build.cutDepth = true;
            return;
        }
        if (build.elementsLeft == 0) {
            build.cutCount = true;
            return;
        }
        --build.elementsLeft;
        ++build.depth;
        const std::size_t order = build.begun++;
        KMLElement* made = factoryFor(kTagNames[static_cast<std::size_t>(tag)].first)(child, build);
        if (made->isA<KMLStyle>()) {
            build.styles.emplace_back(order, made);
        } else if (made->isA<KMLPlacemark>()) {
            build.placemarks.emplace_back(order, made);
        }
        build.pendingChildren.push_back(made);
        --build.depth;
    });
    const std::size_t count = build.pendingChildren.size() - firstPending;
    if (count == 0) return;
    auto** list = static_cast<KMLElement**>(build.arena->allocate(count * sizeof(KMLElement*), alignof(KMLElement*)));
    std::copy(build.pendingChildren.begin() + static_cast<std::ptrdiff_t>(firstPending), build.pendingChildren.end(),
              list);
    build.pendingChildren.resize(firstPending);
    children = std::span<KMLElement* const>(list, count);
}

KMLStyle::KMLStyle(const platform::XMLElement& element, KMLBuild& build) : KMLElement(element, build) {
    classBits_ |= kClassBit;
    const auto id = element.attribute("id");
    if (!id) return;
    styleId = *id;
    polyStyle = findElement<KMLPolyStyle>();
    lineStyle = findElement<KMLLineStyle>();
    iconStyle = findElement<KMLIconStyle>();
    balloonStyle = findElement<KMLBalloonStyle>();
}

KMLStyleMap::KMLStyleMap(const platform::XMLElement& element, KMLBuild& build) : KMLStyle(element, build) {
    classBits_ |= kClassBit;
    element.forEachChild([&](const platform::XMLElement& pair) {
        pair.firstChild("styleUrl").readText([&](std::string_view url) {
            if (const auto reference = withoutFirstCharacter(url)) pairs[pair.firstChild("key").text()] = *reference;
        });
    });
}

KMLStyle* KMLStyleMap::normalStyle() const {
    const auto entry = pairsRef.find("normal");
    return entry == pairsRef.end() ? nullptr : entry->second;
}

KMLColorStyleGroup::KMLColorStyleGroup(const platform::XMLElement& element, KMLBuild& build)
    : KMLElement(element, build) {
    classBits_ |= kClassBit;
    forEachNamed(element, "color", [&](const platform::XMLElement& child) { color = child.readText(parseKmlColor); });
    forEachNamed(element, "colorMode",
                 [&](const platform::XMLElement& child) { colorMode = child.text() == "normal" ? 0 : 1; });
}

KMLPolyStyle::KMLPolyStyle(const platform::XMLElement& element, KMLBuild& build)
    : KMLColorStyleGroup(element, build) {
    classBits_ |= kClassBit;
    forEachNamed(element, "fill", [&](const platform::XMLElement& child) { fill = child.boolValue(); });
    forEachNamed(element, "outline", [&](const platform::XMLElement& child) { outline = child.boolValue(); });
}

KMLLineStyle::KMLLineStyle(const platform::XMLElement& element, KMLBuild& build)
    : KMLColorStyleGroup(element, build) {
    classBits_ |= kClassBit;
    forEachNamed(element, "width", [&](const platform::XMLElement& child) { width = child.doubleValue(); });
}

KMLIconStyle::KMLIconStyle(const platform::XMLElement& element, KMLBuild& build)
    : KMLColorStyleGroup(element, build) {
    classBits_ |= kClassBit;
    forEachNamed(element, "scale", [&](const platform::XMLElement& child) { scale = child.doubleValue(); });
    forEachNamed(element, "heading", [&](const platform::XMLElement& child) { heading = child.doubleValue(); });
    icon = findElement<KMLIcon>();
}

KMLBalloonStyle::KMLBalloonStyle(const platform::XMLElement& element, KMLBuild& build)
    : KMLElement(element, build) {
    classBits_ |= kClassBit;
    forEachNamed(element, "bgColor", [&](const platform::XMLElement& child) { bgColor = child.readText(parseKmlColor); });
    forEachNamed(element, "textColor",
                 [&](const platform::XMLElement& child) { textColor = child.readText(parseKmlColor); });
    forEachNamed(element, "text", [&](const platform::XMLElement& child) { text = child.text(); });
}

KMLIcon::KMLIcon(const platform::XMLElement& element, KMLBuild& build) : KMLElement(element, build) {
    classBits_ |= kClassBit;
    forEachNamed(element, "href", [&](const platform::XMLElement& child) { href = child.text(); });
}

namespace {

std::vector<platform::Coordinate> boundaryOf(const platform::XMLElement& boundary) {
    return parseKmlCoordinates(boundary.firstChild("LinearRing").firstChild("coordinates"));
}

}  // namespace

KMLMultiGeometry::KMLMultiGeometry(const platform::XMLElement& element, KMLBuild& build) : KMLElement(element, build) {
    classBits_ |= kClassBit;
}

KMLPolygon::KMLPolygon(const platform::XMLElement& element, KMLBuild& build) {
    classBits_ |= kClassBit;
    // The fields are read in the walk that builds the children; the last "tessellate" counts.
    buildTreeReading(element, build, [&](const platform::XMLElement& child, std::string_view field) {
        if (field == "tessellate") {
            tessellate = child.intValue() == 1;
        } else if (field == "outerBoundaryIs") {
            outerBoundaryCoordinates = boundaryOf(child);
        } else if (field == "innerBoundaryIs") {
            innerBoundariesCoordinates.push_back(boundaryOf(child));
        }
    });
    coordinates = outerBoundaryCoordinates;
}

KMLLineString::KMLLineString(const platform::XMLElement& element, KMLBuild& build) {
    classBits_ |= kClassBit;
    buildTreeReading(element, build, [&](const platform::XMLElement& child, std::string_view field) {
        if (field == "tessellate") {
            tessellate = child.intValue() == 1;
        } else if (field == "coordinates") {
            coordinates = parseKmlCoordinates(child);
        }
    });
}

KMLPoint::KMLPoint(const platform::XMLElement& element, KMLBuild& build) {
    classBits_ |= kClassBit;
    buildTreeReading(element, build, [&](const platform::XMLElement& child, std::string_view field) {
        if (field == "coordinates") coordinates = child.readText(parseKmlCoordinate);
    });
}

KMLPlacemark::KMLPlacemark(const platform::XMLElement& element, KMLBuild& build) {
    classBits_ |= kClassBit;
    // The first "styleUrl" and the first "description" count.
    bool sawStyleUrl = false;
    bool sawDescription = false;
    buildTreeReading(element, build, [&](const platform::XMLElement& child, std::string_view field) {
        if (!sawStyleUrl && field == "styleUrl") {
            sawStyleUrl = true;
            child.readText([&](std::string_view url) {
                if (const auto reference = withoutFirstCharacter(url)) {
                    styleUrl.assign(*reference);
                    hasStyleReference = true;
                }
            });
        } else if (!sawDescription && field == "description") {
            sawDescription = true;
            assignText(description, child, build);
        }
    });
    // One walk finds the first of each geometry.
    KMLLineString* firstLine = nullptr;
    KMLPolygon* firstPolygon = nullptr;
    forEachDescendant([&](KMLElement* below) {
        if (below->isA<KMLPoint>()) {
            if (!point) point = static_cast<KMLPoint*>(below);
        } else if (below->isA<KMLLineString>()) {
            if (!firstLine) firstLine = static_cast<KMLLineString*>(below);
        } else if (below->isA<KMLPolygon>()) {
            if (!firstPolygon) firstPolygon = static_cast<KMLPolygon*>(below);
        }
    });
    hasOverlayShapes = firstLine || firstPolygon;
    if (!point) lineString = firstLine;
    if (!point && !lineString) polygon = firstPolygon;
}

}  // namespace vemora
