// Lists and translations inside bags. A list is SI_TOTAL and the elements named "1", "2" and so on.
#pragma once

#include <cstdint>
#include <iterator>

#include "keplibhelper/wireob.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The id of a list's element.
KEP_API std::int32_t listElementId(std::int32_t number);

/// The elements of a list that are present, in order, at a cost that does not depend on its total:
///
///     for (const auto& element : ListElements(list)) {
///         if (const CWireObject* bag = element.bag()) ...
///
/// The list may change meanwhile, but must outlive the walk. Numbers above 0xFFFFFF are dynamic names, and not visited.
class KEP_API ListElements {
public:
    class KEP_API Element {
    public:
        Element(const CWireObject& list, std::int32_t total);

        /// From 1. A step of more than one shows a gap.
        std::int32_t number() const;
        std::int32_t id() const { return m_position.id(); }
        const TypeHolder& holder() const { return *m_position.holder(); }
        /// Null unless the element is a nested bag. Good as long as CWireObject::GetPropBag() says.
        const CWireObject* bag() const;

        // An element is its own iterator.
        const Element& operator*() const { return *this; }
        void operator++() { m_position.advance(); }
        bool operator==(std::default_sentinel_t) const { return m_position.atEnd() || id() > m_lastId; }

    private:
        CWireObject::PropIterator m_position;
        std::int32_t m_lastId;
    };

    /// Up to SI_TOTAL, which counts as 0 unless it is a long.
    explicit ListElements(const CWireObject& list);
    ListElements(const CWireObject& list, std::int32_t total) : m_list(list), m_total(total) {}

    std::int32_t total() const { return m_total; }
    Element begin() const { return {m_list, m_total}; }
    std::default_sentinel_t end() const { return {}; }

private:
    const CWireObject& m_list;
    std::int32_t m_total;
};

/// A view of a list, which must outlive it. It reads the count once, and its indexes start at 1.
class KEP_API CWireObject_Array_const {
public:
    struct Error_NotAnArray {};

    /// Throws Error_NotAnArray for a negative SI_TOTAL.
    explicit CWireObject_Array_const(const CWireObject& bag);

    std::int32_t GetCount() const { return m_count; }
    /// False for an element that is absent or of another type.
    bool GetAt(std::int32_t index, TNLib400::SWCharString& value) const;
    bool GetAt(std::int32_t index, std::int32_t& value) const;

private:
    const CWireObject& m_bag;
    std::int32_t m_count;
};

/// The same view, for writing.
class KEP_API CWireObject_Array {
public:
    struct Error_NotAnArray {};

    explicit CWireObject_Array(CWireObject& bag);

    std::int32_t GetCount() const { return m_count; }
    bool GetAt(std::int32_t index, TNLib400::SWCharString& value) const;
    bool GetAt(std::int32_t index, std::int32_t& value) const;
    /// The index after the last appends. One further on is stored too, but is not counted and gives false.
    bool SetAt(std::int32_t index, const TNLib400::SWCharString& value);
    bool SetAt(std::int32_t index, std::int32_t value);
    bool Append(const TNLib400::SWCharString& value);
    bool Append(std::int32_t value);
    /// Removes every equal element of that type, letter case ignored, and closes the gaps. False, with nothing changed,
    /// when that would overwrite a read-only property.
    bool Remove(const TNLib400::SWCharString& value);
    bool Remove(std::int32_t value);

private:
    bool countUpTo(std::int32_t index);
    bool removeEqual(const TypeHolder& value);

    CWireObject& m_bag;
    std::int32_t m_count;
};

/// From a bag of texts named by locale ("FR_CA", "FR"): that of the locale, of its language, of "EN", or else the
/// first.
KEP_API bool GetLocalizedString(const CWireObject& bag, const TNLib400::SWCharString& locale,
                                TNLib400::SWCharString& value);
KEP_API bool GetLocalizedString(const CWireObject& bag, std::uint32_t lcid, TNLib400::SWCharString& value);

}  // namespace Keplibhelper400
