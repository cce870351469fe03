#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tnlib/registry.h"

namespace TNLib400 {

/// The content of one key's file. It remembers how each line was written, so that a write keeps a person's comments.
class RegistryText {
public:
    explicit RegistryText(std::string_view content);

    /// The number of the first line that makes no sense, counted from 1, or else 0.
    std::size_t damagedLine() const { return m_damagedLine; }
    /// Those of the sound lines.
    const Registry::Values& values() const { return m_values; }
    /// The content that holds `values` in their place, with the fewest lines changed.
    std::string rewritten(const Registry::Values& values) const;

private:
    struct Line {
        std::string text;
        std::optional<SWCharStringCI> name;
    };

    void addLine(std::string_view text);
    bool readValue(Line& line);

    std::vector<Line> m_lines;
    Registry::Values m_values;
    std::size_t m_damagedLine = 0;
};

}  // namespace TNLib400
