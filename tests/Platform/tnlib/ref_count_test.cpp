#include "tnlib/ref_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace TNLib400 {
namespace {

struct Node : CRefCount {
    explicit Node(std::atomic<int>& deaths) : m_deaths(deaths) {}
    ~Node() override { ++m_deaths; }
    using CRefCount::clearRefCount;

    std::atomic<int>& m_deaths;
    CSmartRefCountPtr<Node> m_next;
};

class RefCount : public testing::Test {
protected:
    std::atomic<int> m_deaths = 0;
};

TEST_F(RefCount, ARawPointerIsAdoptedAndEveryOtherWayShares) {
    CSmartRefCountPtr<Node> node = new Node(m_deaths);
    EXPECT_EQ(node->refCount(), 1);
    {
        const CSmartRefCountPtr<const CRefCount> base = node;
        const auto shared = shareRef(node.get());
        const CSmartRefCountPtr<Node> adopted = node.GetDumbPointer();
        EXPECT_EQ(node->refCount(), 4);
    }
    node = node.GetDumbPointer();
    EXPECT_EQ(node->refCount(), 1);
    node = nullptr;
    EXPECT_EQ(m_deaths, 1);
}

TEST_F(RefCount, APointerMayBeAssignedWhatOnlyItsObjectHolds) {
    auto head = makeRef<Node>(m_deaths);
    head->m_next = makeRef<Node>(m_deaths);
    head = head->m_next;
    EXPECT_EQ(m_deaths, 1);
    EXPECT_EQ(head->refCount(), 1);
}

TEST_F(RefCount, ACopyOfAnObjectHasItsOwnCount) {
    const auto original = makeRef<Node>(m_deaths);
    const auto second = shareRef(original.get());
    EXPECT_EQ(makeRef<Node>(*original)->refCount(), 1);
}

TEST_F(RefCount, AnUncountedObjectSurvivesItsRelease) {
    Node local(m_deaths);
    local.clearRefCount();
    { const CSmartRefCountPtr<Node> adopted = &local; }
    EXPECT_EQ(m_deaths, 0);
}

TEST_F(RefCount, TheLastOfManyThreadsDeletesOnce) {
    std::vector<std::jthread> threads;
    auto node = makeRef<Node>(m_deaths);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([node] {
            for (int copies = 0; copies < 1000; ++copies) shareRef(node.get());
        });
    }
    node = nullptr;
    threads.clear();
    EXPECT_EQ(m_deaths, 1);
}

}  // namespace
}  // namespace TNLib400
