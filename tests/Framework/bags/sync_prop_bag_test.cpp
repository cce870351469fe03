/*
 * Checks a bag keyed by name. A value reads back under its exact name and through the getter of
 * its type; a mismatch gives zero or an empty text. Several threads then write and read one bag.
 */
#include "keplibhelper/sync_prop_bag.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tnlib/format.h"

namespace Keplibhelper400 {
namespace {

TEST(SyncPropBag, ReadsOnlyTheSameNameAndType) {
    CSyncPropBag bag;
    bag.SetLongAt(u"Port", 6400);
    bag.SetShortAt(u"Tries", 3);
    EXPECT_EQ(bag.GetLongAt(u"Port"), 6400);
    EXPECT_EQ(bag.GetShortAt(u"Tries"), 3);
    EXPECT_EQ(bag.GetLongAt(u"port"), 0);
    EXPECT_EQ(bag.GetShortAt(u"Port"), 0);
    EXPECT_EQ(bag.GetStringAt(u"Port"), u"");

    // A value of another type replaces the old one under the same name, so two names remain.
    bag.SetStringAt(u"Port", u"any");
    EXPECT_EQ(bag.GetStringAt(u"Port"), u"any");
    EXPECT_EQ(bag.GetLongAt(u"Port"), 0);

    // GetNames hands over a sequence that the caller must free; the OBSeqVar does so here.
    const OBSeqVar<OBWStrSeq> names = bag.GetNames();
    ASSERT_EQ(names->length(), 2U);
    EXPECT_TRUE(names[0].view() == u"Port" && names[1].view() == u"Tries");
}

TEST(SyncPropBag, AnUnknownNameIsANilReference) {
    CORBA_Object* object = nullptr;
    EXPECT_TRUE(CSyncPropBag().GetAt(u"missing") >>= object);
    EXPECT_EQ(object, nullptr);
}

TEST(SyncPropBag, ThreadsShareOneBag) {
    CSyncPropBag bag;
    const auto work = [&bag](int thread) {
        for (int i = 0; i < 100; ++i) {
            bag.SetLongAt(TNLib400::formatText("%1.%2", thread, i), i);
            bag.SetStringAt(u"shared", u"text");
            EXPECT_EQ(bag.GetStringAt(u"shared"), u"text");
            delete bag.GetNames();
        }
    };
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) threads.emplace_back(work, thread);
    // Destroying a jthread joins it, so the count follows the last write: 4 times 100 names, plus
    // the shared one.
    threads.clear();
    EXPECT_EQ(OBSeqVar<OBWStrSeq>(bag.GetNames())->length(), 401U);
}

}  // namespace
}  // namespace Keplibhelper400
