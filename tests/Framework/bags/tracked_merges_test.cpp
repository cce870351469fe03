// Appends, merges, copied properties, single holders and texts that go into a tracked tree between its edits and the
// delta.
#include <functional>

#include "bags.h"

namespace test {
namespace {

using Bag = CPropWireObject;

/// The same shape at the top, at depth 1 (bag 7) and at depth 2 (bag 7 inside it): plain values and a nested bag 5.
const std::string kShape = "3&1=1,03&4=4,03&5={3&1=1,03&2=2,03},2z";
const std::string kTree = kShape + "&7={" + kShape + "&7={" + kShape + "},2z},2z";

Tracked reached(const Tracked& top, int depth) {
    Tracked bag = top;
    for (int level = 0; level < depth; ++level) bag = childOf(bag, 7);
    return bag;
}

TypeHolder::ConstPtr holderOf(const CWireObject& bag, std::int32_t id) {
    TypeHolder::ConstPtr holder;
    EXPECT_TRUE(bag.GetPropWireProp(id, holder, true));
    return holder;
}

using Into = std::function<void(Bag& bag, const CWireObject& source)>;

/// The operations that take another bag's properties into `bag`, each with the flags that the source gives them. The
/// merges keep the flags of the nested bags that they merge into, so a top that takes them sends nothing of those on.
struct TakeIn {
    const char* name;
    Into into;
    bool isMerge = false;
};

const std::vector<TakeIn>& intos() {
    const auto each = [](const CWireObject& source, const std::function<void(std::int32_t id)>& take) {
        for (auto property = source.GetPropertyIterator(); !property.atEnd(); property.advance()) take(property.id());
    };
    static const std::vector<TakeIn> all{
        {"an Append", [](Bag& bag, const CWireObject& source) { bag.Append(source); }},
        {"a Set of its text", [](Bag& bag, const CWireObject& source) { bag.Set(source.MakeURLA()); }},
        {"an AppendWireObject", [](Bag& bag, const CWireObject& source) { CWireObject::AppendWireObject(bag, source); },
         true},
        {"an ApplyDelta", [](Bag& bag, const CWireObject& source) { CWireObject::ApplyDelta(bag, source); }, true},
        {"a SetPropWireProp of each",
         [each](Bag& bag, const CWireObject& source) {
             each(source, [&](std::int32_t id) { bag.SetPropWireProp(id, *holderOf(source, id)); });
         }},
        {"a CopyProp of each",
         [each](Bag& bag, const CWireObject& source) {
             each(source, [&](std::int32_t id) { EXPECT_TRUE(bag.CopyProp(id, shareRef(&source), false)); });
         }},
        {"an UpdateProp of each",
         [each](Bag& bag, const CWireObject& source) {
             each(source, [&](std::int32_t id) { EXPECT_TRUE(bag.UpdateProp(id, source)); });
         }},
        {"a CopyProperty of each",
         [each](Bag& bag, const CWireObject& source) {
             const CSmartRefCountPtr<CWireObject> shared(new CWireObject(source));
             each(source, [&](std::int32_t id) { EXPECT_TRUE(bag.CopyProperty(id, shared, nullptr)); });
         }},
        {"a CopyProperty of each from a tracked bag",
         [each](Bag& bag, const CWireObject& source) {
             const Tracked shared(new Bag);
             shared->Set(source.MakeURLA());
             each(source, [&](std::int32_t id) { EXPECT_TRUE(bag.CopyProperty(id, shared, nullptr)); });
         }},
    };
    return all;
}

/// The bag of `text`, with every top-level property dirty.
CWireObject dirtied(const char* text) {
    const Tracked bag = tracked(text);
    CPropList ids;
    bag->GetPropertyIds(ids);
    for (unsigned index = 0; index < ids.GetSize(); ++index) bag->MarkPropertyDirty(ids[index]);
    return CWireObject(bag->MakeFullURLA());
}

TEST(TrackedMerges, WhatABagTakesInReachesThePeer) {
    const struct {
        const char* name;
        CWireObject source;
        int fromDepth;
    } sources[] = {
        // Dirty, so the peer must hear them even at the top: a value, and a nested bag in the place of one that holds
        // what it lacks.
        {"dirty values", dirtied("3&1=9,03&5={3&7=7,03},2z"), 0},
        // Below the top, the peer takes the whole nested bag, so whatever changes in it is news.
        {"clean values", CWireObject("3&1=9,03&5={3&7=7,03},2z"), 1},
        {"a removal", CWireObject("3&4=,93"), 1},
        {"a removal inside the nested bag", dirtied("3&5={3&1=,93},2z"), 1},
    };
    const CapturedDiagnostics quiet;
    for (const auto& source : sources) {
        for (const auto& [name, into, isMerge] : intos()) {
            for (int depth = isMerge ? 1 : source.fromDepth; depth <= 2; ++depth) {
                for (const bool opened : {false, true}) {
                    SCOPED_TRACE(std::string(name) + " of " + source.name + " at depth " + std::to_string(depth) +
                                 (opened ? ", its nested bag opened" : ""));
                    Peer peer(kTree.c_str());
                    const Tracked bag = reached(peer.source, depth);
                    const Tracked nested = opened ? childOf(bag, 5) : nullptr;
                    into(*bag, source.source);
                    const std::string delta = peer.sync();
                    EXPECT_EQ(liveView(peer.bag), liveView(*peer.source)) << delta;
                    EXPECT_EQ(peer.sync(), "");
                }
            }
        }
    }
}

TEST(TrackedMerges, BelowTheTopWhatAMergeTookInBeforeItFailedReachesThePeer) {
    // The source's nested bag 7/5 is read-only, so a merge into it throws; the peer's is not.
    const char* const start = "3&7={3&1=1,03&5={3&1=1,03},2z},2z";
    CWireObject readOnly(start);
    readOnly.SetPropBag(7, 0).SetPropBag(5, kReadOnly | kBag);
    Peer peer(start, tracked(textOf(readOnly)));
    const Tracked bag = childOf(peer.source, 7);
    EXPECT_THROW(CWireObject::ApplyDelta(*bag, CWireObject("3&1=9,03&5={3&2=2,03},2z")), CWireObject::ReadOnlyProperty);
    const std::string delta = peer.sync();
    std::int32_t value = 0;
    EXPECT_TRUE(bag->GetPropLong(1, value));
    EXPECT_EQ(value, 9);
    EXPECT_TRUE(peer.bag.GetPropBag(7).GetPropLong(1, value));
    EXPECT_EQ(value, 9) << delta;
}

/// The first deletion mark below the top, at any depth; empty when there is none.
std::string markBelowTop(const CWireObject& bag, int depth = 0) {
    for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
        const std::string where = std::to_string(property.id()) + " at depth " + std::to_string(depth);
        if (property.holder()->getFlag() & kDelete) {
            if (depth > 0) return where;
        } else if (property.holder()->getKind() == tcPropBag) {
            if (std::string inside = markBelowTop(bag.GetPropBag(property.id()), depth + 1); !inside.empty()) {
                return inside;
            }
        }
    }
    return {};
}

TEST(TrackedMerges, BelowTheTopNoMarkThatABagTakesInIsRead) {
    // 1 is removed at the top of a tracked source, so it is marked in place; a text may carry such a mark too.
    const Tracked removed = tracked("3&1=1,03&2=2,03");
    ASSERT_TRUE(removed->RemoveProperty(1));
    const CWireObject marked(removed->MakeFullURLA());
    const CWireObject nestedMark("3&5={3&1=,93&3=3,03},2z");
    const struct {
        const char* name;
        std::function<void(Bag& bag)> take;
        std::int32_t live;
    } cases[] = {
        {"a CopyProperty of the removed property from the tracked source",
         [&](Bag& bag) { bag.CopyProperty(1, removed, nullptr); }, 0},
        {"a CopyProperty of the removed property from its text",
         [&](Bag& bag) { bag.CopyProperty(1, CSmartRefCountPtr<CWireObject>(new CWireObject(marked)), nullptr); }, 0},
        {"an Append", [&](Bag& bag) { bag.Append(marked); }, 1},
        {"an AppendWireObject", [&](Bag& bag) { CWireObject::AppendWireObject(bag, marked); }, 1},
        {"an ApplyDelta", [&](Bag& bag) { CWireObject::ApplyDelta(bag, marked); }, 1},
        {"a Set of the text", [&](Bag& bag) { bag.Set(marked.MakeURLA()); }, 1},
        {"a SetPropWireProp", [&](Bag& bag) { bag.SetPropWireProp(1, *holderOf(marked, 1)); }, 0},
        {"an Append of a nested mark", [&](Bag& bag) { bag.Append(nestedMark); }, 1},
        {"an AppendWireObject of a nested mark", [&](Bag& bag) { CWireObject::AppendWireObject(bag, nestedMark); }, 1},
    };
    const CapturedDiagnostics quiet;
    // At the top a mark stays in place, and counts, and what comes in clean is not sent.
    for (const int depth : {0, 1, 2}) {
        for (const auto& [name, take, live] : cases) {
            SCOPED_TRACE(std::string(name) + " at depth " + std::to_string(depth));
            const char* const start = "3&7={3&7={},2z},2z";
            Peer peer(start);
            const Tracked bag = reached(peer.source, depth);
            const std::int32_t count = static_cast<std::int32_t>(bag->GetCount()) + live;
            take(*bag);
            EXPECT_EQ(markBelowTop(*peer.source), "");
            EXPECT_EQ(markBelowTop(CWireObject(peer.source->MakeFullURLA())), "");
            EXPECT_EQ(markBelowTop(CWireObject(SAsciiStringFromWide(peer.source->MakeFullURLW()))), "");
            EXPECT_EQ(markBelowTop(CWireObject(textOf(*peer.source))), "");
            if (depth == 0) continue;
            EXPECT_EQ(static_cast<std::int32_t>(bag->GetCount()), count);
            OBVarSeq<KEP_property> properties;
            EXPECT_EQ(bag->Get(properties), count);
            const std::string delta = peer.sync();
            EXPECT_EQ(liveView(peer.bag), liveView(*peer.source)) << delta;
        }
    }
}

}  // namespace
}  // namespace test
