#pragma once
// The element tree of a KML document: one class for each kind of KML element the app understands, built from
// the XML reader's elements. `KMLConfig::elementClasses()` says which XML element name becomes which class;
// an element of any other name is left out together with everything below it. The tree is built top-down by
// the constructors; the searches walk it in pre-order and match a class or any class derived from it.
//
// The elements of one build live in its arena and point at each other plainly (children, sub-styles, geometry);
// what is handed out of the tree (a document's styles and placemarks, the style of an overlay) is shared with the
// arena, so an element stays valid as long as such a handle or the document lives.
//
// Nesting is bounded: nothing deeper than kKmlMaxDepth levels below the document is built (a deeper subtree is
// left out as an unknown element is), so neither building, searching nor freeing a tree can run out of stack.
// A document also builds at most kKmlMaxElements elements.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/XML.h"
#include "platform/location/Location.h"
#include "platform/ui/Color.h"

namespace platform {
class PathRenderer;
}

namespace vemora {

// The element names the reader builds, each case's raw value being its own name.
enum class KMLTag {
    Style,
    StyleMap,
    PolyStyle,
    LineStyle,
    IconStyle,
    BalloonStyle,
    MultiGeometry,
    Polygon,
    LineString,
    Point,
    Folder,
    Placemark,
    Icon,
};

const char* rawValue(KMLTag tag);
// The case whose raw value is exactly `text`.
std::optional<KMLTag> kmlTag(std::string_view text);

inline constexpr int kKmlMaxDepth = 64;
inline constexpr std::size_t kKmlMaxElements = 250'000;

class KMLElement;

// The memory one document's elements and map objects are made in: blocks of kBlockBytes (a larger object gets a
// block of its own) handed out front to back, never given back one object at a time. Elements are many and
// small, so this spares the heap one block per element and their frees one by one. The objects make() made here
// (the elements, the annotations) are ended with the arena and handed out as handles sharing it (the texts copied
// here need no ending); the overlays made here hold the arena (their allocator does), so the blocks go when the document and the last
// of its objects kept elsewhere have gone. Made in by one build at a time, on one
// thread.
class KMLArena {
public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    KMLArena() = default;
    KMLArena(const KMLArena&) = delete;
    KMLArena& operator=(const KMLArena&) = delete;
    // Ends the objects made here, the last made first.
    ~KMLArena();

    // `alignment` is a power of two.
    void* allocate(std::size_t bytes, std::size_t alignment) {
        const auto skip = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1));
        if (next_ == nullptr || skip + bytes > left_) return allocateInNewBlock(bytes, alignment);
        void* made = next_ + skip;
        next_ += skip + bytes;
        left_ -= skip + bytes;
        return made;
    }
    // A copy of `text` made here, living as long as the arena.
    std::string_view copyText(std::string_view text);
    // A T (an element, or another object of the document) made here, living as long as the arena.
    template <typename T, typename... Args>
    T* make(Args&&... args) {
        T* made = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        made_.push_back({made, [](void* object) { static_cast<T*>(object)->~T(); }});
        return made;
    }

private:
    // Starts a block and allocates there (or in a block of its own for a large object).
    void* allocateInNewBlock(std::size_t bytes, std::size_t alignment);

    struct Made {
        void* object;
        void (*end)(void* object);
    };
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::vector<Made> made_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
};

// Allocates from an arena and keeps it alive; freeing does nothing (the arena's blocks go with it). Without an
// arena it allocates from the heap as the standard allocator does.
template <typename T>
class KMLArenaAllocator {
public:
    using value_type = T;
    // A list handed its arena after it was made takes the arena along.
    using propagate_on_container_move_assignment = std::true_type;
    KMLArenaAllocator() = default;
    explicit KMLArenaAllocator(std::shared_ptr<KMLArena> arena) : arena_(std::move(arena)) {}
    template <typename U>
    KMLArenaAllocator(const KMLArenaAllocator<U>& other) : arena_(other.arena()) {}

    T* allocate(std::size_t count) {
        if (!arena_) return std::allocator<T>().allocate(count);
        return static_cast<T*>(arena_->allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        if (!arena_) std::allocator<T>().deallocate(pointer, count);
    }
    const std::shared_ptr<KMLArena>& arena() const { return arena_; }

    template <typename U>
    bool operator==(const KMLArenaAllocator<U>& other) const {
        return arena_ == other.arena();
    }

private:
    std::shared_ptr<KMLArena> arena_;
};

// A T made in `arena`, owned as any other shared object.
template <typename T, typename... Args>
std::shared_ptr<T> makeInArena(const std::shared_ptr<KMLArena>& arena, Args&&... args) {
    return std::allocate_shared<T>(KMLArenaAllocator<T>(arena), std::forward<Args>(args)...);
}

// What one tree build keeps track of: the depth of the element being built (the document is 0) and how many more
// elements it may build.
struct KMLBuild {
    int depth = 0;
    std::size_t elementsLeft = kKmlMaxElements;
    // Set once an element was left out for the depth or the element bound.
    bool cutDepth = false;
    bool cutCount = false;
    // The styles and placemarks built, each with its place in pre-order (the order in which elements are begun),
    // so the document finds them without walking its tree again.
    std::size_t begun = 0;
    // Where the build's elements are made.
    std::shared_ptr<KMLArena> arena = std::make_shared<KMLArena>();
    std::vector<std::pair<std::size_t, KMLElement*>> styles;
    std::vector<std::pair<std::size_t, KMLElement*>> placemarks;
    // The children of the elements being built, gathered here until each list is complete and copied to the arena.
    std::vector<KMLElement*> pendingChildren;

    // `element` (made in this build's arena, or nothing) shared with the arena.
    template <typename T>
    std::shared_ptr<T> share(T* element) const {
        return element ? std::shared_ptr<T>(arena, element) : nullptr;
    }
};

using KMLElementFactory = KMLElement* (*)(const platform::XMLElement& element, KMLBuild& build);

// Builds a T and its subtree from `element` in the build's arena, shared with it.
template <typename T>
std::shared_ptr<T> makeKmlElement(const platform::XMLElement& element, KMLBuild& build) {
    return build.share(build.arena->make<T>(element, build));
}

// Looks names up without copying them.
struct KMLNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using KMLElementClasses = std::unordered_map<std::string, KMLElementFactory, KMLNameHash, std::equal_to<>>;

struct KMLConfig {
    // The element-class table, made once per process on first use and only read afterwards.
    static const KMLElementClasses& elementClasses();
};

class KMLElement {
public:
    // Builds the element and its whole subtree: the last "name" child gives `name`, every child named in the
    // element-class table becomes a child element of its class.
    KMLElement(const platform::XMLElement& element, KMLBuild& build);
    virtual ~KMLElement() = default;
    KMLElement(const KMLElement&) = delete;
    KMLElement& operator=(const KMLElement&) = delete;

    // In the build's arena, as the texts of the elements' fields that are views.
    std::string_view name;
    // In the build's arena.
    std::span<KMLElement* const> children;

    // The first descendant (pre-order, the element itself not tested) that is a T, or nothing.
    template <typename T>
    T* findElement() const {
        return findFirst<T>(*this, 0);
    }
    // Every descendant that is a T, in pre-order; empty when none is.
    template <typename T>
    std::vector<T*> findElements() const {
        std::vector<T*> found;
        collect<T>(*this, 0, found);
        return found;
    }
    template <typename T>
    bool hasElement() const {
        return findElement<T>() != nullptr;
    }
    // Calls `visit` with every descendant in pre-order (one walk for several searches).
    template <typename Visit>
    void forEachDescendant(Visit&& visit) const {
        walk(*this, 0, visit);
    }

    // Every class of the tree has a bit of its own (KMLElement none, as every element is one); an element carries
    // the bits of its class and of its bases, so the searches match a class or any class derived from it without
    // asking the run-time type information.
    static constexpr std::uint32_t kClassBit = 0;
    template <typename T>
    bool isA() const {
        if constexpr (T::kClassBit == 0) {
            return true;
        } else {
            return (classBits_ & T::kClassBit) != 0;
        }
    }

protected:
    std::uint32_t classBits_ = 0;

    // An element without children, for the empty document.
    KMLElement() = default;
    // Builds `name` and `children` from `element`, whose depth is `build.depth`.
    void buildTree(const platform::XMLElement& element, KMLBuild& build) { buildTree(element, build, nullptr, nullptr); }
    // The same, calling `readField` with every other child (neither "name" nor of a class of the table) and its
    // name in the one walk of the children, so a class reads its own fields without walking them again.
    template <typename ReadField>
    void buildTreeReading(const platform::XMLElement& element, KMLBuild& build, ReadField&& readField) {
        buildTree(element, build, &callField<std::remove_reference_t<ReadField>>, &readField);
    }

private:
    using FieldReader = void (*)(void* context, const platform::XMLElement& field, std::string_view fieldName);
    template <typename ReadField>
    static void callField(void* context, const platform::XMLElement& field, std::string_view fieldName) {
        (*static_cast<ReadField*>(context))(field, fieldName);
    }
    void buildTree(const platform::XMLElement& element, KMLBuild& build, FieldReader readField, void* context);

    template <typename T>
    static T* findFirst(const KMLElement& from, int depth) {
        if (depth >= kKmlMaxDepth) return nullptr;
        for (KMLElement* child : from.children) {
            if (child->isA<T>()) return static_cast<T*>(child);
            if (T* below = findFirst<T>(*child, depth + 1)) return below;
        }
        return nullptr;
    }
    template <typename Visit>
    static void walk(const KMLElement& from, int depth, Visit& visit) {
        if (depth >= kKmlMaxDepth) return;
        for (KMLElement* child : from.children) {
            visit(child);
            walk(*child, depth + 1, visit);
        }
    }
    template <typename T>
    static void collect(const KMLElement& from, int depth, std::vector<T*>& found) {
        if (depth >= kKmlMaxDepth) return;
        for (KMLElement* child : from.children) {
            if (child->isA<T>()) found.push_back(static_cast<T*>(child));
            collect<T>(*child, depth + 1, found);
        }
    }
};

class KMLPolyStyle;
class KMLLineStyle;
class KMLIconStyle;
class KMLBalloonStyle;

class KMLStyle : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 0;
    // Reads the attribute "id"; only when it is there, `styleId` is its value and the four sub-styles are the first
    // descendants of their classes.
    KMLStyle(const platform::XMLElement& element, KMLBuild& build);

    std::string styleId;
    KMLPolyStyle* polyStyle = nullptr;
    KMLLineStyle* lineStyle = nullptr;
    KMLIconStyle* iconStyle = nullptr;
    KMLBalloonStyle* balloonStyle = nullptr;

    // Sets a renderer's fill colour from the first poly style below the style, and its stroke colour and line
    // width (half the style's width) from the first line style; nothing else.
    virtual void applyStyle(platform::PathRenderer& renderer) const;
};

class KMLStyleMap : public KMLStyle {
public:
    static constexpr std::uint32_t kClassBit = 1u << 1;
    // Each child is read as a pair: the text of its first "key" maps to the text of its first "styleUrl" without
    // the first character. A pair whose reference text is empty is left out.
    KMLStyleMap(const platform::XMLElement& element, KMLBuild& build);

    std::map<std::string, std::string> pairs;
    // Filled by the document: each key of `pairs` whose reference names a style of the document (of its tree).
    std::map<std::string, KMLStyle*> pairsRef;

    // The entry of `pairsRef` under "normal", or nothing.
    KMLStyle* normalStyle() const;
    // Applies the "normal" style; a map without one, or whose chain of "normal" maps comes back to a map already
    // on it, sets nothing.
    void applyStyle(platform::PathRenderer& renderer) const override;
};

class KMLColorStyleGroup : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 2;
    KMLColorStyleGroup(const platform::XMLElement& element, KMLBuild& build);

    platform::Color color = platform::Color::black();
    // 0 for "normal", 1 for any other mode.
    int colorMode = 0;
};

class KMLPolyStyle : public KMLColorStyleGroup {
public:
    static constexpr std::uint32_t kClassBit = 1u << 3;
    KMLPolyStyle(const platform::XMLElement& element, KMLBuild& build);

    bool fill = true;
    bool outline = true;
};

class KMLLineStyle : public KMLColorStyleGroup {
public:
    static constexpr std::uint32_t kClassBit = 1u << 4;
    KMLLineStyle(const platform::XMLElement& element, KMLBuild& build);

    double width = 1.0;
};

class KMLIcon;

class KMLIconStyle : public KMLColorStyleGroup {
public:
    static constexpr std::uint32_t kClassBit = 1u << 5;
    KMLIconStyle(const platform::XMLElement& element, KMLBuild& build);

    double scale = 1.0;
    double heading = 0.0;
    KMLIcon* icon = nullptr;
};

class KMLBalloonStyle : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 6;
    KMLBalloonStyle(const platform::XMLElement& element, KMLBuild& build);

    platform::Color bgColor = platform::Color::black();
    platform::Color textColor = platform::Color::black();
    std::string text;
};

class KMLIcon : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 7;
    KMLIcon(const platform::XMLElement& element, KMLBuild& build);

    std::optional<std::string> href;
};

class KMLMultiGeometry : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 8;
    KMLMultiGeometry(const platform::XMLElement& element, KMLBuild& build);
};

class KMLPolygon : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 9;
    KMLPolygon(const platform::XMLElement& element, KMLBuild& build);

    bool tessellate = false;
    // The outer boundary; inner boundaries are kept apart.
    std::vector<platform::Coordinate> coordinates;
    std::vector<platform::Coordinate> outerBoundaryCoordinates;
    std::vector<std::vector<platform::Coordinate>> innerBoundariesCoordinates;
};

class KMLLineString : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 10;
    KMLLineString(const platform::XMLElement& element, KMLBuild& build);

    bool tessellate = false;
    std::vector<platform::Coordinate> coordinates;
};

class KMLPoint : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 11;
    KMLPoint(const platform::XMLElement& element, KMLBuild& build);

    platform::Coordinate coordinates;
};

class KMLPlacemark : public KMLElement {
public:
    static constexpr std::uint32_t kClassBit = 1u << 12;
    KMLPlacemark(const platform::XMLElement& element, KMLBuild& build);

    // The text of the first "styleUrl" child without its first character (the "#").
    std::string styleUrl;
    // Whether that text had a character to remove: a placemark without a reference, or with an empty one, is not
    // looked up among the document's styles.
    bool hasStyleReference = false;
    // In the build's arena.
    std::string_view description;
    // At most one of the three geometries is set: the first point, else the first line string, else the first
    // polygon below the placemark.
    KMLPoint* point = nullptr;
    KMLLineString* lineString = nullptr;
    KMLPolygon* polygon = nullptr;
    // Whether any polygon or line string lies below the placemark: it has overlays.
    bool hasOverlayShapes = false;
    // Bound by the document.
    KMLStyle* style = nullptr;
};

}  // namespace vemora
