// Settings that outlive the process, in files that a person can edit. See docs/registry.md.
#pragma once

#include <functional>
#include <string_view>

#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Names a key, which need not exist yet. Every operation goes to the files afresh, and is safe among threads and
/// processes. A failure is logged and never thrown: what cannot be read counts as missing, and a write returns false.
class KEP_API Registry {
public:
    using Values = SIMap<SWCharStringCI, SWCharString>;

    Registry(const Registry&) = default;
    Registry& operator=(const Registry&) = default;
    virtual ~Registry() = default;

    /// Goes down to a sub-key. A backslash separates levels, and an empty name goes nowhere.
    void appendKey(std::u16string_view name);

    /// The empty text for a missing value.
    SWCharString ReadValue(std::u16string_view name) const;
    /// All the values, as they were at one moment.
    Values ReadValues() const;

    bool WriteValue(std::u16string_view name, std::u16string_view data) const;
    /// True also when there was no such value.
    bool DeleteValue(std::u16string_view name) const;
    /// Lets `change` edit the values and stores the outcome whole, with no other writer in between. Nothing is stored
    /// when it throws, and it is not called for a damaged key. It must not write to the key by another way.
    bool Update(const std::function<void(Values&)>& change) const;

protected:
    enum class Hive { Machine, User };

    Registry(Hive hive, std::u16string_view name) : m_hive(hive) { appendKey(name); }

private:
    Hive m_hive;
    SAsciiString m_relativePath;
};

/// A key that all the users of the machine share.
class KEP_API CompanyRegistry : public Registry {
public:
    /// There is one company key, whatever the second argument.
    explicit CompanyRegistry(std::u16string_view name, bool = true) : Registry(Hive::Machine, name) {}
};

/// A key of the user who runs the process.
class KEP_API UserCompanyRegistry : public Registry {
public:
    explicit UserCompanyRegistry(std::u16string_view name) : Registry(Hive::User, name) {}
};

}  // namespace TNLib400
