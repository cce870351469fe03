/*
 * Turns property names into ids and back for the bags. A name is tried as a numbered one, as a
 * literal id, in the fixed table and at last among the dynamic names, where an unknown one is
 * added; on the way back the range of the id tells which source to ask. One registry is shared
 * through a static pointer, created on first need and deleted when its reference count falls to
 * zero. A mutex guards the dynamic names but not the prefixes, so classes have to be added before
 * other threads look names up.
 */
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "fixed_names.h"
#include "holders.h"
#include "ids.h"
#include "keplibhelper/wireob.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

/// The prefixes of the numbered classes, from class 1.
constexpr std::u16string_view kClassPrefixes[] = {
    u"",
    u"SI_FILE",
    u"SI_TEMPLATE_DATE",
    u"SI_TEMPLATE_DAY",
    u"SI_FOLDER_NAME",
    u"SI_FOLDER_ID",
    u"SI_FOLDER_OBTYPE",
    u"SI_LOGON",
    u"SI_PROMPT",
    u"SI_VALUE",
    u"SI_ALERT",
    u"SI_GROUP_MEMBER",
    u"SI_SUBGROUP",
    u"SI_SUBST_STRING",
};

bool isDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

/// Nothing unless `digits` are a number that fits the low bits of an id.
std::optional<std::int32_t> indexFrom(std::u16string_view digits) {
    std::int32_t index = 0;
    for (const char16_t digit : digits) {
        // The index is at most 16777215 before this step, so the result stays below 168 million
        // and fits 32 bits, even for a unit that is no digit and is refused on the next line.
        index = index * 10 + (digit - u'0');
        if (!isDigit(digit) || index > kMaxIndex) return std::nullopt;
    }
    return digits.empty() ? std::nullopt : std::optional(index);
}

/// The id in a name such as "#60#".
std::optional<std::int32_t> literalId(std::u16string_view name) {
    if (!name.ends_with(u'#') || !name.starts_with(u'#')) return std::nullopt;
    // For a lone "#" the count wraps round, but substr cuts it to what is there. That is an empty
    // text, which indexFrom refuses.
    return indexFrom(name.substr(1, name.size() - 2));
}

void nameFixedId(std::int32_t id, SWCharStringCI& name) {
    name.assign(fixedNameOf(keyOf(id)));
    if (!name.empty()) return;
    TN_TRACE("Property %d is not found in std map", id);
    // literalId reads this form back, so an id without a name survives the round trip: 60 becomes
    // "#60#" and then 60 again.
    name = formatText("#%1#", id);
}

struct ShorterOrLessNoCase {
    bool operator()(std::u16string_view left, std::u16string_view right) const {
        // Length decides first, so the letters are compared just for names of equal length. The
        // order is not alphabetical.
        return left.size() != right.size() ? left.size() < right.size() : compareNoCase(left, right) < 0;
    }
};

}  // namespace

/// The numbered classes, which are read without a lock, and the dynamic names.
class CWireObject::PropertyNameMap {
public:
    PropertyNameMap() {
        // The position in the list fixes the class, and with it the ids: the empty prefix gets 1
        // and SI_FILE gets 2. Inserting a prefix in the middle would shift the ids of those after
        // it.
        for (std::int32_t number = 1; const auto prefix : kClassPrefixes) addClass(prefix, number++);
    }

    void addClass(std::u16string_view prefix, std::int32_t number) {
        // Class 0 stays vacant for the fixed ids. The first prefix of a class is kept, and later
        // ones are ignored without notice.
        if (number > 0 && number < kClassCount && !m_prefixes[number]) m_prefixes[number].emplace(prefix);
    }

    /// A prefix matches in its own letter case only.
    std::optional<std::int32_t> numberedIdOf(std::u16string_view name) const {
        if (name.empty() || !isDigit(name.back())) return std::nullopt;
        // The prefix ends at the first digit, so a registered prefix that contains a digit cannot
        // match. "SI_FILE3" splits into class 2 and index 3, which gives 33554435.
        const std::size_t length = std::find_if(name.begin(), name.end(), isDigit) - name.begin();
        const auto prefix = std::find(m_prefixes.begin(), m_prefixes.end(), name.substr(0, length));
        const auto index = prefix != m_prefixes.end() ? indexFrom(name.substr(length)) : std::nullopt;
        if (!index) return std::nullopt;
        return numberedId(static_cast<std::int32_t>(prefix - m_prefixes.begin()), *index);
    }

    bool nameNumberedId(std::int32_t id, SWCharStringCI& name) const {
        // The caller passes ids above kMaxIndex and below kDynamicBase, so the shift gives a class
        // from 1 to 15.
        const std::optional<std::u16string>& prefix = m_prefixes[id >> kClassShift];
        if (prefix) appendNumber(name.assign(*prefix), id & kMaxIndex);
        return prefix.has_value();
    }

    std::int32_t dynamicIdOf(std::u16string_view name) {
        // Search and insertion share one lock, so two threads that bring the same new name get the
        // same id.
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_dynamicIds.find(name); found != m_dynamicIds.end()) return found->second;
        // A deque does not move its elements when it grows at the end, so the views used as map
        // keys stay valid. The letter case seen first is the one that is kept.
        const std::u16string& kept = m_dynamicNames.emplace_back(name);
        // The size already includes the new name, so the first dynamic id is 268435457, one above
        // kDynamicBase.
        return m_dynamicIds[kept] = kDynamicBase + static_cast<std::int32_t>(m_dynamicNames.size());
    }

    bool nameDynamicId(std::int32_t id, SWCharStringCI& name) const {
        const std::lock_guard lock(m_mutex);
        const std::int32_t number = keyOf(id) - kDynamicBase;
        if (number < 1 || static_cast<std::size_t>(number) > m_dynamicNames.size()) return false;
        name.assign(m_dynamicNames[number - 1]);
        return true;
    }

private:
    std::array<std::optional<std::u16string>, kClassCount> m_prefixes;
    mutable std::mutex m_mutex;
    /// In the order of their ids. The keys of the map below are views of these.
    std::deque<std::u16string> m_dynamicNames;
    std::map<std::u16string_view, std::int32_t, ShorterOrLessNoCase> m_dynamicIds;
};

// Constant initialization means that static initializers in other sources can already look up
// names.
constinit SInterlockedPtr<CWireObject::PropertyNameMap*> CWireObject::s_pPropNameMap = nullptr;
constinit int CWireObject::s_PropNameMapRefCount = 0;
constinit CS_Wrapper CWireObject::s_PropNameMapPtrCS;

void CWireObject::InitializeStaticPropertyMap() {
    const CS_WrapperLock lock(s_PropNameMapPtrCS);
    // The test is made under the lock, so that two threads cannot both create a registry.
    if (!s_pPropNameMap) {
        TN_TRACE("Creating the shared CWireObject::PropertyNameMap");
        TN_ASSERT(s_PropNameMapRefCount == 0, "Reference count should be zero here!");
        PropertyNameMap* const pPropertyMap = madeOrNull([] { return new PropertyNameMap; });
        TN_ASSERT(pPropertyMap, "Error: pointer should not be null");
        if (!pPropertyMap) return;
        TN_TRACE("Setting static property map");
        s_pPropNameMap = pPropertyMap;
    }
    if (!s_pPropNameMap) TN_FAIL("s_pPropNameMap.nonInterlockedRead() != NULL");
    ++s_PropNameMapRefCount;
    TN_TRACE("CWireObject::InitializeStaticPropertyMap() - reference count: %1", s_PropNameMapRefCount);
}

void CWireObject::TerminateStaticPropertyMap() {
    const CS_WrapperLock lock(s_PropNameMapPtrCS);
    TN_TRACE("CWireObject::TerminateStaticPropertyMap() - reference count: %1", s_PropNameMapRefCount);
    // Without a registry the count is left alone. Deleting it drops the dynamic names too, and the
    // next registry numbers them afresh.
    if (!s_pPropNameMap || --s_PropNameMapRefCount > 0) return;
    TN_TRACE("Releasing static property map");
    delete s_pPropNameMap.exchange(nullptr);
}

CWireObject::PropertyNameMap* CWireObject::registry() {
    if (PropertyNameMap* const names = s_pPropNameMap) return names;
    // Creation on demand raises the reference count just like an explicit call.
    InitializeStaticPropertyMap();
    if (!s_pPropNameMap) TN_FAIL("false", "Could not allocate property name map.");
    return s_pPropNameMap;
}

void CWireObject::InitializeStaticNumProps(const SWCharStringCI& prefix, std::int32_t classNumber) {
    if (PropertyNameMap* const names = registry()) names->addClass(prefix, classNumber);
}

std::int32_t CWireObject::LookupProperty(std::u16string_view name) {
    PropertyNameMap* const names = registry();
    if (!names) return 0;
    // The order matters: a bare "12" is an element of a list, with id 16777228, before any table
    // is asked.
    if (const auto id = names->numberedIdOf(name)) return *id;
    if (const auto id = literalId(name)) return *id;
    if (const std::int32_t id = fixedIdOf(name)) return id;
    // Merely asking for an unknown name registers it, so the same name gives the same id for as
    // long as the registry lives.
    return names->dynamicIdOf(name);
}

bool CWireObject::LookupProperty(std::int32_t id, SWCharStringCI& name) {
    const PropertyNameMap* const names = registry();
    if (!names) return false;
    if (id >= kDynamicBase) return names->nameDynamicId(id, name);
    if (id > kMaxIndex) return names->nameNumberedId(id, name);
    nameFixedId(id, name);
    return true;
}

PropKey::PropKey(const char16_t* name) : m_id(CWireObject::LookupProperty(name ? name : u"")) {}

PropKey::PropKey(const SWCharString& name) : m_id(CWireObject::LookupProperty(name)) {}

}  // namespace Keplibhelper400
