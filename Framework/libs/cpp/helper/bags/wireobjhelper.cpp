/*
 * Treats a bag as a numbered list, with elements under ids derived from their numbers, starting at
 * 1, and the length under WP_SI_TOTAL_N. The array classes read the total once and keep their own
 * count, which the writing one updates along with the bag. Localised strings are looked up here
 * too, in bags keyed by locale.
 */
#include "keplibhelper/wireobjhelper.h"

#include <algorithm>
#include <limits>

#include "holders.h"
#include "ids.h"
#include "keplibhelper/wireob_holder.h"
#include "tnlib/locale_ids.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

bool readElement(const CWireObject& bag, std::int32_t id, std::int32_t& value) {
    // Checking the kind first makes a property of another kind count as absent, and `value` is
    // left alone.
    return bag.isLongProp(id) && bag.GetPropLong(id, value);
}

bool readElement(const CWireObject& bag, std::int32_t id, SWCharString& value) {
    return bag.isStringProp(id) && bag.GetPropString(id, value);
}

// A total that is missing or isn't a long counts as 0, so a bag without one is an empty list;
// countOf throws just for a negative total.
std::int32_t totalOf(const CWireObject& list) {
    std::int32_t total = 0;
    readElement(list, WP_SI_TOTAL_N, total);
    return total;
}

template <class Error>
std::int32_t countOf(const CWireObject& list) {
    const std::int32_t total = totalOf(list);
    if (total < 0) throw Error();
    return total;
}

std::int32_t checkedElementId(std::int32_t index) {
    TN_ASSERT(index > 0);
    return listElementId(index);
}

bool isReadOnly(const CWireObject& bag, std::int32_t id) {
    TypeHolder::ConstPtr holder;
    return bag.GetPropWireProp(id, holder) && holder->isPropBitSet(CWireObject::ePropReadOnly);
}

bool readTranslation(const CWireObject& bag, PropKey id, SWCharString& value) {
    TypeHolder::ConstPtr holder;
    return bag.GetPropWireProp(id, holder) && !isDeleted(*holder) && readElement(bag, id, value);
}

/// Chinese and Serbian differ too much by region and script to fall back to the bare language.
SWCharString languageOf(const SWCharString& locale) {
    // The prefixes are upper case, so the locale must already be, as it is when GetLocalizedString
    // calls this.
    if (locale.starts_with(u"ZH") || locale.starts_with(u"SR")) return locale;
    const std::size_t underscore = locale.find(u'_');
    // "PT_BR" and "PT-BR" both give "PT". With neither separator the position is npos, and substr
    // returns the whole text.
    return locale.substr(0, underscore != locale.npos ? underscore : locale.find(u'-'));
}

}  // namespace

std::int32_t listElementId(std::int32_t number) {
    // Numbers up to kMaxIndex map to an id by arithmetic; others are looked up by their decimal
    // text as a property name.
    if (number >= 0 && number <= kMaxIndex) return numberedId(kListClass, number);
    return CWireObject::LookupProperty(SWCharStringConv::ToString(number));
}

ListElements::ListElements(const CWireObject& list) : ListElements(list, totalOf(list)) {}

ListElements::Element::Element(const CWireObject& list, std::int32_t total)
    : m_position(list, listElementId(1), false), m_lastId(listElementId(std::clamp(total, 0, kMaxIndex))) {}

std::int32_t ListElements::Element::number() const {
    return id() & kMaxIndex;
}

const CWireObject* ListElements::Element::bag() const {
    const auto* nested = holder().as<WireObjectHolder>();
    return nested ? nested->value().get() : nullptr;
}

CWireObject_Array_const::CWireObject_Array_const(const CWireObject& bag)
    : m_bag(bag), m_count(countOf<Error_NotAnArray>(bag)) {}

bool CWireObject_Array_const::GetAt(std::int32_t index, SWCharString& value) const {
    return readElement(m_bag, listElementId(index), value);
}

bool CWireObject_Array_const::GetAt(std::int32_t index, std::int32_t& value) const {
    return readElement(m_bag, listElementId(index), value);
}

CWireObject_Array::CWireObject_Array(CWireObject& bag) : m_bag(bag), m_count(countOf<Error_NotAnArray>(bag)) {}

bool CWireObject_Array::GetAt(std::int32_t index, SWCharString& value) const {
    return readElement(m_bag, checkedElementId(index), value);
}

bool CWireObject_Array::GetAt(std::int32_t index, std::int32_t& value) const {
    return readElement(m_bag, checkedElementId(index), value);
}

bool CWireObject_Array::SetAt(std::int32_t index, const SWCharString& value) {
    // The element is written before the count, so a failed write doesn't make the list longer.
    return m_bag.SetPropString(checkedElementId(index), value) && countUpTo(index);
}

bool CWireObject_Array::SetAt(std::int32_t index, std::int32_t value) {
    return m_bag.SetPropLong(checkedElementId(index), value) && countUpTo(index);
}

// With a count of 3, index 2 changes nothing, index 4 raises the total to 4, and index 6 returns
// false.
bool CWireObject_Array::countUpTo(std::int32_t index) {
    if (index <= m_count) return true;
    return index == m_count + 1 && m_bag.SetPropLong(WP_SI_TOTAL_N, ++m_count);
}

bool CWireObject_Array::Append(const SWCharString& value) {
    // The limit is tested first because m_count + 1 would overflow at the maximum.
    return m_count < std::numeric_limits<std::int32_t>::max() && SetAt(m_count + 1, value);
}

bool CWireObject_Array::Append(std::int32_t value) {
    return m_count < std::numeric_limits<std::int32_t>::max() && SetAt(m_count + 1, value);
}

bool CWireObject_Array::Remove(const SWCharString& value) {
    return removeEqual(SWCharStringHolder(value));
}

bool CWireObject_Array::Remove(std::int32_t value) {
    return removeEqual(LongHolder(value));
}

// Removes all equal elements and closes the gaps: removing "a" from a, b, A, c leaves b, c with a
// total of 2. Text is matched without regard to case. The first pass changes nothing, so a refusal
// leaves the list whole.
bool CWireObject_Array::removeEqual(const TypeHolder& value) {
    if (m_count < 1) return true;
    // Takes the old count, so the second pass still reaches the tail after the total has been
    // lowered.
    const ListElements elements(m_bag, m_count);
    const auto stays = [&](const TypeHolder& held) {
        // The kinds are compared first, since comparing holders of different kinds asserts.
        return held.getKind() != value.getKind() || held.compareNoCase(&value) != 0;
    };

    std::int32_t count = 0;
    for (const auto& element : elements) {
        // `count` is the number the element will move to. If that differs from its present number,
        // the slot there gets overwritten, which a read-only one forbids.
        if (stays(element.holder()) && ++count != element.number() && isReadOnly(m_bag, listElementId(count))) {
            TN_FAIL("false");
            return false;
        }
    }
    if (count == m_count) return true;
    if (!m_bag.SetPropLong(WP_SI_TOTAL_N, count)) return false;

    m_count = 0;
    for (const auto& element : elements) {
        const bool isKept = stays(element.holder());
        if (isKept && ++m_count == element.number()) continue;
        // An element moves to a lower number that the loop has already passed, so nothing unread
        // is overwritten. Its old slot is removed afterwards.
        if (isKept) m_bag.SetPropWireProp(listElementId(m_count), element.holder());
        m_bag.RemovePropW(element.id());
    }
    return true;
}

bool GetLocalizedString(const CWireObject& bag, const SWCharString& locale, SWCharString& value) {
    const SWCharString key = toUpperCase(locale);
    // For "fr-CA" the order is "FR-CA", "FR", the WP_EN_N entry, then the first property that
    // holds readable text. Entries marked as deleted are passed over at each step.
    if (readTranslation(bag, key, value) || readTranslation(bag, languageOf(key), value)) return true;
    if (readTranslation(bag, WP_EN_N, value)) return true;
    for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
        if (readTranslation(bag, property.id(), value)) return true;
    }
    return false;
}

bool GetLocalizedString(const CWireObject& bag, std::uint32_t lcid, SWCharString& value) {
    return GetLocalizedString(bag, SLocale::LcidToRfc1766(lcid), value);
}

}  // namespace Keplibhelper400
