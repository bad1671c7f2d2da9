#include "platform/foundation/XML.h"

#include <charconv>
#include <cstring>
#include <limits>

#include <pugixml.hpp>

namespace platform {

namespace {

pugi::xml_node nodeOf(const void* node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(node)));
}

bool isCBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string XMLElement::name() const { return node_ ? std::string(nodeOf(node_).name()) : std::string(); }

std::string_view XMLElement::nameView() const {
    return node_ ? std::string_view(nodeOf(node_).name()) : std::string_view();
}

bool XMLElement::hasName(std::string_view name) const {
    if (!node_) return name.empty();
    const char* own = nodeOf(node_).name();
    for (const char c : name) {
        if (*own != c) return false;
        ++own;
    }
    return *own == '\0';
}

XMLElement XMLElement::firstChildElement() const {
    if (!node_) return {};
    for (auto child = nodeOf(node_).first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) return XMLElement(child.internal_object());
    }
    return {};
}

XMLElement XMLElement::nextSiblingElement() const {
    if (!node_) return {};
    for (auto next = nodeOf(node_).next_sibling(); next; next = next.next_sibling()) {
        if (next.type() == pugi::node_element) return XMLElement(next.internal_object());
    }
    return {};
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

const char* XMLElement::singleText() const {
    if (!node_) return "";
    const auto first = nodeOf(node_).first_child();
    if (!first) return "";
    if (first.next_sibling()) return nullptr;
    if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) return first.value();
    return "";
}

std::string XMLElement::text() const {
    std::string joined;
    if (!node_) return joined;
    for (auto child = nodeOf(node_).first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) joined += child.value();
    }
    return joined;
}

XMLElement XMLElement::firstChild(std::string_view name) const {
    XMLElement found;
    for (XMLElement child = firstChildElement(); !child.isEmpty(); child = child.nextSiblingElement()) {
        if (child.hasName(name)) return child;
    }
    return found;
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

double XMLElement::doubleValue() const { return readText(leadingDouble); }

double leadingDouble(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && isCBlank(*p)) ++p;
    // from_chars takes no plus sign.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return 0.0;
    }
    // The usual short decimal ("59.9139", "-10.75") read directly: up to 15 digits and no exponent make an
    // integer and a power of ten that a double holds exactly, so one division rounds as the library does.
    {
        const char* q = p;
        const bool negative = q < end && *q == '-';
        if (negative) ++q;
        std::uint64_t digits = 0;
        int count = 0;
        int fraction = 0;
        bool point = false;
        bool sawDigit = false;
        for (; q < end; ++q) {
            if (*q >= '0' && *q <= '9') {
                sawDigit = true;
                if (digits == 0 && *q == '0' && !point) continue;  // leading zeros add nothing
                digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
                ++count;
                if (point) ++fraction;
            } else if (*q == '.' && !point) {
                point = true;
            } else {
                break;
            }
            if (count > 15) break;
        }
        const bool ended = q == end || !(*q == 'e' || *q == 'E' || (*q >= '0' && *q <= '9'));
        if (count <= 15 && ended && sawDigit && fraction <= 22) {
            static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            const double value = static_cast<double>(digits) / kPowers[fraction];
            return negative ? -value : value;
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
        return negative ? -magnitude : magnitude;
    }
    if (result.ec != std::errc()) return 0.0;
    return number;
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
    return root ? XMLElement(root.internal_object()) : XMLElement();
}

}  // namespace platform
