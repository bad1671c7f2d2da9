#pragma once
// Values as JSON that keeps every kind apart, the form of the user's defaults file and of keyed archives:
// an object with exactly one member, named after the kind.
//
//   {"bool": true}   {"int": -12}   {"double": 0.5}   {"double": "inf"}, "-inf" or "nan"
//   {"string": "text"}   {"data": "<standard base64, padded>"}   {"null": null}
//   {"array": [<tagged value>, ...]}   {"dictionary": {"<key>": <tagged value>, ...}}
//
// Object references have no tagged form and are written as null.

#include <optional>

#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/Value.h"

namespace platform {

Json encodeTaggedValue(const Value& value);
// The value `tagged` stands for; nothing when it is not of the form above (any part of it).
std::optional<Value> decodeTaggedValue(const Json& tagged);

}  // namespace platform
