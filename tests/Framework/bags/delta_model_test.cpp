// Random edits down to a given depth of a tracked tree, sent to a peer round by round as deltas, leave the peer equal
// to the source, leave no reader of the source a mark below the top or a list that counts what it lacks, and leave the
// source nothing kept for the peer once the top's cleanup has served. Full texts, cleanups below the top, releases of
// the child references, assignments, Sets of copies, copies into a new top, appends, merges, texts, single holders,
// copied and updated properties run among the edits; children are held across them or let go; and the top is cleaned as
// a whole or id by id.
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "bags.h"

namespace test {
namespace {

using Bag = CPropWireObject;

constexpr const char* kStart =
    "3&1={3&1={3&1=1,03&2=a,0P},2z&2=2,03&U=2,03&.1={3&1=3,03&2={},2z},2z&.2=b,0P},2z&2={3&3=c,0P},2z&3=4,03";
/// A count from the environment, for longer runs than CI's, else `fallback`.
int countFrom(const char* name, int fallback) {
    const char* const text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

const unsigned kSeeds = static_cast<unsigned>(countFrom("KEP_DELTA_MODEL_SEEDS", 200));
const int kRounds = countFrom("KEP_DELTA_MODEL_ROUNDS", 15);

/// The number of a member, or 0 for an id that is none.
std::int32_t memberNumber(std::int32_t id) {
    return id >> 24 == 1 ? id & 0xFFFFFF : 0;
}

/// What a reader of the source would misread: a deletion mark below the top, where every removal is outright, or a list
/// whose count is not the number of its members. Empty when there is nothing.
std::string misread(const CWireObject& bag, int depth = 0) {
    std::int32_t count = 0;
    std::int32_t flags = 0;
    std::int32_t members = 0;
    const bool isList = bag.GetPropLong(WP_SI_TOTAL_N, count, &flags) && !(flags & kDelete);
    for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
        const std::string where = "property " + std::to_string(property.id()) + " at depth " + std::to_string(depth);
        if (depth > 0 && (property.holder()->getFlag() & kDelete)) return "a mark in " + where;
        if (property.holder()->getFlag() & kDelete) continue;
        members += memberNumber(property.id()) > 0 && memberNumber(property.id()) <= count;
        if (property.holder()->getKind() != tcPropBag) continue;
        if (std::string inside = misread(bag.GetPropBag(property.id()), depth + 1); !inside.empty()) return inside;
    }
    if (isList && members != count) return "a count of " + std::to_string(count) + " over " + std::to_string(members);
    return {};
}

/// What the source still keeps for the peer below the top: the marks that a tracked copy's delta writes inside the
/// nested bags when all its top-level properties are dirty. Empty when there is nothing.
std::string keptBelowTop(const Bag& source) {
    const Tracked copy = new Bag(source);
    CPropList ids;
    copy->GetPropertyIds(ids);
    for (unsigned index = 0; index < ids.GetSize(); ++index) copy->MarkPropertyDirty(ids[index]);
    const std::function<bool(const CWireObject&, int)> marked = [&](const CWireObject& bag, int depth) {
        for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
            const bool isMark = property.holder()->getFlag() & kDelete;
            if (isMark && depth > 0) return true;
            if (!isMark && property.holder()->getKind() == tcPropBag &&
                marked(bag.GetPropBag(property.id()), depth + 1))
                return true;
        }
        return false;
    };
    const std::string delta = copy->MakeURLADelta();
    return marked(CWireObject(delta), 0) ? delta : "";
}

class Round {
public:
    Round(unsigned seed, int deepest) : m_random(seed), m_deepest(deepest) {}

    /// Edits a bag that it reaches from `top` through nested bags that are not marked as deleted.
    void editSomewhere(const Tracked& top) {
        int depth = 0;
        const Tracked bag = reach(top, static_cast<int>(pick(m_deepest + 1)), depth);
        edit(*bag, depth < m_deepest);
        if (pick(4) == 0) m_held.push_back(bag);
    }

    /// One of the calls that may run between the edits and the delta, none of which has the delta served. A copy into
    /// a new top takes the place of `top`.
    void beforeDelta(Tracked& top) {
        int depth = 0;
        const Tracked bag = reach(top, static_cast<int>(pick(m_deepest + 1)), depth);
        switch (pick(12)) {
        case 0: top->MakeFullURLA(); break;
        case 1: top->MakeFullURLW(); break;
        case 2:
            if (bag != top) bag->CleanupDirtyProperties();
            break;
        case 3:
            if (bag != top) bag->CleanupDirtyProperty(static_cast<std::int32_t>(1 + pick(4)));
            break;
        case 4: top->RemoveChildReferences(); break;
        case 5: [](CTopLevelPropWireObjectPtr) {}(CTopLevelPropWireObjectPtr(shareRef(top.get()).detach())); break;
        case 6:
        case 7: assign(top, bag, depth); break;
        case 8: top = copyIntoANewTop(top); break;
        case 9: m_held.clear(); break;
        case 10: takeIn(*bag, bag == top, depth < m_deepest); break;
        default: break;
        }
    }

    /// The top's cleanup, or that of each of its ids or of each id that the delta names, as a server does that sends
    /// one property at a time.
    void served(const Tracked& top, const std::string& delta) {
        if (pick(3) == 0) return top->CleanupDirtyProperties();
        CPropList ids;
        (pick(2) == 0 ? static_cast<const CWireObject&>(*top) : CWireObject(delta)).GetPropertyIds(ids);
        for (unsigned index = 0; index < ids.GetSize(); ++index) top->CleanupDirtyProperty(ids[index]);
    }

    std::size_t pick(std::size_t count) { return m_random() % count; }

private:
    /// A bag down to `wanted` levels below `top`, and its depth.
    Tracked reach(const Tracked& top, int wanted, int& depth) {
        Tracked bag = top;
        for (depth = 0; depth < wanted; ++depth) {
            const std::vector<std::int32_t> nested = nestedIds(*bag);
            if (nested.empty()) break;
            bag = childOf(bag, nested[pick(nested.size())]);
        }
        return bag;
    }

    /// Gives `bag` the content of a copy of itself, of an empty bag, of another tree or of a bag of its own tree that
    /// lies no higher. The other tree keeps a removed property in place.
    void assign(const Tracked& top, const Tracked& bag, int depth) {
        const Tracked other = tracked(pick(2) == 0 ? "3&1=7,03&2=x,0P&U=1,03&.1=m,0P" : "3&1=7,03&2=x,0P&4={},2z");
        other->RemoveProperty(static_cast<std::int32_t>(1 + pick(2)));
        int alike = 0;
        const Tracked same = reach(top, depth + static_cast<int>(pick(2)), alike);
        if (!other->isBagProp(4) || depth == m_deepest) other->RemoveProperty(4);
        switch (pick(7)) {
        case 0: *bag = Bag(*bag); break;
        case 1: bag->Set(Bag(*bag), 0u, 0u); break;
        case 2: *bag = CWireObject(*bag); break;
        case 3: *bag = Bag(); break;
        case 4: *bag = *other; break;
        case 5: bag->Set(*other, CWireObject::ePropNoFilter, false); break;
        default:
            if (alike >= depth) *bag = *same;
        }
    }

    /// Takes another bag's properties into `bag` with the flags that they bring: at the top only dirty ones, which the
    /// peer must hear, and by no merge, whose changes a top does not send on. The other bag may hold marks, in place or
    /// in a nested bag.
    void takeIn(Bag& bag, bool atTop, bool mayNest) {
        const char* const texts[] = {"3&1=7,03&2=x,0P", "3&3=,93&1=5,03", "3&4={3&1=9,03},2z&2=y,0P",
                                     "3&4={3&2=,93&3=3,03},2z&1=6,03"};
        const Tracked other = tracked(texts[pick(mayNest ? 4 : 2)]);
        if (pick(2) == 0) other->RemoveProperty(static_cast<std::int32_t>(1 + pick(3)));
        CPropList ids;
        other->GetPropertyIds(ids);
        if (atTop || pick(2) == 0) {
            for (unsigned index = 0; index < ids.GetSize(); ++index) other->MarkPropertyDirty(ids[index]);
        }
        const CWireObject source(other->MakeFullURLA());
        const std::int32_t id = ids[static_cast<unsigned>(pick(ids.GetSize()))];
        TypeHolder::ConstPtr holder;
        switch (pick(atTop ? 6 : 8)) {
        case 0: bag.Append(source); break;
        case 1: bag.Set(source.MakeURLA()); break;
        case 2:
            if (source.GetPropWireProp(id, holder, true)) bag.SetPropWireProp(id, *holder);
            break;
        case 3: bag.CopyProperty(id, other, nullptr); break;
        case 4: bag.CopyProperty(id, CSmartRefCountPtr<CWireObject>(new CWireObject(source)), nullptr); break;
        case 5: bag.UpdateProp(id, source); break;
        case 6: CWireObject::AppendWireObject(bag, source); break;
        default: CWireObject::ApplyDelta(bag, source);
        }
    }

    Tracked copyIntoANewTop(const Tracked& top) {
        Tracked fresh;
        switch (pick(4)) {
        case 0:
            fresh = new Bag;
            *fresh = *top;
            break;
        case 1:
            fresh = new Bag;
            fresh->Set(*top, 0u, 0u);
            break;
        case 2: fresh = new Bag(*top); break;
        default: fresh = new Bag(top.get(), kV3);
        }
        return fresh;
    }

    /// With `plainOnly`, those that are no members.
    static std::vector<std::int32_t> nestedIds(const CWireObject& bag, bool plainOnly = false) {
        std::vector<std::int32_t> ids;
        for (auto property = bag.GetPropertyIteratorNoDeletes(); !property.atEnd(); property.advance()) {
            const bool isMember = memberNumber(property.id()) > 0;
            if (property.holder()->getKind() == tcPropBag && !(plainOnly && isMember)) ids.push_back(property.id());
        }
        return ids;
    }

    /// A nested bag moves onto another one, which may be a list.
    void renameOntoBag(Bag& bag) {
        const std::vector<std::int32_t> nested = nestedIds(bag, true);
        if (nested.empty()) return;
        bag.RenameProperty(nameOf(nested[pick(nested.size())]), nameOf(nested[pick(nested.size())]));
    }

    static SWCharString nameOf(std::int32_t id) { return u"#" + SWCharStringFromAscii(std::to_string(id)) + u"#"; }

    void edit(Bag& bag, bool mayNest) {
        const auto id = static_cast<std::int32_t>(1 + pick(4));
        const auto other = static_cast<std::int32_t>(1 + pick(4));
        const auto member = static_cast<std::int32_t>(1 + pick(3));
        const SWCharString texts[] = {u"a", u"b", u"3&1=7,03&2=x,0P"};
        switch (pick(16)) {
        case 0: bag.SetProperty(id, static_cast<std::int32_t>(pick(3))); break;
        case 1: bag.SetProperty(id, texts[pick(3)]); break;
        case 2: bag.AddProperty(id, static_cast<std::int32_t>(pick(3)), 0); break;
        case 3:
        case 4: bag.RemoveProperty(id); break;
        case 5: bag.RenameProperty(nameOf(id), nameOf(other)); break;
        case 6:
            if (mayNest) bag.AddPropertyBag(id);
            break;
        case 7: bag.SetMemberManagedProperties(WP_SI_TOTAL_N, u""); break;
        case 8: bag.AddMember(texts[pick(2)]); break;
        case 9:
            if (mayNest) bag.AddMemberBag();
            break;
        case 10: bag.SetMember(member, static_cast<std::int32_t>(pick(3))); break;
        case 11:
        case 12: renameOntoBag(bag); break;
        case 13: bag.SetMemberManagedProperties(WP_SI_TOTAL_N, u""); break;
        default: bag.RemoveMember(member);
        }
    }

    std::mt19937 m_random;
    int m_deepest;
    /// Children held across the calls, as a caller that keeps references does.
    std::vector<Tracked> m_held;
};

class DeltaModel : public testing::TestWithParam<int> {};

TEST_P(DeltaModel, APeerThatAppliesEveryDeltaEqualsTheSource) {
    const CapturedDiagnostics quiet;
    for (unsigned seed = 0; seed < kSeeds; ++seed) {
        Round round(seed, GetParam());
        Tracked source = tracked(kStart);
        CWireObject peer(kStart);
        for (int number = 0; number < kRounds; ++number) {
            for (auto edits = 1 + round.pick(8); edits > 0; --edits) {
                round.editSomewhere(source);
                if (round.pick(4) == 0) round.beforeDelta(source);
            }
            const std::string delta = source->MakeURLADelta();
            CWireObject::ApplyDelta(peer, CWireObject(delta));
            round.served(source, delta);
            const std::string where = "seed " + std::to_string(seed) + ", round " + std::to_string(number);
            ASSERT_EQ(liveView(peer), liveView(*source)) << where << ", delta " << delta;
            ASSERT_EQ(misread(*source), "") << where << ": " << textOf(*source);
            ASSERT_EQ(keptBelowTop(*source), "") << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EditsDownTo, DeltaModel, testing::Values(1, 2, 3));

}  // namespace
}  // namespace test
