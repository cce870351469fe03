// A set of bags with indexes on chosen properties, and the conjunctive queries that it answers.
//
// All matching is on text. A text property gives its text, a long its decimal text, a boolean "1" or "0", and a list
// (a nested bag of SI_TOTAL elements named "1", "2", ...) the texts of all its elements in order, nested lists
// flattened. A date-time gives its UTC text to the millisecond ("2026-12-29 08:30:00.250"), and the other numbers
// their shortest exact decimal text ("0.5"). An Any cannot be read, and so matches no term. Texts are compared without
// regard to case.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "keplibhelper/propwireob.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Below, at or above zero; zero when the two texts are the same value.
using QBComparator = int (*)(const TNLib400::SWCharString& a, const TNLib400::SWCharString& b);

/// Letter case ignored.
KEP_API int defaultComparator(const TNLib400::SWCharString& a, const TNLib400::SWCharString& b);
/// The same comparison as defaultComparator().
KEP_API int CaseInsensComparator(const TNLib400::SWCharString& a, const TNLib400::SWCharString& b);

/// Bags by identity: two bag objects of equal content are two members.
using QBBagSet = TNLib400::SISet<TNLib400::CSmartRefCountPtr<CPropWireObject>>;

/// At most one value text for each property id. A bag matches when it matches every term: when one of the texts of
/// the term's property equals the term's value. No terms match every bag. Not safe from two threads at once.
class KEP_API QBQuery : public TNLib400::CRefCount {
public:
    QBQuery() = default;
    QBQuery(const QBQuery& other) : CRefCount(other), m_terms(other.m_terms) {}
    QBQuery& operator=(const QBQuery& other) {
        m_terms = other.m_terms;
        return *this;
    }
    ~QBQuery() override = default;

    /// Each replaces an earlier term of `id`. A long becomes its decimal text, a boolean "1" or "0".
    void addTerm(std::int32_t id, std::int32_t value);
    void addTerm(std::int32_t id, const TNLib400::SWCharString& value);
    void addTerm(std::int32_t id, const char16_t* value) { addTerm(id, TNLib400::SWCharString(value)); }
    void addTerm(std::int32_t id, bool value);
    void removeTerm(std::int32_t id) { m_terms.erase(id); }
    void clear() { m_terms.clear(); }
    TNLib400::SIMap<std::int32_t, TNLib400::SWCharString> getTerms() const { return m_terms; }

private:
    TNLib400::SIMap<std::int32_t, TNLib400::SWCharString> m_terms;
};

/// One (property id, value text) pair.
class KEP_API QueryTerm {
public:
    QueryTerm(std::int32_t id, TNLib400::SWCharString value);
    QueryTerm(std::int32_t id, const char16_t* value) : QueryTerm(id, TNLib400::SWCharString(value)) {}
    QueryTerm(std::int32_t id, std::int32_t value);
    QueryTerm(std::int32_t id, bool value);
    QueryTerm(const QueryTerm&) = default;
    QueryTerm& operator=(const QueryTerm&) = default;
    ~QueryTerm() = default;

    int getID() const { return m_id; }
    /// The term keeps its value as text, and these leave `value` alone. Each tells whether the text is of that type:
    /// any text, a decimal long, or "1" or "0".
    bool getValue(std::int32_t& value) const;
    bool getValue(TNLib400::SWCharString& value) const;
    bool getValue(bool& value) const;

private:
    std::int32_t m_id;
    TNLib400::SWCharString m_value;
};

/// The bags of a cache, each held once, with one index for each chosen property id. A bag is refused when its content
/// equals that of a held bag: the same properties, each with the same texts in the same order, letter case ignored.
/// The bags are shared, never copied.
///
/// An index is filled as bags are added: a bag added before its index exists is not in it, and a term on that property
/// then finds only later bags. A bag whose values change after it was added stays under its old texts.
///
/// Not safe from two threads at once; the owner serialises its use. Reading a bag takes the bag's own lock. A failed
/// allocation throws KEPFrameworkException code 13, and keeps what was done before it.
class KEP_API QBSet : public TNLib400::CRefCount {
public:
    using Bag = TNLib400::CSmartRefCountPtr<CPropWireObject>;

    QBSet();
    /// One index for each id, with defaultComparator().
    explicit QBSet(const TNLib400::SIArray<std::int32_t>& ids);
    /// Id i gets comparator i, or defaultComparator() when the list of comparators is empty. Lists of other lengths
    /// are reported; ids beyond the comparators then get defaultComparator().
    QBSet(const TNLib400::SIArray<std::int32_t>& ids, const TNLib400::SIArray<QBComparator>& comparators);
    /// Shares the bags, and has indexes of its own with the same entries.
    QBSet(const QBSet& other);
    QBSet& operator=(const QBSet& other);
    ~QBSet() override;

    /// Does nothing for an id that has an index already.
    void addIndex(std::int32_t id, QBComparator comparator);

    /// False, with nothing changed, when contains(bag).
    bool add(const Bag& bag);
    void addAll(const QBBagSet& bags);
    /// Removes the bag itself or, when it is not held, the held bag of equal content.
    void remove(const Bag& bag);
    void removeAll(QBBagSet& bags);
    /// The bag itself, or a bag of equal content, is held.
    bool contains(const Bag& bag);
    /// False when `bags` has more members than the set; else whether each is contained.
    bool containsAll(const QBBagSet& bags);

    /// The first bag, by identity, that matches the one term; null when none does.
    Bag get(std::int32_t id, const TNLib400::SWCharString& value);
    /// Replaces `results` with the bags that match every term, and returns whether there are any. `query` is not null.
    bool query(const TNLib400::CSmartRefCountPtr<QBQuery>& query, QBBagSet& results);
    /// Replaces `out` with every bag.
    void bags(QBBagSet& out);
    unsigned int size();

private:
    class Index;
    using Terms = TNLib400::SIMap<std::int32_t, TNLib400::SWCharString>;

    /// Appends the texts of the property to `values`; false, keeping what was appended, when it cannot be read.
    bool getProperty(const Bag& bag, std::int32_t id, TNLib400::SIArray<TNLib400::SWCharString>& values);
    bool matchList(const TNLib400::SIArray<TNLib400::SWCharString>& a,
                   const TNLib400::SIArray<TNLib400::SWCharString>& b);
    bool matchHelper(const Terms& terms, const Bag& bag);
    void continueQuery(const Terms& terms, QBBagSet& results);
    /// Adds the held bags of equal content to `results`, and returns whether it has any.
    bool find(const Bag& bag, QBBagSet& results);

    void enterIntoIndexes(const Bag& bag);
    void takeOutOfIndexes(const Bag& bag);
    Bag equalContentTarget(const Bag& bag);
    bool sameContent(const Bag& candidate, const Bag& bag);

    std::map<std::int32_t, std::unique_ptr<Index>> m_indexes;
    QBBagSet m_bags;
};

}  // namespace Keplibhelper400
