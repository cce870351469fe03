#pragma once

#include <limits>
#include <string_view>

#include "tnlib/containers.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// The highest level that is reported, for each source file.
class ReportFilter {
public:
    static constexpr int kOff = std::numeric_limits<int>::min();
    static constexpr int kEveryLevel = std::numeric_limits<int>::max();

    explicit ReportFilter(int limit) : m_limit(limit) {}

    /// Takes `LEVEL`, `SOURCE` or `SOURCE=LEVEL`. Returns false, and changes nothing, for anything else.
    bool addRule(std::u16string_view rule);
    bool selects(int level, std::string_view file) const;
    bool selectsNothing() const;

private:
    int m_limit;
    SIMap<SWCharStringCI, int> m_limitBySource;
};

/// `path` without its folders.
std::string_view fileNameOf(std::string_view path);

}  // namespace TNLib400
