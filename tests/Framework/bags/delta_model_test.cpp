// Random edits at every depth of a tracked tree, sent to a peer round by round as deltas, leave the peer equal to the
// source, and leave no reader of the source a mark below the top or a list that counts what it lacks. Full texts,
// cleanups below the top and releases of the child references run among the edits, and the top is cleaned as a whole
// or id by id.
#include <random>
#include <string>

#include "bags.h"

namespace test {
namespace {

using Bag = CPropWireObject;

constexpr const char* kStart =
    "3&1={3&1={3&1=1,03&2=a,0P},2z&2=2,03&U=2,03&.1={3&1=3,03&2={},2z},2z&.2=b,0P},2z&2={3&3=c,0P},2z&3=4,03";
constexpr int kDeepest = 2;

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

class Round {
public:
    explicit Round(unsigned seed) : m_random(seed) {}

    /// Edits a bag that it reaches from `top` through nested bags that are not marked as deleted.
    void editSomewhere(const Tracked& top) {
        Tracked bag = top;
        int depth = 0;
        for (const auto wanted = static_cast<int>(pick(kDeepest + 1)); depth < wanted; ++depth) {
            const std::vector<std::int32_t> nested = nestedIds(*bag);
            if (nested.empty()) break;
            bag = childOf(bag, nested[pick(nested.size())]);
        }
        edit(*bag, depth < kDeepest);
    }

    /// One of the calls that may run between the edits and the delta, none of which has the delta served.
    void beforeDelta(const Tracked& top) {
        Tracked bag = top;
        for (std::vector<std::int32_t> nested = nestedIds(*bag); !nested.empty() && pick(3) != 0;
             nested = nestedIds(*bag)) {
            bag = childOf(bag, nested[pick(nested.size())]);
        }
        switch (pick(8)) {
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
        default: break;
        }
    }

    /// The top's cleanup, or that of each of its ids, as a server does that sends one property at a time.
    void served(const Tracked& top) {
        if (pick(2) == 0) return top->CleanupDirtyProperties();
        CPropList ids;
        top->GetPropertyIds(ids);
        for (unsigned index = 0; index < ids.GetSize(); ++index) top->CleanupDirtyProperty(ids[index]);
    }

    std::size_t pick(std::size_t count) { return m_random() % count; }

private:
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
};

TEST(DeltaModel, APeerThatAppliesEveryDeltaEqualsTheSource) {
    const CapturedDiagnostics quiet;
    for (unsigned seed = 0; seed < 200; ++seed) {
        Round round(seed);
        const Tracked source = tracked(kStart);
        CWireObject peer(kStart);
        for (int number = 0; number < 15; ++number) {
            for (auto edits = 1 + round.pick(8); edits > 0; --edits) {
                round.editSomewhere(source);
                if (round.pick(4) == 0) round.beforeDelta(source);
            }
            const std::string delta = source->MakeURLADelta();
            CWireObject::ApplyDelta(peer, CWireObject(delta));
            round.served(source);
            ASSERT_EQ(liveView(peer), liveView(*source))
                << "seed " << seed << ", round " << number << ", delta " << delta;
            ASSERT_EQ(misread(*source), "") << "seed " << seed << ", round " << number << ": " << textOf(*source);
        }
    }
}

}  // namespace
}  // namespace test
