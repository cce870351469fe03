#pragma once

#include <optional>
#include <string_view>

#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Command-line arguments of the form `-name [value]`. A name is a word that begins with "-" and a letter; words that
/// follow no name, such as the program's own, are ignored.
class KEP_API CParamLineArgs {
public:
    CParamLineArgs() = default;
    CParamLineArgs(int argc, const char* const* argv);
    /// White space separates the words, except between double quotes, which are dropped.
    explicit CParamLineArgs(std::u16string_view commandLine);

    /// The value of the argument `name` (given without its "-", letter case ignored): empty when it has none, and the
    /// last one when it is repeated.
    std::optional<SWCharString> find(std::u16string_view name) const;
    /// The names of the arguments, without their "-", each once, as first written.
    SIArray<SWCharString> names() const;

private:
    void read(const SIArray<SWCharString>& words);

    SIMap<SWCharStringCI, SWCharString> m_values;
};

}  // namespace TNLib400
