/*
 * Keeps the ORB's settings as names and values in one table for the process, under a mutex, to be
 * filled before the engine starts.
 */
#include "orb/properties.h"

#include "engine/engine.h"
#include "tnlib/immortal.h"
#include "tnlib/trace.h"

OBProperties* OBProperties::instance() {
    static const TNLib400::Immortal<OBProperties> properties;
    return &*properties;
}

OBProperties* OBProperties::init(int, char**, bool) {
    return instance();
}

void OBProperties::setProperty(std::string_view name, std::string_view value) {
    // Repeating a value is accepted even after the start. getProperty() locks m_mutex itself, so
    // this must come before the lock below.
    if (getProperty(name) == value) return;
    TN_ASSERT(!OB::engineHasStarted(), "The property %1 has no effect: the ORB is already at work", name);
    const std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(name), value);
}

std::optional<std::string> OBProperties::getProperty(std::string_view name) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_values.find(name);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}
