// Random edits, through references that are kept across copies, agree with plain maps that are copied in depth.
#include <map>
#include <memory>
#include <random>

#include "bags.h"

namespace test {
namespace {

/// A property is a number, or a nested node.
struct Node {
    std::map<std::int32_t, std::int32_t> numbers;
    std::map<std::int32_t, std::shared_ptr<Node>> nested;

    Node deepCopy() const {
        Node copy{numbers, {}};
        for (const auto& [id, node] : nested) copy.nested[id] = std::make_shared<Node>(node->deepCopy());
        return copy;
    }

    void erase(std::int32_t id) {
        numbers.erase(id);
        nested.erase(id);
    }

    void take(std::int32_t id, const Node& source) {
        erase(id);
        if (source.numbers.contains(id)) numbers[id] = source.numbers.at(id);
        if (source.nested.contains(id)) nested[id] = source.nested.at(id);
    }

    void merge(const Node& source) {
        for (const auto& [id, number] : source.numbers) take(id, source);
        for (const auto& [id, node] : source.nested) nested.contains(id) ? nested[id]->merge(*node) : take(id, source);
    }

    std::size_t size() const {
        std::size_t total = numbers.size();
        for (const auto& [id, node] : nested) total += 1 + node->size();
        return total;
    }
};

bool agree(const CWireObject& bag, const Node& node) {
    const auto hasNumber = [&](const auto& entry) {
        std::int32_t number = 0;
        return bag.GetPropLong(entry.first, number) && number == entry.second;
    };
    const auto hasNested = [&](const auto& entry) {
        return bag.isBagProp(entry.first) && agree(bag.GetPropBag(entry.first), *entry.second);
    };
    return bag.GetCount() == node.numbers.size() + node.nested.size() &&
           std::all_of(node.numbers.begin(), node.numbers.end(), hasNumber) &&
           std::all_of(node.nested.begin(), node.nested.end(), hasNested);
}

class Session {
public:
    explicit Session(unsigned seed) : m_random(seed) {
        addRoot(new CWireObject, {});
        addRoot(new CPropWireObject, {});
    }

    void step() {
        const Handle target = pick();
        const Handle source = pick();
        const std::shared_ptr<Node> node = target.node.lock();
        const Node snapshot = source.node.lock()->deepCopy();
        const auto id = static_cast<std::int32_t>(m_random() % 4);
        switch (m_random() % (snapshot.size() < 20 ? 12 : 7)) {
        case 0:
        case 1:
        case 2:
            if (node->nested.contains(id)) break;
            target.bag->SetPropLong(id, node->numbers[id] = ++m_nextNumber);
            break;
        case 3:
        case 4:
        case 5: open(target, id); break;
        case 6:
            target.bag->RemovePropW(id);
            node->erase(id);
            break;
        case 7: addRoot(copyOf(*source.bag), snapshot); break;
        case 8:
            target.bag->Set(*source.bag, CWireObject::ePropNoFilter, false);
            *node = snapshot;
            break;
        case 9:
            CWireObject::ApplyDelta(*target.bag, *source.bag);
            node->merge(snapshot);
            break;
        case 10:
            if (target.bag->UpdateProp(id, *source.bag)) node->take(id, snapshot);
            break;
        default:
            target.bag->Set(source.bag->MakeURLA());
            for (const auto& entry : snapshot.numbers) node->take(entry.first, snapshot);
            for (const auto& entry : snapshot.nested) node->take(entry.first, snapshot);
        }
    }

    bool allAgree() {
        // A reference ends with its property, and so does its node.
        std::erase_if(m_handles, [](const Handle& handle) { return handle.node.expired(); });
        return std::all_of(m_handles.begin(), m_handles.end(),
                           [](const Handle& handle) { return agree(*handle.bag, *handle.node.lock()); });
    }

private:
    struct Handle {
        CWireObject* bag;
        std::weak_ptr<Node> node;
    };

    Handle pick() { return m_handles[m_random() % m_handles.size()]; }

    CWireObject* copyOf(const CWireObject& bag) {
        if (const auto* tracking = dynamic_cast<const CPropWireObject*>(&bag)) return new CPropWireObject(*tracking);
        return new CWireObject(bag, static_cast<TypeHolder::UrlVersion>(m_random() % 4));
    }

    void addRoot(CWireObject* bag, Node node) {
        m_roots.emplace_back(bag, std::make_shared<Node>(std::move(node)));
        m_handles.push_back({bag, m_roots.back().second});
    }

    void open(const Handle& parent, std::int32_t id) {
        const std::shared_ptr<Node> node = parent.node.lock();
        if (node->numbers.contains(id)) return;
        auto* const tracking = dynamic_cast<CPropWireObject*>(parent.bag);
        CWireObject* const bag = tracking && node->nested.contains(id) && m_random() % 2
                                     ? childOf(shareRef(tracking), id).get()
                                     : &parent.bag->SetPropBag(id);
        m_handles.push_back({bag, node->nested.emplace(id, std::make_shared<Node>()).first->second});
    }

    std::mt19937 m_random;
    std::int32_t m_nextNumber = 0;
    std::vector<std::pair<CSmartRefCountPtr<CWireObject>, std::shared_ptr<Node>>> m_roots;
    std::vector<Handle> m_handles;
};

TEST(BagModel, EditsAndCopiesOfNestedBags) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        Session session(seed);
        for (int step = 0; step < 150; ++step) {
            session.step();
            ASSERT_TRUE(session.allAgree()) << "seed " << seed << ", step " << step;
        }
    }
}

TEST(BagModel, ALargeBagStaysInOrder) {
    std::mt19937 random;
    CWireObject bag;
    Node node;
    for (const unsigned removalsInTen : {1, 5, 10, 2}) {
        for (int step = 0; step < 20000; ++step) {
            const auto id = static_cast<std::int32_t>(random() % 3000);
            if (random() % 10 < removalsInTen) {
                ASSERT_EQ(bag.RemovePropW(id), node.numbers.erase(id));
            } else {
                bag.SetPropLong(id, node.numbers[id] = step);
            }
        }
        ASSERT_TRUE(agree(CWireObject(bag), node));
        auto property = bag.GetPropertyIterator();
        for (auto entry = node.numbers.begin(); entry != node.numbers.end(); ++entry, property.advance()) {
            ASSERT_EQ(property.id(), entry->first);
        }
        EXPECT_TRUE(property.atEnd());
    }
}

}  // namespace
}  // namespace test
