#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tnlib/export.h"

/// The ORB's settings, by name; docs/orb.md lists them. Safe from any thread.
///
/// They are read once, when the engine starts for the first call or the first servant. A change that comes after that
/// is reported as a failed assertion.
class KEP_API OBProperties {
public:
    static OBProperties* instance();
    /// The same. The arguments are not read: settings come only through setProperty().
    static OBProperties* init(int argc, char** argv, bool readConfiguration);

    void setProperty(std::string_view name, std::string_view value);
    std::optional<std::string> getProperty(std::string_view name) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_values;
};
