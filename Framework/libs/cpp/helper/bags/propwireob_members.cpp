// The numbered members of a change-tracking bag.
#include <algorithm>
#include <limits>

#include "keplibhelper/propwireob.h"
#include "tnlib/numbers.h"

namespace Keplibhelper400 {

using namespace TNLib400;

// Treats properties named by a prefix and a number as a list with 1-based positions, whose length
// is kept in a property of its own. SetMemberManagedProperties sets the count property and the
// prefix, which the other methods depend on, so it comes first. Reads and writes turn a number
// into a property id through memberId, which checks it against the count. Adding, replacing and
// removing hold the tree's lock throughout, so the count and the numbered properties change
// together.
bool CPropWireObject::SetMemberManagedProperties(std::int32_t countPropId, SWCharStringCI prefix) {
    const auto lock = lockTree();
    m_memberCountId = countPropId;
    m_memberPrefix = std::move(prefix);
    SWCharString text;
    std::int32_t flags = 0;
    std::int32_t count = 0;
    // A count that is held as text is turned into a number with the same flags, so "3" becomes 3.
    // Text that does not parse falls through and is replaced by 0, while a count that is already a
    // number is kept.
    if (isStringProp(countPropId) && GetProperty(countPropId, text, flags) &&
        SWCharStringConv::FromString(text, count)) {
        RemovePropW(countPropId);
        MarkParentDirty(countPropId);
        return SetPropLong(countPropId, count, flags);
    }
    return isLongProp(countPropId) || SetProperty(countPropId, 0);
}

bool CPropWireObject::GetMemberCount(std::int32_t& count) const {
    const auto lock = lockTree();
    std::int32_t flags = 0;
    return GetProperty(m_memberCountId, count, flags);
}

// Writes the number alone and touches no member, so the caller has to bring the properties in
// line.
bool CPropWireObject::SetMemberCount(std::int32_t count) {
    const auto lock = lockTree();
    return SetProperty(m_memberCountId, count);
}

// With the prefix "Item", number 3 gives "Item3". The range is not checked, as appendMember asks
// for the name just past the count.
SWCharStringCI CPropWireObject::GetMemberProp(std::int32_t number) const {
    const auto lock = lockTree();
    SWCharStringCI name = m_memberPrefix;
    appendNumber(name, number);
    return name;
}

// Gives nothing for a number outside 1 to count, or when the count cannot be read. A number in
// range gives an id even where the bag holds no such property, so callers still check their own
// access.
std::optional<std::int32_t> CPropWireObject::memberId(std::int32_t number) const {
    std::int32_t count = 0;
    if (!GetMemberCount(count) || number < 1 || number > count) return std::nullopt;
    return LookupProperty(GetMemberProp(number));
}

bool CPropWireObject::GetMember(std::int32_t number, SWCharString& value, std::int32_t& flags) const {
    const auto id = memberId(number);
    return id && GetProperty(*id, value, flags);
}

bool CPropWireObject::GetMember(std::int32_t number, std::int32_t& value, std::int32_t& flags) const {
    const auto id = memberId(number);
    return id && GetProperty(*id, value, flags);
}

bool CPropWireObject::GetMember(std::int32_t number, VARIANT& value, std::int32_t& flags) const {
    const auto id = memberId(number);
    return id && GetProperty(*id, value, flags);
}

// Not const, since GetPropertyBag makes the nested bag a child of this one and revives it if it is
// marked deleted.
bool CPropWireObject::GetMemberBag(std::int32_t number, Ptr& bag) {
    const auto id = memberId(number);
    return id && GetPropertyBag(*id, bag) == eNoError;
}

bool CPropWireObject::appendMember(const auto& addAs) {
    const auto lock = lockTree();
    std::int32_t count = 0;
    // At the largest count, count + 1 would overflow, so nothing is added.
    if (!GetMemberCount(count) || count == std::numeric_limits<std::int32_t>::max()) return false;
    // The count is raised only once the property is in: with a count of 2, the value goes to
    // number 3 and then the count becomes 3.
    return addAs(LookupProperty(GetMemberProp(count + 1))) && SetMemberCount(count + 1);
}

bool CPropWireObject::AddMember(const SWCharString& value) {
    return appendMember([&](std::int32_t id) { return AddProperty(id, value, 0); });
}

bool CPropWireObject::AddMember(std::int32_t value) {
    return appendMember([&](std::int32_t id) { return AddProperty(id, value, 0); });
}

bool CPropWireObject::AddMember(const VARIANT& value) {
    return appendMember([&](std::int32_t id) { return AddProperty(id, value, 0, true); });
}

// A live nested bag that already lies just past the count is taken in with its content.
bool CPropWireObject::AddMemberBag() {
    return appendMember([&](std::int32_t id) { return AddPropertyBag(id); });
}

bool CPropWireObject::replaceMember(std::int32_t number, const auto& addAs) {
    const auto lock = lockTree();
    const auto id = memberId(number);
    if (!id) return false;
    // Taken before the removal, as the old nested bag cannot be reached through its id afterwards.
    // It lets replaced() keep deletion marks for what only the old bag held.
    BagView before = peerViewAt(*id);
    if (!RemovePropW(*id) || !addAs(*id)) return false;
    replaced(*id, std::move(before));
    return true;
}

bool CPropWireObject::SetMember(std::int32_t number, const SWCharString& value) {
    return replaceMember(number, [&](std::int32_t id) { return AddProperty(id, value, 0); });
}

bool CPropWireObject::SetMember(std::int32_t number, std::int32_t value) {
    return replaceMember(number, [&](std::int32_t id) { return AddProperty(id, value, 0); });
}

bool CPropWireObject::SetMember(std::int32_t number, const VARIANT& value) {
    return replaceMember(number, [&](std::int32_t id) { return AddProperty(id, value, 0, true); });
}

/// The members that are present after `number`, up to `count`. That may have come from outside, so the search goes by
/// the properties that the bag has.
std::vector<std::int32_t> CPropWireObject::membersAfter(std::int32_t number, std::int32_t count) const {
    std::vector<std::int32_t> numbers;
    for (const auto entry : m_properties) {
        SWCharStringCI name;
        std::int32_t found = 0;
        // A name no longer than the prefix has no room for a number.
        if (!LookupProperty(entry.id, name) || name.size() <= m_memberPrefix.size()) continue;
        if (!SWCharStringConv::FromString(name.substr(m_memberPrefix.size()), found)) continue;
        // Building the name again weeds out other prefixes of the same length and spellings such
        // as "Item03", which stands for 3 but is not "Item3".
        if (found > number && found <= count && GetMemberProp(found) == name) numbers.push_back(found);
    }
    // RemoveMember moves each member down by one, so the numbers must rise and none may come
    // twice.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

bool CPropWireObject::RemoveMember(std::int32_t number) {
    const auto lock = lockTree();
    std::int32_t count = 0;
    const auto id = memberId(number);
    // A member that is already marked deleted still takes up a number, so it needs no second
    // removal but the later ones move down all the same.
    if (!id || !GetMemberCount(count) || !(isMarkedDeleted(*id) || RemoveProperty(*id))) return false;
    // With a count of 5, removing 2 moves 3 to 2, 4 to 3 and 5 to 4, and the count becomes 4.
    // Going upwards, each target has been vacated before it is filled. A missing member is passed
    // over, so its gap moves down too.
    for (const std::int32_t later : membersAfter(number, count)) {
        moveProperty(LookupProperty(GetMemberProp(later)), LookupProperty(GetMemberProp(later - 1)));
    }
    return SetMemberCount(count - 1);
}

}  // namespace Keplibhelper400
