/*
 * Edits property bags that are parsed from text and checks what each edit leaves in the text, in
 * the marks and in the delta. The table tests go through checkEdits, which compares an edit's
 * return value and the bag's text after it. The other tests mostly walk down to a nested bag, edit
 * it there, take the delta at the top and apply it to a peer built from the same start text, which
 * must then agree with the source. A delta holds the changes since the last cleanup, so it has to
 * be made and applied before CleanupDirtyProperties ends the round.
 */
#include <functional>

#include "bags.h"

namespace test {
namespace {

using testing::ElementsAre;
using Bag = CPropWireObject;

// One table row. Where apply joins two calls with && and succeeds is true, both calls have to
// work. Where it joins them with || and succeeds is false, both have to fail.
struct Edit {
    const char* before;
    std::function<bool(Bag&)> apply;
    bool succeeds;
    const char* after;
};

// Each row gets a bag of its own, so rows can be added, dropped or reordered without changing the
// result of another.
void checkEdits(const std::vector<Edit>& edits) {
    const CapturedDiagnostics quiet;
    for (const Edit& edit : edits) {
        // The pointer difference is the row's zero-based index. It needs edit to be a reference
        // into the vector; with a copy the subtraction would have no meaning.
        SCOPED_TRACE(&edit - edits.data());
        const Tracked bag = tracked(edit.before);
        EXPECT_EQ(edit.apply(*bag), edit.succeeds) << edit.before;
        // The text is compared after failed edits too. The rows that expect false repeat their
        // start text, so a refused edit must leave values and flags as they were.
        EXPECT_EQ(textOf(*bag), edit.after) << edit.before;
    }
}

// A set that changes the value turns flags 03 into 83, while setting an equal value succeeds and
// leaves 03 alone. A typed value of another kind is refused: 5 takes neither the text 6 nor the
// double 6.0, though the text 5 counts as equal. Adding over a live property fails. Other flags
// outlive a change, as 0E7 becomes 8E7.
TEST(Tracking, AddsAndSetsMarkWhatChanges) {
    // Dates are stored as days with the time as a fraction, so noon on this day is written
    // 45000.5. The row that starts with that number shows that setting the same date again marks
    // nothing.
    const SDateTime noon(SDate(2023, 3, 15), STime(12, 0, 0));
    // A VARIANT is converted to the type already stored: this text turns the number 5 into the
    // number 12. In an empty bag it stays text, written 12,0P. The rows capture it by reference,
    // so it must outlive the checkEdits call.
    const ScopedVariant twelve(makeTextVariant(u"12"));
    checkEdits({
        {"", [](Bag& bag) { return bag.SetProperty(1, u"a") && bag.SetProperty(2, true); }, true, "3&1=a,8P&2=1,88"},
        {"", [](Bag& bag) { return bag.AddProperty(1, std::int16_t{4}, kReadOnly); }, true, "3&1=4,c2"},
        {"", [&](Bag& bag) { return bag.SetProperty(1, noon); }, true, "3&1=45000.5,A7"},
        {"3&1=45000.5,47", [&](Bag& bag) { return bag.SetProperty(1, noon); }, true, "3&1=45000.5,47"},
        {"3&1=1,07", [&](Bag& bag) { return bag.AddProperty(1, noon, 0); }, false, "3&1=1,07"},
        {"3&1=1,0E7", [](Bag& bag) { return bag.SetProperty(1, 2.0); }, true, "3&1=2,8E7"},
        {"3&1=5,03", [](Bag& bag) { return bag.SetProperty(1, u"5"); }, true, "3&1=5,03"},
        {"3&1=5,03", [](Bag& bag) { return bag.SetProperty(1, u"6") || bag.SetProperty(1, 6.0); }, false, "3&1=5,03"},
        {"3&1=5,U3", [](Bag& bag) { return bag.SetProperty(1, 6); }, false, "3&1=5,U3"},
        {"3&1=5,03", [&](Bag& bag) { return bag.SetProperty(1, twelve); }, true, "3&1=12,83"},
        {"3&1=12,03", [&](Bag& bag) { return bag.SetProperty(1, twelve); }, true, "3&1=12,03"},
        {"", [&](Bag& bag) { return bag.AddProperty(u"#1#", twelve, 0, false); }, true, "3&1=12,0P"},
        {"3&2={},2z", [](Bag& bag) { return bag.AddPropertyBag(1) && bag.AddPropertyBag(2); }, true,
         "3&1={},?z&2={},2z"},
        {"3&1,03", [](Bag& bag) { return bag.AddPropertyBag(1); }, false, "3&1,03"},
    });
}

// At the top a removed property stays in the text with flags 13 or 93 and refuses a second
// removal. Setting it again marks it even if the value is the same, so 5,13 becomes 5,83, and a
// value of another type may replace it. Renaming onto a live property overwrites it, but renaming
// onto a removed one fails here.
TEST(Tracking, WhatWasDeletedComesBackDirtyOrIsReplaced) {
    // Receives the bag in the GetPropertyBag row. That call returns zero on success, hence the
    // negation in the row. Asking for a removed bag at the top brings it back with its contents,
    // whereas AddPropertyBag brings it back empty.
    Tracked child;
    checkEdits({
        {"3&1=5,03", [](Bag& bag) { return bag.RemoveProperty(u"#1#"); }, true, "3&1=5,93"},
        {"3&1=5,13", [](Bag& bag) { return bag.RemoveProperty(1) || bag.RemoveProperty(2); }, false, "3&1=5,13"},
        {"3&1=5,13", [](Bag& bag) { return bag.SetProperty(1, 5); }, true, "3&1=5,83"},
        {"3&1=5,13", [](Bag& bag) { return bag.SetProperty(1, longVariant(5)); }, true, "3&1=5,83"},
        {"3&1=5,13", [](Bag& bag) { return bag.SetProperty(1, u"x"); }, true, "3&1=x,8P"},
        {"3&1=5,13", [](Bag& bag) { return bag.AddProperty(1, 0.5, 0); }, true, "3&1=0.5,87"},
        {"3&1=5,13", [](Bag& bag) { return bag.AddProperty(1, VARIANT(), 0, true); }, false, "3&1=5,13"},
        {"3&1={3&1,03},3z", [](Bag& bag) { return bag.AddPropertyBag(1); }, true, "3&1={},?z"},
        {"3&1={3&1,03},3z", [&](Bag& bag) { return !bag.GetPropertyBag(1, child); }, true, "3&1={3&1,03},?z"},
        {"3&1=5,03&2,03", [](Bag& bag) { return bag.RenameProperty(u"#1#", u"#2#"); }, true, "3&1=5,93&2=5,83"},
        {"3&1=5,03", [](Bag& bag) { return bag.RenameProperty(u"#1#", u"#1#"); }, true, "3&1=5,83"},
        {"3&1=5,03&2,13", [](Bag& bag) { return bag.RenameProperty(u"#1#", u"#2#"); }, false, "3&1=5,03&2,13"},
    });
}

TEST(Tracking, ARenameFromARemovedPropertyFailsAndTheTargetKeepsItsValue) {
    // The empty text makes the top bag itself the subject, the other one its child 1. The two
    // differ in what a removal leaves behind: a marked entry at the top, nothing a reader can see
    // below it.
    for (const char* start : {"", "3&1={},2z"}) {
        SCOPED_TRACE(start);
        Peer peer(start);
        const Tracked bag = *start ? childOf(peer.source, 1) : peer.source;
        // Property 3 has to be removed before the rename, and property 4 has to hold a value of
        // its own, or a rename that wrongly cleared its target would go unnoticed.
        ASSERT_TRUE(bag->SetProperty(3, 1) && bag->SetProperty(4, 2) && bag->RemoveProperty(3));
        EXPECT_FALSE(bag->RenameProperty(u"#3#", u"#4#"));
        std::int32_t value = 0;
        std::int32_t flags = 0;
        // The flags are checked as well because a typed read can still return the value of a
        // property that is marked deleted.
        EXPECT_TRUE(bag->GetProperty(4, value, flags) && value == 2 && !(flags & kDelete)) << flags;
        const std::string delta = peer.sync();
        EXPECT_EQ(liveView(peer.bag), liveView(*peer.source)) << delta;
    }
}

// After a nested bag is removed, its id must be free for a plain value: reads return the value,
// isBagProp is false and the delete flag is gone.
TEST(Tracking, AValueSetWhereANestedBagWasRemovedIsThatValue) {
    const CapturedDiagnostics quiet;
    const ScopedVariant text(makeTextVariant(u"a"));
    // The four setters pass different argument types for the same id. All of them are read back as
    // text, so the long 7 is expected as "7".
    const struct {
        const char* name;
        std::function<bool(Bag&)> set;
        const char* read;
    } sets[] = {
        {"a text", [](Bag& bag) { return bag.SetProperty(3, SWCharString(u"a")); }, "a"},
        {"a literal", [](Bag& bag) { return bag.SetProperty(3, u"a"); }, "a"},
        {"a VARIANT", [&](Bag& bag) { return bag.SetProperty(3, text); }, "a"},
        {"a long", [](Bag& bag) { return bag.SetProperty(3, 7); }, "7"},
    };
    for (const char* start : {"", "3&1={},2z"}) {
        for (const auto& [name, set, read] : sets) {
            SCOPED_TRACE(std::string(name) + (*start ? " below the top" : " at the top"));
            Peer peer(start);
            const Tracked bag = *start ? childOf(peer.source, 1) : peer.source;
            // Adding and removing happen without a sync in between, so the peer has never held
            // this bag when the delta with the plain value arrives.
            ASSERT_TRUE(bag->AddPropertyBag(3) && bag->RemoveProperty(3));
            EXPECT_TRUE(set(*bag));
            SWCharString value;
            std::int32_t flags = 0;
            EXPECT_TRUE(bag->GetProperty(3, value, flags));
            EXPECT_EQ(SAsciiStringFromWide(value), read);
            EXPECT_FALSE(bag->isBagProp(3) || (flags & kDelete)) << flags;
            const std::string delta = peer.sync();
            EXPECT_EQ(liveView(peer.bag), liveView(*peer.source)) << delta;
        }
    }
}

// The total, written U, decides which numbers are members. With a total of 2, SetMember refuses 0
// and 3. AddMember fails without a numeric total and also at 2147483647, where the total could not
// grow. Removing a member shifts the later ones down and marks the last slot deleted, so a, b, c
// becomes b, c and a deleted c.
TEST(Tracking, MembersAreNumberedUpToTheCount) {
    // The second member is a nested bag, so the rows also cover moving a bag down and replacing it
    // with a number. After member 1 is removed, AddMemberBag reuses the freed slot 2 with an empty
    // bag and the total is 2 again.
    const char* const two = "3&U=2,03&.1=a,0P&.2={3&1,03},2z";
    // Declares the bag a list. It creates the total when there is none, keeps an existing numeric
    // one such as 3, and fails when the total is text.
    const auto declare = [](Bag& bag) { return bag.SetMemberManagedProperties(WP_SI_TOTAL_N, u""); };
    checkEdits({
        {"", [](Bag& bag) { return bag.AddMember(u"a"); }, false, ""},
        {"", [&](Bag& bag) { return declare(bag) && bag.AddMember(u"a"); }, true, "3&U=1,83&.1=a,8P"},
        {"3&U=3,0EP", declare, true, "3&U=3,0E3"},
        {"3&U=x,0P", declare, false, "3&U=x,0P"},
        {"3&U,03&.1,03", [](Bag& bag) { return bag.AddMember(1); }, false, "3&U,03&.1,03"},
        {"3&U=2147483647,03", [](Bag& bag) { return bag.AddMember(1); }, false, "3&U=2147483647,03"},
        {two, [](Bag& bag) { return bag.SetMember(0, 1) || bag.SetMember(3, 1) || bag.RemoveMember(3); }, false, two},
        {two, [](Bag& bag) { return bag.SetMember(2, longVariant(5)); }, true, "3&U=2,03&.1=a,0P&.2=5,83"},
        {two, [](Bag& bag) { return bag.RemoveMember(2); }, true, "3&U=1,83&.1=a,0P&.2={3&1,03},@z"},
        {two, [](Bag& bag) { return bag.RemoveMember(1) && bag.AddMemberBag(); }, true,
         "3&U=2,83&.1={3&1,03},?z&.2={},?z"},
        {"3&U=2147483647,03&.1=a,0P&.2=b,0P&.3=c,0P", [](Bag& bag) { return bag.RemoveMember(1); }, true,
         "3&U=2147483646,83&.1=b,8P&.2=c,8P&.3=c,9P"},
    });
}

TEST(Tracking, ChildrenMoveDownWithTheirMembersUnderAnyPrefix) {
    const Tracked top = tracked("3&1={},2z");
    const Tracked list = childOf(top, 1);
    ASSERT_TRUE(list->SetMemberManagedProperties(WP_SI_NUM_FILES_N, u"item"));
    // Each value equals its member number, so after one shift the number at position 9 has to be
    // 10.
    for (int i = 1; i <= 10; ++i) list->AddMember(i);
    Tracked last;
    // The handle is taken while the bag is member 11. Removing member 1 moves the bag to 10, and
    // the handle must stay tied to it.
    ASSERT_TRUE(list->AddMemberBag() && list->GetMemberBag(11, last) && list->RemoveMember(1));
    list->CleanupDirtyProperties();
    last->SetProperty(1, 1);
    // The cleanup dropped the marks of the adds and of the move, so only the later write is left,
    // and it must be reported under number 10. Reporting it under 11 would change the wrong place
    // at a peer.
    EXPECT_EQ(list->MakeURLADelta(), "3&_item10={3&1=1,83},2z");
    std::int32_t ninth = 0;
    std::int32_t flags = 0;
    EXPECT_TRUE(list->GetMember(9, ninth, flags) && ninth == 10);
    // Ten members and the total itself make 11. The slot freed by the removal is not counted in a
    // nested bag.
    EXPECT_EQ(list->GetCount(), 11);
}

// A write in a grandchild must show up in the delta made at the top, though neither bag above it
// was edited directly.
TEST(Tracking, AChangeClimbsToTheTopAndTheDeltaBringsAPeerUpToDate) {
    const char* const start = "3&1={3&1={3&1,03&2,03},2z&2,03},2z&2,03&3,03";
    const Tracked top = tracked(start);
    const Tracked grandchild = childOf(childOf(top, 1), 1);
    Tracked none;
    // An absent id and a present property that is not a bag give different errors. The failed
    // lookups must not mark anything either, so the delta is still empty.
    EXPECT_EQ(top->GetPropertyBag(9, none), Bag::ePropertyNotFound);
    EXPECT_EQ(top->GetPropertyBag(u"SI_ID", none), Bag::eNotPropertyBag);
    EXPECT_EQ(top->MakeURLADelta(), "");

    grandchild->SetProperty(1, 5);
    top->RemoveProperty(2);
    EXPECT_EQ(top->MakeFullURLA(), "3&1={3&1={3&1=5,83&2,03},2z&2,03},?z&2,93&3,03");
    CWireObject peer(start);
    CWireObject::ApplyDelta(peer, CWireObject(top->MakeURLADelta()));
    // The peer drops property 2 altogether, while the source still lists it with flags 93.
    EXPECT_EQ(textOf(peer), "3&1={3&1={3&1=5,83&2,03},2z&2,03},2z&3,03");

    top->CleanupDirtyProperties();
    // RemoveAll alone yields no delta, and property 1 is gone at once. The next write to the
    // grandchild sends it with ?z instead of 2z, holding just the new property.
    grandchild->RemoveAll();
    EXPECT_FALSE(grandchild->RemoveProperty(1));
    EXPECT_EQ(top->MakeURLADelta(), "");
    grandchild->SetProperty(2, 6);
    EXPECT_EQ(top->MakeURLADelta(), "3&1={3&1={3&2=6,83},?z&2,03},2z");
}

// Applying the delta must remove entries from nested bags at the peer, not only add and overwrite.
// A bag that was removed and added again has to arrive empty, without the old contents merged into
// it.
TEST(Tracking, RemovalsRenamesAndRemovedMembersReachAPeerFromAnyDepth) {
    const char* const start =
        "3&1={3&1={3&1,03&2=x,0P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&2,03&U=2,03&.1=a,0P&.2=b,0P},2z";
    // The path lists the ids to follow from the top to the bag that is edited: {1} is the child
    // and {1, 1} the grandchild. The peer text is the whole expected bag, so entries lost by
    // accident show up too.
    const struct {
        std::vector<std::int32_t> path;
        std::function<bool(Bag&)> edit;
        const char* peer;
    } cases[] = {
        {{1},
         [](Bag& bag) { return bag.RemoveProperty(2); },
         "3&1={3&1={3&1,03&2=x,0P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&U=2,03&.1=a,0P&.2=b,0P},2z"},
        {{1, 1},
         [](Bag& bag) { return bag.RemoveProperty(u"#1#"); },
         "3&1={3&1={3&2=x,0P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&2,03&U=2,03&.1=a,0P&.2=b,0P},2z"},
        {{1},
         [](Bag& bag) { return bag.RenameProperty(u"#2#", u"#3#"); },
         "3&1={3&1={3&1,03&2=x,0P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&3,83&U=2,03&.1=a,0P&.2=b,0P},2z"},
        {{1, 1},
         [](Bag& bag) { return bag.RenameProperty(u"#2#", u"#1#"); },
         "3&1={3&1={3&1=x,8P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&2,03&U=2,03&.1=a,0P&.2=b,0P},2z"},
        {{1},
         [](Bag& bag) { return bag.RemoveMember(2); },
         "3&1={3&1={3&1,03&2=x,0P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&2,03&U=1,83&.1=a,0P},2z"},
        {{1},
         [](Bag& bag) { return bag.RemoveMember(1); },
         "3&1={3&1={3&1,03&2=x,0P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&2,03&U=1,83&.1=b,8P},2z"},
        {{1},
         [](Bag& bag) { return bag.RemoveProperty(1) && bag.AddPropertyBag(1); },
         "3&1={3&1={},2z&2,03&U=2,03&.1=a,0P&.2=b,0P},2z"},
        {{1},
         [](Bag& bag) { return bag.RenameProperty(u"#2#", u"#1#") && bag.RemoveProperty(1) && bag.AddPropertyBag(1); },
         "3&1={3&1={},2z&U=2,03&.1=a,0P&.2=b,0P},2z"},
        {{1, 1},
         [](Bag& bag) { return bag.RemoveMember(1); },
         "3&1={3&1={3&1,03&2=x,0P&U=1,83&.1={3&2=y,0P},2z},2z&2,03&U=2,03&.1=a,0P&.2=b,0P},2z"},
    };
    for (const auto& [path, edit, peerText] : cases) {
        SCOPED_TRACE(peerText);
        const Tracked source = tracked(start);
        Tracked bag = source;
        for (const std::int32_t id : path) bag = childOf(bag, id);
        EXPECT_TRUE(edit(*bag));
        CWireObject peer(start);
        CWireObject::ApplyDelta(peer, CWireObject(source->MakeURLADelta()));
        EXPECT_EQ(textOf(peer), peerText);
    }

    // A peer that removes nothing inside nested bags sends them whole and without marks. They are merged as ever.
    CWireObject peer(start);
    // Property 2 of the inner bag goes from x to z, and property 2 of the outer one gets the value
    // 5. Property 1 and both lists are absent from this delta and have to stay.
    CWireObject::ApplyDelta(peer, CWireObject("3&1={3&1={3&2=z,0P},2z&2=5,03},2z"));
    EXPECT_EQ(
        textOf(peer),
        "3&1={3&1={3&1,03&2=z,0P&U=2,03&.1={3&1,03&2,03},2z&.2={3&2=y,0P},2z},2z&2=5,03&U=2,03&.1=a,0P&.2=b,0P},2z");
}

// Readers of a nested bag find nothing left of a removed property, unlike at the top, where it
// stays with a mark. The bag still has to remember the removal, since the delta must name it.
TEST(Tracking, BelowTheTopARemovalIsOutrightForEveryReaderAndMarkedInTheDelta) {
    const Tracked top = tracked("3&1={3&1=5,03&2={3&1,03},2z&3=x,0P},2z");
    const Tracked child = childOf(top, 1);
    EXPECT_TRUE(child->RemoveProperty(1) && child->RemoveProperty(2));
    std::int32_t number = 0;
    std::int32_t flags = 0;
    Tracked removed;
    EXPECT_FALSE(child->GetProperty(1, number, flags) || child->RemoveProperty(1));
    EXPECT_EQ(child->GetPropertyBag(2, removed), Bag::ePropertyNotFound);
    // Two of the three properties are removed, so the count drops to 1.
    EXPECT_EQ(child->GetCount(), 1);
    EXPECT_EQ(textOf(*top), "3&1={3&3=x,0P},?z");
    // Renaming onto the removed id 1 works here because a nested bag no longer shows it. At the
    // top the same step fails.
    EXPECT_TRUE(child->RenameProperty(u"#3#", u"#1#"));
    EXPECT_EQ(textOf(*top), "3&1={3&1=x,8P},?z");
    // Id 1 is sent with its new value x, which also replaces the old 5 at the peer. Ids 2 and 3
    // have no successor and are therefore sent as removals.
    EXPECT_EQ(top->MakeURLADelta(), "3&1={3&1=x,8P&2={3&1,03},@z&3=x,9P},2z");
}

// What a bag knows about its members must not pass to another bag that ends up under the same id.
// Otherwise the new list would start with the old total or show old members.
TEST(Tracking, AListThatTakesTheVeryPlaceOfAnotherStartsEmpty) {
    // Bag 1 is a list, bag 2 an empty bag, and bag 3 a list whose first member is a list and the second an empty bag.
    const std::string lists =
        "3&1={3&U=2,03&.1=a,0P&.2={3&1=x,0P},2z},2z&2={},2z&3={3&U=2,03&.1={3&U=1,03&.1=b,0P},2z&.2={},2z},2z";
    // Each road ends with an empty bag in a place where a list used to be, and returns it. The
    // peer is handed in for the last road, which syncs between the removal and the add.
    const struct {
        const char* road;
        std::function<Tracked(const Tracked& host, Peer& peer)> takePlace;
    } roads[] = {
        {"an empty bag renamed onto a list",
         [](const Tracked& host, Peer&) {
             EXPECT_TRUE(host->RenameProperty(u"#2#", u"#1#"));
             return childOf(host, 1);
         }},
        {"an empty member that moves down onto a list",
         [](const Tracked& host, Peer&) {
             const Tracked list = childOf(host, 3);
             Tracked first;
             EXPECT_TRUE(list->RemoveMember(1) && list->GetMemberBag(1, first));
             return first;
         }},
        {"a new bag where a list was removed",
         [](const Tracked& host, Peer&) {
             EXPECT_TRUE(host->RemoveProperty(1) && host->AddPropertyBag(1));
             return childOf(host, 1);
         }},
        {"a new bag where a list was removed in the round before",
         [](const Tracked& host, Peer& peer) {
             EXPECT_TRUE(host->RemoveProperty(1));
             // Sends the removal in a round of its own, so the add that follows belongs to a later
             // delta.
             peer.sync();
             EXPECT_TRUE(host->AddPropertyBag(1));
             return childOf(host, 1);
         }},
    };
    for (const bool nested : {false, true}) {
        for (const auto& [road, takePlace] : roads) {
            SCOPED_TRACE(std::string(road) + (nested ? ", in a nested bag" : ", at the top"));
            const std::string start = nested ? "3&1={" + lists + "},2z" : lists;
            Peer peer(start.c_str(), tracked(start.c_str()));
            const Tracked list = takePlace(nested ? childOf(peer.source, 1) : peer.source, peer);
            // Starts at -1 so that a GetMemberCount that succeeds without writing the count cannot
            // pass for 0.
            std::int32_t count = -1;
            EXPECT_TRUE(list->SetMemberManagedProperties(WP_SI_TOTAL_N, u"") && list->GetMemberCount(count));
            EXPECT_EQ(count, 0);
            SWCharString first;
            std::int32_t flags = 0;
            EXPECT_TRUE(list->AddMember(u"new") && list->GetMember(1, first, flags) && list->GetMemberCount(count));
            EXPECT_TRUE(first == u"new" && count == 1) << SAsciiStringFromWide(first) << " of " << count;
            EXPECT_FALSE(list->GetMember(2, first, flags));
            OBVarSeq<KEP_property> properties;
            // The two properties are the total and the one new member. Anything left over from the
            // former list would raise the number.
            EXPECT_EQ(list->Get(properties), 2);
            EXPECT_EQ(textOf(*list), "3&U=1,83&.1=new,8P");
            peer.sync();
            EXPECT_EQ(liveView(peer.bag), liveView(*peer.source));
        }
    }
}

// Writing the full text, cleaning up the nested bag itself or releasing references must not use up
// a pending removal. If one did, the next delta would lack it and the peer would keep the
// property.
TEST(Tracking, ANestedRemovalReachesThePeerWhateverRunsBeforeTheDelta) {
    const std::string& start = kRemovalTree;
    const struct {
        const char* name;
        std::function<void(const Tracked& top, const Tracked& bag)> run;
    } between[] = {
        {"nothing", [](const Tracked&, const Tracked&) {}},
        {"the full text", [](const Tracked& top, const Tracked&) { top->MakeFullURLA(); }},
        {"the wide full text", [](const Tracked& top, const Tracked&) { top->MakeFullURLW(); }},
        {"the bag's own cleanup", [](const Tracked&, const Tracked& bag) { bag->CleanupDirtyProperties(); }},
        {"the bag's cleanup id by id",
         [](const Tracked&, const Tracked& bag) {
             for (const std::int32_t id : {1, 2, 3, 9, WP_SI_TOTAL_N, 0x1000001, 0x1000002})
                 bag->CleanupDirtyProperty(id);
         }},
        {"the release of the child references",
         [](const Tracked& top, const Tracked&) { top->RemoveChildReferences(); }},
        {"a copy of the top's owner that goes",
         [](const Tracked& top, const Tracked&) {
             const CTopLevelPropWireObjectPtr owner(shareRef(top.get()).detach());
             // The parameter is taken by value, so the copy is destroyed when the lambda returns,
             // while owner still lives. The end of one owner must not cost the bag its marks.
             [](CTopLevelPropWireObjectPtr copy) { EXPECT_TRUE(copy); }(owner);
         }},
    };
    // Runs the removals in bag 7 and in bag 3 inside it, so the marks are tested one and two
    // levels below the top.
    for (const std::vector<std::int32_t>& path : {std::vector{7}, std::vector{7, 3}}) {
        for (const auto& edit : removals()) {
            for (const auto& [name, run] : between) {
                SCOPED_TRACE(std::string(edit.name) + " at depth " + std::to_string(path.size()) + ", then " + name);
                const Tracked top = tracked(start.c_str());
                Tracked bag = top;
                for (const std::int32_t id : path) bag = childOf(bag, id);
                ASSERT_TRUE(edit.apply(*bag));
                run(top, bag);
                CWireObject peer(start.c_str());
                const std::string delta = top->MakeURLADelta();
                CWireObject::ApplyDelta(peer, CWireObject(delta));
                EXPECT_EQ(liveView(peer), liveView(*top)) << delta;
            }
        }
    }
}

// Marks kept after a cleanup from above would pile up and make each delta longer than the last.
// The cleanup has to come through the top bag, for everything or for the id that holds the nested
// bag.
TEST(Tracking, ANestedBagDropsItsMarksOnceTheyHaveServed) {
    const struct {
        const char* serving;
        std::vector<std::int32_t> path;
        std::function<void(const Tracked& top)> serve;
    } ways[] = {
        {"the top's cleanup, at the top", {}, [](const Tracked& top) { top->CleanupDirtyProperties(); }},
        {"the top's cleanup", {1}, [](const Tracked& top) { top->CleanupDirtyProperties(); }},
        {"the top's cleanup, at depth 2", {1, 1}, [](const Tracked& top) { top->CleanupDirtyProperties(); }},
        {"the cleanup of the holding id", {1}, [](const Tracked& top) { top->CleanupDirtyProperty(1); }},
        {"the cleanup of the holding id, at depth 2", {1, 1}, [](const Tracked& top) { top->CleanupDirtyProperty(1); }},
    };
    const char* const start = "3&1={3&1={3&1=1,03},2z&2=2,03},2z&2=3,03";
    for (const auto& [serving, path, serve] : ways) {
        SCOPED_TRACE(serving);
        const Tracked top = tracked(start);
        Tracked bag = top;
        for (const std::int32_t id : path) bag = childOf(bag, id);
        const std::uint32_t count = bag->GetCount();
        CWireObject peer(start);
        std::vector<std::size_t> sizes;
        // Each round adds a property, renames the one that the round before added, and removes it under its new name.
        const auto added = [](std::int32_t round) { return 100 + round % 50; };
        const auto nameOf = [](std::int32_t id) { return SWCharStringFromAscii("#" + std::to_string(id) + "#"); };
        for (std::int32_t round = 0; round < 2000; ++round) {
            EXPECT_TRUE(bag->AddProperty(added(round), 7, 0));
            if (round > 0) {
                EXPECT_TRUE(bag->RenameProperty(nameOf(added(round - 1)), nameOf(1000 + round)));
                EXPECT_TRUE(bag->RemoveProperty(1000 + round));
            }
            const std::string delta = top->MakeURLADelta();
            CWireObject::ApplyDelta(peer, CWireObject(delta));
            sizes.push_back(delta.size());
            // Runs after the peer has applied the delta, because it discards the marks the delta
            // is made from.
            serve(top);
            ASSERT_EQ(liveView(peer), liveView(*top)) << "round " << round << ", delta " << delta;
        }
        // Round 0 only adds, so round 1 is the first with an add, a rename and a removal. The last
        // round must need no more text than that one.
        EXPECT_EQ(sizes.back(), sizes[1]);
        // In a nested bag just the property added last remains beyond the start. The top is left
        // out because removed properties stay there with their marks.
        EXPECT_TRUE(path.empty() || bag->GetCount() == count + 1) << bag->GetCount();
    }
}

TEST(Tracking, BelowTheTopAPeerKeepsNoMarkForWhatItNeverHeld) {
    const char* const start = "3&1={3&1=1,03},2z";
    const Tracked top = tracked(start);
    const Tracked child = childOf(top, 1);
    CWireObject peer(start);
    for (std::int32_t round = 0; round < 1000; ++round) {
        // Both steps fall within one round, so the delta names a removal of something the peer has
        // never seen. The peer must ignore it and not store an entry for each of the 1000 ids.
        EXPECT_TRUE(child->AddProperty(100 + round, 7, 0) && child->RemoveProperty(100 + round));
        CWireObject::ApplyDelta(peer, CWireObject(top->MakeURLADelta()));
        top->CleanupDirtyProperties();
    }
    EXPECT_EQ(textOf(peer), start);
    // At the top the peer keeps such a mark, as the source keeps its own.
    EXPECT_TRUE(top->AddProperty(9, 7, 0) && top->RemoveProperty(9));
    CWireObject::ApplyDelta(peer, CWireObject(top->MakeURLADelta()));
    EXPECT_EQ(textOf(peer), "3&1={3&1=1,03},2z&9=7,13");
}

// A property marked deleted hides the mapped bag's value, while one that is absent is looked up
// there. Property 1 is deleted here, so the mapped 7 is not returned, but property 3 is absent and
// yields 8.
TEST(Tracking, VariantAndFlagReadsHideTheDeletedAndAskTheMappedBagForTheAbsent) {
    const Tracked bag = tracked("3&1=1,13&2=2,0E3&4,03");
    bag->SetMappedProperties(tracked("3&1=7,03&3=8,U3"));
    ScopedVariant value;
    std::int32_t flags = 0;
    std::int32_t number = 0;
    bool absent = true;
    EXPECT_FALSE(bag->GetProperty(1, value, flags) || bag->GetPropertyFlags(1, flags));
    // The typed read differs from the VARIANT read: it still returns the value of a deleted
    // property.
    EXPECT_TRUE(bag->GetProperty(1, number, flags) && number == 1);
    EXPECT_TRUE(bag->GetProperty(u"SI_NAME", value, flags) && value.lVal == 8);
    EXPECT_TRUE(bag->GetPropertyFlags(3, flags) && flags == kReadOnly);
    // Starts as true to prove that the failed read resets the output to false.
    EXPECT_FALSE(bag->GetProperty(3, absent, flags) || absent);

    Bag::PropertyArray elements;
    bag->GetHiddenPropertyArray(elements);
    // The arrays split the bag's own live properties: 2 is in the hidden one and 4 in the other.
    // The deleted 1 and the mapped 3 are in neither.
    EXPECT_TRUE(elements.GetSize() == 1 && elements[0].id == 2 && elements[0].name == u"SI_ID");
    bag->GetPropertyArray(elements);
    EXPECT_TRUE(elements.GetSize() == 1 && elements[0].id == 4);
}

// Decoding a text calls SetPropW once per property. A VARIANT write calls SetSpecialProperties
// even if it then fails, as for id 2, but not if the value is already there, as for id 1.
TEST(Tracking, ASubclassHearsOfVariantWritesAndOfEveryDecodedProperty) {
    struct Listener : Bag {
        void SetSpecialProperties(std::int32_t id, const VARIANT&) override { special.push_back(id); }
        void SetPropW(std::int32_t id, const TypeHolder::Ptr& holder) override {
            ++stored;
            // The base call does the storing. Without it the decoded properties would be counted
            // but would not be in the bag for the writes below.
            Bag::SetPropW(id, holder);
        }
        std::vector<std::int32_t> special;
        int stored = 0;
    } bag;
    bag.Set("3&1=1,03&2=2,03");
    EXPECT_EQ(bag.stored, 2);
    const VARIANT one = longVariant(1);
    EXPECT_TRUE(bag.SetProperty(1, one));
    EXPECT_FALSE(bag.SetProperty(2, ScopedVariant(makeTextVariant(u"x"))));
    EXPECT_TRUE(bag.SetProperty(3, one) && bag.CopyProperty(4, tracked("3&4,03"), &one));
    EXPECT_THAT(bag.special, ElementsAre(2, 3, 4));
}

}  // namespace
}  // namespace test
