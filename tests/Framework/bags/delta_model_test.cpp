// Random edits at every depth of a tracked tree, sent to a peer round by round as deltas, leave the peer equal to the
// source.
#include <random>
#include <string>

#include "bags.h"

namespace test {
namespace {

using Bag = CPropWireObject;

constexpr const char* kStart =
    "3&1={3&1={3&1=1,03&2=a,0P},2z&2=2,03&U=2,03&.1={3&1=3,03&2={},2z},2z&.2=b,0P},2z&2={3&3=c,0P},2z&3=4,03";
constexpr int kDeepest = 2;

/// What a reader sees: every property that is not marked as deleted, with its value and the flags other than the
/// marks, at every depth.
std::string liveView(const CWireObject& bag) {
    constexpr std::int32_t kMarks = kDirty | CWireObject::flagOf(CWireObject::ePropDelete);
    std::string view;
    for (auto property = bag.GetPropertyIteratorNoDeletes(); !property.atEnd(); property.advance()) {
        const TypeHolder& holder = *property.holder();
        view += std::to_string(property.id()) + ',' + std::to_string(holder.getFlag() & ~kMarks) + '=';
        if (holder.getKind() == tcPropBag) {
            view += '{' + liveView(bag.GetPropBag(property.id())) + '}';
        } else {
            SWCharString text;
            holder.ToString(text);
            view += SAsciiStringFromWide(text);
        }
        view += ';';
    }
    return view;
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

    std::size_t pick(std::size_t count) { return m_random() % count; }

private:
    static std::vector<std::int32_t> nestedIds(const CWireObject& bag) {
        std::vector<std::int32_t> ids;
        for (auto property = bag.GetPropertyIteratorNoDeletes(); !property.atEnd(); property.advance()) {
            if (property.holder()->getKind() == tcPropBag) ids.push_back(property.id());
        }
        return ids;
    }

    static SWCharString nameOf(std::int32_t id) { return u"#" + SWCharStringFromAscii(std::to_string(id)) + u"#"; }

    void edit(Bag& bag, bool mayNest) {
        const auto id = static_cast<std::int32_t>(1 + pick(4));
        const auto other = static_cast<std::int32_t>(1 + pick(4));
        const auto member = static_cast<std::int32_t>(1 + pick(3));
        const SWCharString texts[] = {u"a", u"b", u"3&1=7,03&2=x,0P"};
        switch (pick(14)) {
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
            for (auto edits = 1 + round.pick(8); edits > 0; --edits) round.editSomewhere(source);
            const std::string delta = source->MakeURLADelta();
            CWireObject::ApplyDelta(peer, CWireObject(delta));
            source->CleanupDirtyProperties();
            ASSERT_EQ(liveView(peer), liveView(*source))
                << "seed " << seed << ", round " << number << ", delta " << delta;
        }
    }
}

}  // namespace
}  // namespace test
