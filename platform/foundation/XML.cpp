#include "platform/foundation/XML.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include <pugixml.hpp>

namespace platform {

namespace {

// A node is one pointer, kept as the element's own pointer without calling into the library either way.
static_assert(sizeof(pugi::xml_node) == sizeof(const void*) && std::is_trivially_copyable_v<pugi::xml_node>);

pugi::xml_node nodeOf(const void* node) { return std::bit_cast<pugi::xml_node>(node); }

bool isText(pugi::xml_node_type type) { return type == pugi::node_pcdata || type == pugi::node_cdata; }

bool isCBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Makes elements of nodes. The walks ask each node as little as they can, as every question is a call into the
// library: the type of a missing node is node_null, so a step to the next node is two calls.
struct XMLNodes {
    static XMLElement element(pugi::xml_node node) { return XMLElement(std::bit_cast<const void*>(node), node.name()); }
};

std::string_view XMLElement::singleText() const {
    if (!node_) return "";
    // Without children, or with one, the text is the value of the first text child ("" when there is none); the
    // first child and the last are the same node (the same bits) exactly then.
    const pugi::xml_node node = nodeOf(node_);
    if (std::bit_cast<const void*>(node.first_child()) != std::bit_cast<const void*>(node.last_child())) return {};
    return node.child_value();
}

void XMLElement::visitChildren(void (*visit)(void* context, const XMLElement& child), void* context) const {
    if (!node_) return;
    pugi::xml_node node = nodeOf(node_).first_child();
    for (pugi::xml_node_type type = node.type(); type != pugi::node_null; type = node.type()) {
        if (type == pugi::node_element) visit(context, XMLNodes::element(node));
        node = node.next_sibling();
    }
}

std::vector<XMLElement> XMLElement::children() const {
    std::vector<XMLElement> list;
    forEachChild([&](const XMLElement& child) { list.push_back(child); });
    return list;
}

std::map<std::string, std::string> XMLElement::attributes() const {
    std::map<std::string, std::string> table;
    if (!node_) return table;
    for (const auto& attribute : nodeOf(node_).attributes()) table.emplace(attribute.name(), attribute.value());
    return table;
}

std::optional<std::string> XMLElement::attribute(std::string_view name) const {
    if (!node_) return std::nullopt;
    for (const auto& attribute : nodeOf(node_).attributes()) {
        if (std::string_view(attribute.name()) == name) return std::string(attribute.value());
    }
    return std::nullopt;
}

std::string XMLElement::text() const {
    const std::string_view single = singleText();
    if (single.data() != nullptr) return std::string(single);
    std::string joined;
    for (auto child = nodeOf(node_).first_child(); child.type() != pugi::node_null; child = child.next_sibling()) {
        if (isText(child.type())) joined += child.value();
    }
    return joined;
}

XMLElement XMLElement::firstChild(std::string_view name) const {
    if (!node_) return {};
    // Names are compared before an element is made of the node, which reads its text too.
    for (auto child = nodeOf(node_).first_child(); child.type() != pugi::node_null; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && std::string_view(child.name()) == name) return XMLNodes::element(child);
    }
    return {};
}

bool XMLElement::boolValue() const {
    return readText([](std::string_view value) { return value == "1" || value == "true"; });
}

namespace {

std::int64_t leadingWholeNumber(std::string_view value) {
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end && isCBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::int64_t number = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        number = number * 10 + digit;
    }
    return negative ? -number : number;
}

}  // namespace

std::int64_t XMLElement::intValue() const { return readText(leadingWholeNumber); }

double XMLElement::doubleValue() const {
    return readText([](std::string_view text) { return leadingDouble(text); });
}

double leadingDouble(std::string_view text, std::size_t* used) {
    const char* const begin = text.data();
    const char* p = begin;
    const char* end = p + text.size();
    const auto finish = [&](const char* at, double value) {
        if (used) *used = static_cast<std::size_t>(at - begin);
        return value;
    };
    while (p < end && isCBlank(*p)) ++p;
    // from_chars takes no plus sign.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return finish(begin, 0.0);
    }
    // The usual short decimal ("59.9139", "-10.75") read directly: up to 15 digits and no exponent make an
    // integer and a power of ten that a double holds exactly, so one division rounds as the library does.
    {
        const char* q = p;
        const bool negative = q < end && *q == '-';
        if (negative) ++q;
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        const char* const digitsStart = q;
        // Leading zeros of the whole part add nothing; those of the fraction count as its places.
        while (q < end && *q == '0') ++q;
        // The digits are gathered to the end of their run and counted after it (a wrapped sum of a long run is
        // never used: such a number is read the other way).
        std::uint64_t digits = 0;
        const char* const wholeStart = q;
        for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
        int count = static_cast<int>(q - wholeStart);
        int fraction = 0;
        bool sawDigit = q > digitsStart;
        if (q < end && *q == '.') {
            ++q;
            const char* const fractionStart = q;
            for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
            fraction = static_cast<int>(q - fractionStart);
            count += fraction;
            sawDigit = sawDigit || fraction > 0;
        }
        const bool ended = q == end || !(*q == 'e' || *q == 'E');
        if (count <= 15 && ended && sawDigit) {
            static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double value = static_cast<double>(digits) / kPowers[fraction];
            return finish(q, negative ? -value : value);
        }
    }
    double number = 0.0;
    const auto result = std::from_chars(p, end, number, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Past the range of a double: the C library gives a huge value or 0 with the number's sign.
        const bool negative = p < end && *p == '-';
        const char* digits = negative ? p + 1 : p;
        bool tiny = false;
        for (const char* q = digits; q < result.ptr; ++q) {
            if (*q == 'e' || *q == 'E') {
                tiny = q + 1 < result.ptr && q[1] == '-';
                break;
            }
        }
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return finish(result.ptr, negative ? -magnitude : magnitude);
    }
    if (result.ec != std::errc()) return finish(begin, 0.0);
    return finish(result.ptr, number);
}

std::optional<XMLDocument> XMLDocument::parse(std::string_view bytes, std::string* error) {
    auto document = std::make_shared<pugi::xml_document>();
    const auto parsed =
        document->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) {
        if (error) *error = parsed.description();
        return std::nullopt;
    }
    // The parser takes a fragment of several elements; a document has one.
    int elements = 0;
    for (const auto& node : document->children()) elements += node.type() == pugi::node_element ? 1 : 0;
    if (elements != 1) {
        if (error) *error = elements == 0 ? "No document element found" : "More than one document element";
        return std::nullopt;
    }
    XMLDocument result;
    result.document_ = std::move(document);
    return result;
}

XMLElement XMLDocument::root() const {
    const auto* document = static_cast<const pugi::xml_document*>(document_.get());
    const auto root = document->document_element();
    return root ? XMLNodes::element(root) : XMLElement();
}

}  // namespace platform
