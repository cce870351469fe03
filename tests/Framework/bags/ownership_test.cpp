// The life of children, and bags under threads. The model test covers edits through references and copies.
#include <functional>
#include <latch>
#include <thread>

#include "bags.h"

namespace test {
namespace {

constexpr const char* kTree = "3&1={3&1={3&1,03},2z},2z&2,03";

void runTogether(const std::vector<std::function<void()>>& jobs) {
    std::latch start(std::ssize(jobs));
    std::vector<std::jthread> threads;
    for (const auto& job : jobs) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            job();
        });
    }
}

TEST(Ownership, ACopyHasChildrenAndPendingChangesOfItsOwn) {
    const Tracked parent = tracked("3&1={},2z&2=1,83");
    const Tracked child = childOf(parent, 1);
    const Tracked copy = new CPropWireObject(*parent);
    parent->CleanupDirtyProperties();
    child->SetProperty(1, 1);
    child->SetProperty(2, 2);
    childOf(copy, 1)->SetProperty(3, 3);
    EXPECT_EQ(parent->MakeURLADelta(), "3&1={3&1=1,83&2=2,83},2z");
    EXPECT_EQ(copy->MakeURLADelta(), "3&1={3&3=3,83},2z&2=1,03");
}

TEST(Ownership, ACopyTakesTheMarksThatItsNestedBagsKeepForThePeer) {
    const Tracked parent = tracked("3&1={3&1={3&1,03&2,03},2z},2z");
    childOf(childOf(parent, 1), 1)->RemoveProperty(1);
    const Tracked copy = new CPropWireObject(*parent);
    EXPECT_EQ(textOf(*copy), "3&1={3&1={3&2,03},?z},?z");
    EXPECT_EQ(copy->MakeURLADelta(), "3&1={3&1={3&1,93&2,03},?z},2z");
    childOf(childOf(copy, 1), 1)->RemoveProperty(2);
    EXPECT_EQ(copy->MakeURLADelta(), "3&1={3&1={3&1,93&2,93},?z},2z");
    EXPECT_EQ(parent->MakeURLADelta(), "3&1={3&1={3&1,93&2,03},?z},2z");
}

TEST(Ownership, AChildLeavesWhenItsPropertyIsReplacedOrRemoved) {
    const Tracked other = tracked("3&1={3&7,03},2z");
    const std::function<void(CPropWireObject&)> changes[] = {
        [](auto& bag) { bag.Set("3&1={3&7,03},2z"); },
        [](auto& bag) {
            bag.Set(KEP_property{u"#1#", anyOf(u""), kBag});
        },
        [](auto& bag) { bag.SetPropURLString(1, "3&7,03"); },
        [](auto& bag) { bag.SetPropWireProp(1, WireObjectHolder()); },
        [](auto& bag) { bag.RemovePropW(1); },
        [](auto& bag) { bag.MarkPropDeleted(1); },
        [](auto& bag) { bag.RemoveProperty(1); },
        [](auto& bag) { bag.RenameProperty(u"#2#", u"#1#"); },
        [](auto& bag) { bag.RemoveAll(); },
        [](auto& bag) { bag.RemoveChildReferences(); },
        [](auto& bag) { childOf(shareRef(&bag), 1)->RemoveChildReferences(); },
        [](auto& bag) { const CTopLevelPropWireObjectPtr owner(shareRef(&bag).detach()); },
        [&](auto& bag) { bag = *other; },
        [&](auto& bag) { bag.Append(*other); },
        [&](auto& bag) { bag.CopyProperty(1, other, nullptr); },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(&change - changes);
        const Tracked parent = tracked(kTree);
        Tracked child = childOf(parent, 1);
        change(*parent);
        const std::string after = textOf(*parent);
        EXPECT_FALSE(child->getParent());
        EXPECT_TRUE(child->SetProperty(9, 9));
        EXPECT_EQ(textOf(*parent), after);
        EXPECT_FALSE(parent->IsPropertyBagCreated(1, child));
        if (!parent->isBagProp(1)) continue;
        childOf(parent, 1)->SetProperty(8, 8);
        EXPECT_THAT(parent->MakeURLADelta(), testing::HasSubstr("&8=8,83}"));
    }
}

TEST(Ownership, AChildStaysThroughMergesRenamesAndFailedCopies) {
    const Tracked parent = tracked(kTree);
    const Tracked child = childOf(parent, 1);
    EXPECT_FALSE(parent->CopyProperty(1, tracked(""), nullptr));
    CWireObject::ApplyDelta(*parent, CWireObject("3&1={3&1,1P&2,03},2z"));
    EXPECT_TRUE(parent->RenameProperty(u"#1#", u"#5#"));
    parent->CleanupDirtyProperties();
    child->SetProperty(2, 2);
    EXPECT_EQ(childOf(parent, 5), child);
    EXPECT_EQ(textOf(*parent), "3&1={3&2,03},3z&2,03&5={3&2=2,83},?z");
}

TEST(Ownership, ATreeIsFreedWithItsTopAndItsChildrenMayLiveOn) {
    Tracked top = tracked(kTree);
    const Tracked child = childOf(top, 1);
    const Tracked grandchild = childOf(child, 1);
    EXPECT_EQ(child->getParent(), top.get());
    top = nullptr;
    EXPECT_EQ(child->refCount(), 1);
    EXPECT_FALSE(child->getParent());
    grandchild->SetProperty(1, 1);
    EXPECT_EQ(child->MakeURLADelta(), "3&1={3&1=1,83},2z");
}

TEST(Ownership, ThreadsOpenWriteAndCloneANestedBagThatTheirCopiesShare) {
    for (int round = 0; round < 200; ++round) {
        const CWireObject original(kTree);
        runTogether({
            [&] { EXPECT_EQ(CWireObject(original).GetPropBag(1).GetPropBag(1).GetCount(), 1); },
            [&] { CWireObject(original).SetPropBag(1).SetPropBag(1).SetPropLong(1, 1); },
            [&] { EXPECT_GT(CWireObject(original, kV2).GetTotalSize(), 0); },
            [&] { EXPECT_EQ(textOf(original), kTree); },
        });
    }
}

TEST(Ownership, ThreadsClimbAndDescendOneTreeWhileItsTopGoes) {
    const auto repeated = [](auto job) {
        return [job] {
            for (int i = 0; i < 20; ++i) job(i);
        };
    };
    for (int round = 0; round < 100; ++round) {
        Tracked top = tracked(kTree);
        const Tracked child = childOf(top, 1);
        const Tracked grandchild = childOf(child, 1);
        runTogether({
            repeated([&](int i) { grandchild->SetProperty(1, i); }),
            repeated([&](int i) { child->SetProperty(2, i); }),
            repeated([&](int) { CPropWireObject(*child).SetProperty(3, 3); }),
            [&] {
                repeated([&](int) { top->MakeFullURLA(); })();
                if (round % 2) top->RemoveChildReferences();
                top = nullptr;
            },
        });
        EXPECT_FALSE(child->getParent());
    }
}

}  // namespace
}  // namespace test
