/*
 * Keeps a set of property bags that can be searched by property values, with optional indexes per
 * property id. Every value is first turned into one or more texts, and indexes, queries and
 * comparisons of content all work on those texts. A query narrows the bags by the indexed terms,
 * then scans what is left for the others. Adding and removing go through the same search, because
 * a bag counts as present when the set holds either that very object or one of equal content. The
 * bag set and the indexes must therefore change together, and indexes belong in place before the
 * first bag.
 */
#include "kepframework/qbset.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kepframework/framework_exception.h"
#include "keplibhelper/wireobjhelper.h"
#include "tnlib/date_time.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using Texts = SIArray<SWCharString>;

/// Texts that compareNoCase() finds equal hash alike, whatever letters they fold.
struct FoldedHash {
    std::size_t operator()(std::u16string_view text) const { return hashNoCase(text); }
};

struct FoldedEqual {
    bool operator()(std::u16string_view a, std::u16string_view b) const { return compareNoCase(a, b) == 0; }
};

// Hashes the address, so an entry tells bags apart as objects; equality of content is decided by
// QBSet::find() and sameContent().
struct BagHash {
    std::size_t operator()(const CPropWireObject::Ptr& bag) const { return std::hash<CPropWireObject*>()(bag.get()); }
};

/// The bags of one entry of an index.
using EntryBags = std::unordered_set<CPropWireObject::Ptr, BagHash>;

/// The bags of `all` that are in every entry, found from the smallest entry.
void intersect(const QBBagSet& all, const std::vector<const EntryBags*>& entries, QBBagSet& results) {
    // Needs at least one entry, since the result of min_element is dereferenced; query() calls
    // this only when it has some. With entries of 1000 and 3 bags, just the 3 are tested.
    const EntryBags* smallest = *std::min_element(
        entries.begin(), entries.end(), [](const EntryBags* a, const EntryBags* b) { return a->size() < b->size(); });
    const auto inEvery = [&](const CPropWireObject::Ptr& bag) {
        // An index can still hold a bag that the set has dropped: it is entered under the texts it
        // had when added but taken out under those it has when removed. The look-up in `all` keeps
        // such a bag out of the results.
        return all.contains(bag) && std::all_of(entries.begin(), entries.end(),
                                                [&](const EntryBags* entry) { return entry->contains(bag); });
    };
    for (const auto& bag : *smallest) {
        if (inEvery(bag)) results.insert(bag);
    }
}

// Declared ahead because readList() and readTexts() call each other: an element of a list may
// itself be a list.
bool readTexts(CPropWireObject& bag, std::int32_t id, Texts& values);

/// The texts of a list's elements, "1" to SI_TOTAL, nested lists flattened.
bool readList(CPropWireObject& bag, std::int32_t id, Texts& values) {
    CPropWireObject::Ptr list;
    if (bag.GetPropertyBag(id, list) != CPropWireObject::eNoError) {
        TN_FAIL("false", "Failed to get property bag for property id:%1", id);
        return false;
    }
    if (!list->isExistingPropName(WP_SI_TOTAL_N)) {
        TN_FAIL("subBag->isExistingPropName(WP_SI_TOTAL_N)", "Only support SI_TOTAL format in the property bag");
    }
    std::int32_t total = 0;
    std::int32_t flags = 0;
    if (!list->GetProperty(WP_SI_TOTAL_N, total, flags)) return false;
    // A missing element ends the walk, so a count from outside costs no more than the elements that are there.
    for (std::int32_t number = 1; number <= total; ++number) {
        // Texts read before a missing element stay in `values`: with a total of 3 and elements "a"
        // and "b" only, the result is false and `values` has gained both. A total of 0 succeeds
        // and adds nothing.
        if (!readTexts(*list, listElementId(number), values)) {
            TN_FAIL("false", "Failed to get property %1 from property bag", number);
            return false;
        }
    }
    return true;
}

template <class T>
bool readScalar(const CPropWireObject& bag, std::int32_t id, T& value) {
    std::int32_t flags = 0;
    return bag.GetProperty(id, value, flags);
}

/// A moment as its UTC text to the millisecond, "yyyy-MM-dd HH:mm:ss.fff", the same wherever the bag was made; empty
/// for an invalid one.
SWCharString dateTimeText(const SDateTime& moment) {
    if (!moment.moment()) return {};
    SWCharString text = moment.Format(u"yyyy-MM-dd HH:mm:ss.", STimeZone::TZ_UTC());
    // The format above stops after the dot, so the milliseconds are appended here, padded to three
    // digits: 7 gives "007", 45 gives "045" and 120 stays as it is. Without the padding, 7 ms and
    // 700 ms would not sort or read as fractions of a second.
    const std::int32_t milliseconds = moment.time().GetTotalMilliseconds() % 1000;
    if (milliseconds < 100) text += u'0';
    if (milliseconds < 10) text += u'0';
    return text + SWCharStringConv::ToString(milliseconds);
}

bool readDateTime(const CPropWireObject& bag, std::int32_t id, Texts& values) {
    SDateTime moment;
    if (!readScalar(bag, id, moment)) return false;
    values.Add(dateTimeText(moment));
    return true;
}

// Appends to `values` and does not clear it, which is what lets readList() flatten. An absent
// property is a plain false with no failure reported, as matchHelper() meets that case in ordinary
// queries.
bool readTexts(CPropWireObject& bag, std::int32_t id, Texts& values) {
    if (!bag.isExistingPropName(id)) return false;
    if (bag.isStringProp(id)) {
        SWCharString text;
        if (!readScalar(bag, id, text)) return false;
        values.Add(std::move(text));
        return true;
    }
    if (bag.isBoolProp(id)) {
        bool value = false;
        if (!readScalar(bag, id, value)) return false;
        // Must stay the same texts that QBQuery::addTerm() stores for a bool, or such terms would
        // find nothing. It also makes true and the number 1 equal in content, as both read "1".
        values.Add(value ? u"1" : u"0");
        return true;
    }
    if (bag.isLongProp(id)) {
        std::int32_t value = 0;
        if (!readScalar(bag, id, value)) return false;
        values.Add(SWCharStringConv::ToString(value));
        return true;
    }
    if (bag.isBagProp(id)) return readList(bag, id, values);
    if (bag.isDateTimeProp(id)) return readDateTime(bag, id, values);
    // The other numbers give their shortest exact decimal text; an Any gives none.
    SWCharString text;
    if (readScalar(bag, id, text)) {
        values.Add(std::move(text));
        return true;
    }
    TN_FAIL("false", "Property value can be a scalar or a list; an Any is not supported");
    return false;
}

// Compares function addresses: just these two are known to agree with hashNoCase(), so any other
// comparator, even one that ignores case too, takes the slower list of entries.
bool isFolding(QBComparator comparator) {
    return comparator == defaultComparator || comparator == CaseInsensComparator;
}

}  // namespace

int defaultComparator(const SWCharString& a, const SWCharString& b) {
    return compareNoCase(a, b);
}

int CaseInsensComparator(const SWCharString& a, const SWCharString& b) {
    return compareNoCase(a, b);
}

/// Value texts to the bags that were added with them. With a comparator that ignores letter case a text is found by
/// one hashed look-up; any other comparator is asked about every entry.
class QBSet::Index {
public:
    explicit Index(QBComparator comparator) : m_comparator(comparator), m_folding(isFolding(comparator)) {}

    /// The bags of the entry that the comparator finds equal to `text`; null when there is none.
    const EntryBags* lookup(const SWCharString& text) const {
        // One of the two containers is in use for the life of the index, chosen by m_folding; the
        // other stays empty.
        if (m_folding) {
            const auto entry = m_folded.find(text);
            return entry == m_folded.end() ? nullptr : &entry->second;
        }
        for (const auto& [key, bags] : m_compared) {
            if (m_comparator(key, text) == 0) return &bags;
        }
        return nullptr;
    }

    void enter(const SWCharString& text, const Bag& bag) {
        if (m_folding) {
            // The first spelling becomes the key and later ones join it: after "Abc", a bag
            // entered under "ABC" lands in the same entry.
            m_folded[text].insert(bag);
            return;
        }
        // The cast only undoes the const of lookup(), as the entry belongs to this non-const
        // index. The pointer must not be kept past this call, since a later emplace_back() may
        // move the entries.
        auto* bags = const_cast<EntryBags*>(lookup(text));
        if (!bags) bags = &m_compared.emplace_back(text, EntryBags()).second;
        bags->insert(bag);
    }

    // Leaves an entry in place when its last bag goes, so whoever looks one up must expect it to
    // be empty, as query() does.
    void takeOut(const SWCharString& text, const Bag& bag) {
        if (m_folding) {
            if (const auto entry = m_folded.find(text); entry != m_folded.end()) entry->second.erase(bag);
            return;
        }
        for (auto& [key, bags] : m_compared) {
            if (m_comparator(key, text) == 0) bags.erase(bag);
        }
    }

private:
    QBComparator m_comparator;
    bool m_folding;
    std::unordered_map<SWCharString, EntryBags, FoldedHash, FoldedEqual> m_folded;
    std::vector<std::pair<SWCharString, EntryBags>> m_compared;
};

QBSet::QBSet() = default;

QBSet::QBSet(const SIArray<std::int32_t>& ids) : QBSet(ids, {}) {}

QBSet::QBSet(const SIArray<std::int32_t>& ids, const SIArray<QBComparator>& comparators) {
    const std::uint32_t size = ids.GetSize();
    const std::uint32_t comparatorSize = comparators.GetSize();
    if (comparatorSize != 0 && comparatorSize != size) {
        TN_FAIL("size == comparatorSize", "The size of id list and comparator list should be equal");
    }
    // Without comparators every id gets the default one. The bound check also covers a shorter
    // list: with 3 ids and 1 comparator, the second and third ids fall back to the default.
    for (std::uint32_t i = 0; i < size; ++i) addIndex(ids[i], i < comparatorSize ? comparators[i] : defaultComparator);
}

QBSet::QBSet(const QBSet& other) : CRefCount(other), m_bags(other.m_bags) {
    // Each index is duplicated, so the two sets can change separately, but the entries still point
    // to the same bags.
    for (const auto& [id, index] : other.m_indexes) m_indexes.emplace(id, std::make_unique<Index>(*index));
}

QBSet& QBSet::operator=(const QBSet& other) {
    if (this != &other) {
        // The copy is made in full before anything is swapped, so a failure while copying leaves
        // this set as it was. The CRefCount base is not assigned.
        QBSet copy(other);
        std::swap(m_indexes, copy.m_indexes);
        std::swap(m_bags, copy.m_bags);
    }
    return *this;
}

QBSet::~QBSet() = default;

// An id that is already indexed keeps its first comparator. A new index starts empty and bags
// already in the set are not entered into it, so call this before adding bags.
void QBSet::addIndex(std::int32_t id, QBComparator comparator) {
    if (m_indexes.contains(id)) return;
    withFrameworkMemory([&] { m_indexes.emplace(id, std::make_unique<Index>(comparator)); });
}

bool QBSet::add(const Bag& bag) {
    // A different object with equal content is refused as well, not just the same pointer.
    if (contains(bag)) return false;
    withFrameworkMemory([&] {
        m_bags.insert(bag);
        enterIntoIndexes(bag);
    });
    return true;
}

void QBSet::addAll(const QBBagSet& bags) {
    for (const Bag& bag : bags) add(bag);
}

void QBSet::remove(const Bag& bag) {
    withFrameworkMemory([&] {
        // Held by value, because the erase below drops the set's own reference while
        // takeOutOfIndexes() still has to read the bag. Without the same object in the set, one of
        // equal content is removed in its place.
        const Bag target = m_bags.contains(bag) ? bag : equalContentTarget(bag);
        if (!target) return;
        m_bags.erase(target);
        takeOutOfIndexes(target);
    });
}

void QBSet::removeAll(QBBagSet& bags) {
    for (const Bag& bag : bags) remove(bag);
}

bool QBSet::contains(const Bag& bag) {
    if (m_bags.contains(bag)) return true;
    QBBagSet equal;
    return find(bag, equal);
}

bool QBSet::containsAll(const QBBagSet& bags) {
    if (bags.size() > m_bags.size()) return false;
    return std::all_of(bags.begin(), bags.end(), [this](const Bag& bag) { return contains(bag); });
}

// When several bags match, the one that comes first in the iteration order of the results is
// returned; null when none does.
QBSet::Bag QBSet::get(std::int32_t id, const SWCharString& value) {
    auto single = withFrameworkMemory([] { return makeRef<QBQuery>(); });
    single->addTerm(id, value);
    QBBagSet results;
    return query(single, results) ? *results.begin() : Bag();
}

// The terms are joined by "and", and a query without terms yields every bag. Indexed ids are
// compared by their index's comparator, the others by compareNoCase(), so indexing an id with
// another comparator can change what a query finds.
bool QBSet::query(const CSmartRefCountPtr<QBQuery>& query, QBBagSet& results) {
    return withFrameworkMemory([&] {
        results.clear();
        if (m_bags.empty()) return false;
        Terms unindexed;
        std::vector<const EntryBags*> entries;
        for (const auto& [id, value] : query->getTerms()) {
            const auto index = m_indexes.find(id);
            if (index == m_indexes.end()) {
                unindexed.emplace(id, value);
                continue;
            }
            const EntryBags* entry = index->second->lookup(value);
            // One indexed term without bags settles the whole query, and `results` is already
            // empty at this point.
            if (!entry || entry->empty()) return false;
            entries.push_back(entry);
        }
        if (entries.empty()) {
            // No term has an index, so every bag is a candidate and continueQuery() reads the
            // properties of each.
            results = m_bags;
        } else {
            intersect(m_bags, entries, results);
        }
        if (!results.empty() && !unindexed.empty()) continueQuery(unindexed, results);
        return !results.empty();
    });
}

void QBSet::bags(QBBagSet& out) {
    out = m_bags;
}

unsigned int QBSet::size() {
    return static_cast<unsigned int>(m_bags.size());
}

bool QBSet::getProperty(const Bag& bag, std::int32_t id, Texts& values) {
    return readTexts(*bag, id, values);
}

bool QBSet::matchList(const Texts& a, const Texts& b) {
    return a.GetSize() == b.GetSize() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const SWCharString& x, const SWCharString& y) { return compareNoCase(x, y) == 0; });
}

bool QBSet::matchHelper(const Terms& terms, const Bag& bag) {
    for (const auto& term : terms) {
        Texts texts;
        if (!getProperty(bag, term.first, texts)) return false;
        const auto same = [&term](const SWCharString& text) { return compareNoCase(text, term.second) == 0; };
        // One matching text is enough: a list of "a" and "b" satisfies a term of "b". This agrees
        // with the indexes, where enterIntoIndexes() puts a bag under each of its texts.
        if (std::none_of(texts.begin(), texts.end(), same)) return false;
    }
    return true;
}

void QBSet::continueQuery(const Terms& terms, QBBagSet& results) {
    std::erase_if(results, [&](const Bag& bag) { return !matchHelper(terms, bag); });
}

bool QBSet::find(const Bag& bag, QBBagSet& results) {
    return withFrameworkMemory([&] {
        auto byContent = makeRef<QBQuery>();
        CPropList ids;
        bag->GetPropertyIds(ids);
        for (const std::int32_t id : ids) {
            Texts texts;
            if (!getProperty(bag, id, texts)) {
                TN_FAIL("false", "property with id %1 should exist in the passing property bag", id);
                // Leaving the term out merely widens the candidates. sameContent() reads the
                // property again and fails on it, so a bag with an unreadable property equals no
                // other by content.
                continue;
            }
            // A query keeps one value per id, so for a list just its last text becomes the term:
            // "a", "b" searches for "b". That is enough to preselect, as sameContent() then
            // compares the full lists.
            for (const SWCharString& text : texts) byContent->addTerm(id, text);
        }
        QBBagSet candidates;
        query(byContent, candidates);
        for (const Bag& candidate : candidates) {
            if (sameContent(candidate, bag)) results.insert(candidate);
        }
        return !results.empty();
    });
}

void QBSet::enterIntoIndexes(const Bag& bag) {
    for (const auto& [id, index] : m_indexes) {
        // A bag without the property is absent from that index, so a query on the id passes it
        // over.
        if (!bag->isExistingPropName(id)) continue;
        Texts texts;
        const bool bFound = getProperty(bag, id, texts);
        if (!bFound) TN_FAIL("bFound", "The property should exist: %1", id);
        for (const SWCharString& text : texts) index->enter(text, bag);
    }
}

void QBSet::takeOutOfIndexes(const Bag& bag) {
    // Also the texts read before a failure, under which enterIntoIndexes() put the bag.
    for (const auto& [id, index] : m_indexes) {
        Texts texts;
        getProperty(bag, id, texts);
        for (const SWCharString& text : texts) index->takeOut(text, bag);
    }
}

QBSet::Bag QBSet::equalContentTarget(const Bag& bag) {
    QBBagSet matches;
    if (!find(bag, matches)) return Bag();
    if (matches.size() != 1) {
        TN_FAIL("results.GetCount() == 1", "There should only one matching object, actually find %1 matching objects",
                matches.size());
    }
    // With several matches the first in iteration order is taken, after the failure is reported.
    return *matches.begin();
}

bool QBSet::sameContent(const Bag& candidate, const Bag& bag) {
    CPropList candidateIds;
    CPropList bagIds;
    candidate->GetPropertyIds(candidateIds);
    bag->GetPropertyIds(bagIds);
    // With equal counts it is enough to walk one side: if every id of the candidate is also in the
    // bag, the bag has no further ones. The texts must agree in order as well as in number,
    // ignoring case.
    if (candidateIds.GetSize() != bagIds.GetSize()) return false;
    for (const std::int32_t id : candidateIds) {
        Texts theirs;
        Texts ours;
        if (!getProperty(candidate, id, theirs) || !getProperty(bag, id, ours) || !matchList(theirs, ours)) {
            return false;
        }
    }
    return true;
}

void QBQuery::addTerm(std::int32_t id, std::int32_t value) {
    m_terms[id] = SWCharStringConv::ToString(value);
}

void QBQuery::addTerm(std::int32_t id, const SWCharString& value) {
    // Replaces an earlier term of the same id, so a query cannot ask for two values of one
    // property.
    m_terms[id] = value;
}

void QBQuery::addTerm(std::int32_t id, bool value) {
    m_terms[id] = value ? u"1" : u"0";
}

QueryTerm::QueryTerm(std::int32_t id, SWCharString value) : m_id(id), m_value(std::move(value)) {}

QueryTerm::QueryTerm(std::int32_t id, std::int32_t value) : m_id(id), m_value(SWCharStringConv::ToString(value)) {}

QueryTerm::QueryTerm(std::int32_t id, bool value) : m_id(id), m_value(value ? u"1" : u"0") {}

bool QueryTerm::getValue(std::int32_t& /*value*/) const {
    std::int32_t number = 0;
    return SWCharStringConv::FromString(m_value, number) && SWCharStringConv::ToString(number) == m_value;
}

bool QueryTerm::getValue(SWCharString& /*value*/) const {
    return true;
}

bool QueryTerm::getValue(bool& /*value*/) const {
    return m_value == u"1" || m_value == u"0";
}

}  // namespace Keplibhelper400
