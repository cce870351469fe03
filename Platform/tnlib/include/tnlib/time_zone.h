#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "tnlib/export.h"

namespace TNLib400 {

/// The rules of a time zone. Cheap to copy, and safe from any thread.
class KEP_API STimeZone {
public:
    using UtcTime = std::chrono::sys_time<std::chrono::milliseconds>;
    using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;

    static const STimeZone& TZ_UTC();
    /// The zone of the machine, or of the variable TZ, at the time of the first call.
    static const STimeZone& TZ_Local();
    /// The zone with a name such as "Europe/Paris", if there is one.
    static std::optional<STimeZone> named(std::u16string_view name);

    LocalTime toLocal(UtcTime time) const;
    /// A local time that a change of the clocks repeats is taken as the later one, and one that it skips is read with
    /// the offset from before the change.
    UtcTime toUtc(LocalTime time) const;

private:
    struct Rules;
    explicit STimeZone(std::shared_ptr<const Rules> rules) : m_rules(std::move(rules)) {}
    std::chrono::milliseconds offsetAt(std::chrono::milliseconds time, bool isLocal) const;

    /// Null for UTC.
    std::shared_ptr<const Rules> m_rules;
};

}  // namespace TNLib400
