#pragma once
// The framework's JSON type. Member order is kept as received, so a document read and
// written again (an update manifest handed back to a page, say) keeps its shape.
#include <nlohmann/json.hpp>

namespace korvi {
using Json = nlohmann::ordered_json;
}  // namespace korvi
