#include "tnlib/resources.h"

#include <algorithm>
#include <vector>

#include "placeholders.h"
#include "resource_table.h"

namespace TNLib400 {

static_assert(std::adjacent_find(std::begin(kResources), std::end(kResources),
                                 [](const Resource& a, const Resource& b) { return a.id >= b.id; }) ==
                  std::end(kResources),
              "the ids of the resource table must ascend");

SWCharString SResManager::LoadString(std::uint32_t id, std::uint32_t /*language*/) {
    const auto* found = std::partition_point(std::begin(kResources), std::end(kResources),
                                             [id](const Resource& resource) { return resource.id < id; });
    if (found == std::end(kResources) || found->id != id) return formatText("Message %1 (no text is known for it)", id);
    return found->text;
}

SResString& SResString::operator<<(const FormatArg& parameter) {
    m_parameters.Add(formatText("%1", {parameter}));
    return *this;
}

SResString::operator SWCharString() const {
    constexpr std::size_t kPlaceholders = 10;
    std::vector<FormatArg> args(m_parameters.begin(), m_parameters.end());
    if (args.size() < kPlaceholders) args.resize(kPlaceholders, "");
    return fillPlaceholders(m_text, m_marker, args);
}

}  // namespace TNLib400
