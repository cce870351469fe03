#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keplibhelper/wireob.h"

namespace bench {

struct Key {
    std::int32_t id;
    std::u16string wideName;
    std::string name;
};

/// One object in each form: 16 longs, 6 booleans, 4 doubles, 12 texts of 8 to 40 characters and 2 nested objects of 10.
struct Sample {
    TNLib400::SAsciiString text;
    std::string json;
    std::string message;
    /// Decoded from the above, with the nested bags opened.
    Keplibhelper400::CWireObject bag;
    rapidjson::Document document;

    /// In no order.
    std::vector<Key> longs;
    std::vector<Key> nested;
};

/// 256 objects, each with names and values of its own.
const std::vector<Sample>& samples();

void openNested(const Keplibhelper400::CWireObject& bag, const Sample& sample);

}  // namespace bench
