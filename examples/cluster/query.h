// The queries that clients send to the central server's info store, and nothing else: a server query (with the
// cluster object or without), a server group query, and a service query.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "keplibhelper/idl.h"
#include "store.h"

namespace cluster {

struct Query {
    using Matcher = std::function<bool(const InfoObject&)>;

    /// The properties of the SELECT clause, in its order.
    std::vector<std::int32_t> selected;
    Matcher matches;
};

/// Throws std::invalid_argument, with the reason, for a text of any other form, for a property name that is not one of
/// the fixed ones, and for a quote inside a literal that is not doubled.
Query parseQuery(std::u16string_view text);

/// The object as one result: its bag holds the selected properties that it has, and no others.
KEP_KEPi_info_wire_ob3 resultOf(const InfoObject& object, const std::vector<std::int32_t>& selected);

/// Whether `text` matches a LIKE pattern, in which % stands for any text and _ for one character; letter case ignored.
bool isLike(std::u16string_view text, std::u16string_view pattern);

}  // namespace cluster
