// Assignments, Sets of copies and copies into a new top, between the edits of a tracked tree and its delta.
#include <functional>

#include "bags.h"

namespace test {
namespace {

using Bag = CPropWireObject;

// An empty path gives the top itself, so one table can hold edits at the top and below it.
Tracked reached(const Tracked& top, const std::vector<std::int32_t>& path) {
    Tracked bag = top;
    for (const std::int32_t id : path) bag = childOf(bag, id);
    return bag;
}

/// The ids that an iterator of `bag` visits, each with its flags.
std::string entriesOf(const CWireObject& bag) {
    // Reads the iterator and not the text, so a property still marked as deleted would show here
    // even if the writer left it out.
    std::string entries;
    for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
        entries += std::to_string(property.id()) + ',' + std::to_string(property.holder()->getFlag()) + ';';
    }
    return entries;
}

TEST(TrackedCopies, AnAssignmentOrASetOfACopyBringsThePeerToTheSource) {
    // Bag 2 holds plain values, a nested bag and a read-only value. Bag 2/4 holds a bag, and 2/5 is empty.
    const char* const plain = "3&2={3&1=1,03&4=4,03&5={3&1=1,03&2=2,03},2z&6=6,U3},2z&3=3,03";
    const char* const nested = "3&2={3&4={3&1={3&2=1,03},2z},2z&5={},2z},2z";
    // The peer still holds the old bag 4 with its content when the new one is filled. Assigning an
    // empty bag to an empty bag looks like no change, yet the peer must learn that the old content
    // is gone.
    const auto anew = [](const Tracked& bag) {
        EXPECT_TRUE(bag->RemoveProperty(4) && bag->AddPropertyBag(4));
        return childOf(bag, 4);
    };
    const struct {
        const char* name;
        const char* start;
        std::vector<std::int32_t> path;
        std::function<void(const Tracked& top, const Tracked& bag)> change;
    } cases[] = {
        {"a removal, then a copy of itself",
         plain,
         {2},
         [](const Tracked&, const Tracked& bag) {
             // The peer has not heard of this removal when the bag is replaced by its own copy. If
             // the assignment lost track of it, the delta would say nothing of 1 and the peer
             // would keep it.
             EXPECT_TRUE(bag->RemoveProperty(1));
             *bag = Bag(*bag);
         }},
        {"a removal, then a Set of a copy of itself",
         plain,
         {2},
         [](const Tracked&, const Tracked& bag) {
             EXPECT_TRUE(bag->RemoveProperty(1));
             bag->Set(Bag(*bag), 0u, 0u);
         }},
        {"a removal, then a Set of a copy of itself without its read-only values",
         plain,
         {2},
         [](const Tracked&, const Tracked& bag) {
             // The filter also leaves out 6, whose flags U3 make it read-only, so the peer must
             // lose a value that no RemoveProperty named.
             EXPECT_TRUE(bag->RemoveProperty(1));
             bag->Set(Bag(*bag), CWireObject::ePropReadOnly, true);
         }},
        {"a removal, then a plain copy of itself",
         plain,
         {2},
         [](const Tracked&, const Tracked& bag) {
             EXPECT_TRUE(bag->RemoveProperty(1));
             *bag = CWireObject(*bag);
         }},
        {"a removal in its nested bag, then a copy of itself",
         plain,
         {2},
         [](const Tracked&, const Tracked& bag) {
             // The removal lies one level below the bag that is copied, so it has to survive the
             // replacement of its parent.
             EXPECT_TRUE(childOf(bag, 5)->RemoveProperty(1));
             *bag = Bag(*bag);
         }},
        {"an empty bag", plain, {2}, [](const Tracked&, const Tracked& bag) { *bag = Bag(); }},
        {"a bag of another tree",
         plain,
         {2},
         [](const Tracked&, const Tracked& bag) { *bag = *tracked("3&4=5,03&7=7,03"); }},
        {"its own nested bag", plain, {2}, [](const Tracked&, const Tracked& bag) { *bag = *childOf(bag, 5); }},
        {"the top that holds it", plain, {2}, [](const Tracked& top, const Tracked& bag) { *bag = *top; }},
        {"a new bag in the place of a removed one, then an empty tracked bag",
         nested,
         {2},
         [&](const Tracked&, const Tracked& bag) { *anew(bag) = Bag(); }},
        {"a new bag in the place of a removed one, then a bag of another tree",
         nested,
         {2},
         [&](const Tracked&, const Tracked& bag) { *anew(bag) = *tracked(""); }},
        {"a new bag in the place of a removed one, then an empty bag of the same tree",
         nested,
         {2},
         [&](const Tracked&, const Tracked& bag) { *anew(bag) = *childOf(bag, 5); }},
        {"a new bag in the place of a removed one, then a plain empty bag",
         nested,
         {2},
         [&](const Tracked&, const Tracked& bag) { *anew(bag) = CWireObject(); }},
        {"a new bag in the place of a removed one, then a Set of a plain empty bag",
         nested,
         {2},
         [&](const Tracked&, const Tracked& bag) { anew(bag)->Set(CWireObject(), 0u, 0u); }},
        {"at the top, a removal, then a copy of itself",
         plain,
         {},
         [](const Tracked&, const Tracked& bag) {
             // Removals at the top are marked in place, unlike those in nested bags, so the same
             // edits are tried again here.
             EXPECT_TRUE(bag->RemoveProperty(3));
             *bag = Bag(*bag);
         }},
        {"at the top, a nested removal, then a copy of itself",
         plain,
         {},
         [](const Tracked&, const Tracked& bag) {
             EXPECT_TRUE(childOf(bag, 2)->RemoveProperty(1));
             *bag = Bag(*bag);
         }},
        {"at the top, a bag of another tree",
         plain,
         {},
         [](const Tracked&, const Tracked& bag) { *bag = *tracked("3&2={3&1=5,03},2z&3=4,03"); }},
        {"at the top, an empty bag", plain, {}, [](const Tracked&, const Tracked& bag) { *bag = Bag(); }},
        {"at the top, its own nested bag",
         plain,
         {},
         [](const Tracked&, const Tracked& bag) { bag->Set(*childOf(bag, 2), 0u, 0u); }},
    };
    const CapturedDiagnostics quiet;
    for (const auto& [name, start, path, change] : cases) {
        SCOPED_TRACE(name);
        // A new pair for each case, both sides starting from the same text, so no edit or mark
        // carries over.
        Peer peer(start);
        change(peer.source, reached(peer.source, path));
        const std::string delta = peer.sync();
        EXPECT_EQ(liveView(peer.bag), liveView(*peer.source)) << delta;
        // A second sync with no edit in between must be empty, or the first left marks behind and
        // would send the same change again.
        EXPECT_EQ(peer.sync(), "");
    }
}

TEST(TrackedCopies, ACopyIntoANewTopTakesTheMarksOfTheTree) {
    const std::string& start = kRemovalTree;
    const struct {
        const char* name;
        std::function<Tracked(const Tracked& top)> copy;
    } copies[] = {
        {"assigned",
         [](const Tracked& top) {
             const Tracked fresh = new Bag;
             *fresh = *top;
             return fresh;
         }},
        {"by a Set",
         [](const Tracked& top) {
             const Tracked fresh = new Bag;
             fresh->Set(*top, 0u, 0u);
             return fresh;
         }},
        {"copied", [](const Tracked& top) { return Tracked(new Bag(*top)); }},
        {"copied from a pointer", [](const Tracked& top) { return Tracked(new Bag(top.get(), kV3)); }},
    };
    // Bag 7 and the bag 3 inside it, so that marks are carried through one level and through two.
    for (const std::vector<std::int32_t>& path : {std::vector{7}, std::vector{7, 3}}) {
        for (const auto& edit : removals()) {
            for (const bool held : {false, true}) {
                for (const auto& [name, copy] : copies) {
                    SCOPED_TRACE(std::string(edit.name) + " at depth " + std::to_string(path.size()) +
                                 (held ? ", held, " : ", let go, ") + name);
                    // Built again for each copy, since the edit changes the tree.
                    const Tracked top = tracked(start.c_str());
                    Tracked bag = reached(top, path);
                    ASSERT_TRUE(edit.apply(*bag));
                    // Letting the handle go before the copy checks that the edit is kept by the
                    // tree and does not depend on someone holding the nested bag.
                    if (!held) bag = nullptr;
                    // The peer starts from the unedited tree while its source is a copy of the
                    // edited one. The copy never saw the edit happen, so its delta can be right
                    // only if the marks came along.
                    Peer peer(start.c_str(), copy(top));
                    const std::string delta = peer.sync();
                    EXPECT_EQ(liveView(peer.bag), liveView(*peer.source)) << delta;
                    // Guards against a copy that agrees with the peer because both lack the edit.
                    EXPECT_EQ(liveView(*peer.source), liveView(*top));
                }
            }
        }
    }
}

TEST(TrackedCopies, BelowTheTopAnAssignedBagHoldsOnlyWhatItHolds) {
    // The source keeps 1 marked as deleted, in place, as a top-level bag does.
    const Tracked source = tracked("3&1=1,03&2=2,03");
    // Leaves the source with two entries: 1 as a deletion mark, and 2 changed to 3 and dirty.
    ASSERT_TRUE(source->RemoveProperty(1) && source->SetProperty(2, 3));
    const struct {
        const char* name;
        std::function<void(Bag& bag)> assign;
    } assignments[] = {
        {"assigned", [&](Bag& bag) { bag = *source; }},
        {"by a Set", [&](Bag& bag) { bag.Set(*source, 0u, 0u); }},
        {"assigned a plain copy", [&](Bag& bag) { bag = CWireObject(*source); }},
    };
    for (const std::vector<std::int32_t>& path : {std::vector{5}, std::vector{5, 1}}) {
        for (const auto& [name, assign] : assignments) {
            SCOPED_TRACE(std::string(name) + " at depth " + std::to_string(path.size()));
            const char* const start = "3&5={3&1={3&1=7,03},2z},2z";
            Peer peer(start);
            const Tracked bag = reached(peer.source, path);
            assign(*bag);
            // The mark of 1 must not come along: the bag counts, iterates and writes 2 alone. The
            // nested bag 1 that depth 1 held before is gone too, as both the assignment and the
            // Set replace the content.
            EXPECT_EQ(bag->GetCount(), 1);
            EXPECT_EQ(entriesOf(*bag), "2," + std::to_string(kDirty) + ';');
            OBVarSeq<KEP_property> properties;
            EXPECT_EQ(bag->Get(properties), 1);
            EXPECT_EQ(textOf(*bag), "3&2=3,83");
            EXPECT_EQ(SAsciiStringFromWide(bag->MakeURLW()), "3&2=3,83");
            EXPECT_THAT(textOf(*peer.source), testing::HasSubstr("{3&2=3,83}"));
            // A removed property is written with flags that begin with 9, as in 93, so no such
            // digit may follow a comma even in the full text.
            EXPECT_THAT(peer.source->MakeFullURLA(), testing::Not(testing::HasSubstr(",9")));
            const std::string delta = peer.sync();
            // Though the mark is left out, the peer must still drop what the bag held before, such
            // as the 7 at depth 2.
            EXPECT_EQ(liveView(peer.bag), liveView(*peer.source)) << delta;
        }
    }
}

}  // namespace
}  // namespace test
