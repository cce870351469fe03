// Random bags come back unchanged from each form in which they travel.
#include <bit>
#include <random>

#include "bags.h"

namespace test {
namespace {

// One generator feeds each draw, so a seed fixes the whole bag and the seed in a failure message
// is enough to build it again. Adding, dropping or reordering a draw gives other bags for the same
// seeds.
class RandomBags {
public:
    /// A CORBA text ends at a NUL, and an Any has no text form.
    RandomBags(unsigned seed, bool forCorba) : m_random(seed), m_forCorba(forCorba) {}

    // The top draws up to 29 properties and a nested bag up to 5. nextHolder stops nesting at
    // level 3, which bounds the recursion.
    CWireObject next(int level = 0) {
        CWireObject bag(static_cast<TypeHolder::UrlVersion>(1 + below(3)));
        for (int count = below(level == 0 ? 30 : 6); count > 0; --count) {
            const TypeHolder::Ptr holder = nextHolder(level);
            // The AND of two random words makes flags sparse: each flag bit is set in roughly one
            // holder of five. The mask keeps out bits that are not property flags.
            holder->setFlag(bits<std::int32_t>() & bits<std::int32_t>() & TypeHolder::BITMASK_PROPFLAGS);
            // The same id can be drawn twice, so the earlier property goes before the new holder
            // is stored.
            const std::int32_t id = nextId();
            bag.RemovePropW(id);
            bag.SetPropWireProp(id, *holder);
        }
        return bag;
    }

private:
    // Gives 0 to limit - 1. The limit must be above zero, or the modulo divides by zero.
    int below(int limit) { return static_cast<int>(m_random() % limit); }

    /// Often zero, which version 3 writes differently.
    template <class T>
    T bits() {
        return below(8) == 0 ? T() : OB::fromBits<T>(m_random());
    }

    SWCharString nextText(bool mayHoldNul) {
        // The explicit length matters: counted from the pointer alone, the view would stop at the
        // NUL. Unit 14 is a lone surrogate and unit 15 the NUL, so 14 leaves just the NUL out.
        const std::u16string_view awkward(u"%&=,{}:_.#u0 \xD800\0", mayHoldNul ? 15 : 14);
        SWCharString text(below(4) == 0 ? below(300) : below(12), u'a');
        for (int changes = text.empty() ? 0 : below(6); changes > 0; --changes) {
            // The arbitrary unit runs from 1 to 0xFFFF, so a NUL can come from the awkward set
            // alone. An empty text gets no changes, which also avoids a modulo by zero here.
            const auto unit = below(2) ? awkward[m_random() % awkward.size()] : char16_t(1 + below(0xFFFF));
            text[m_random() % text.size()] = unit;
        }
        return text;
    }

    std::int32_t nextId() {
        // Mixes small ids, ids with a top byte from 0 to 14, list elements, and ids looked up for
        // a random name.
        switch (below(4)) {
        case 0: return below(4000);
        case 1: return below(15 << 24);
        case 2: return listElementId(below(10));
        default: return CWireObject::LookupProperty(nextText(!m_forCorba));
        }
    }

    TypeHolder::Ptr nextHolder(int level) {
        switch (below(11)) {
        case 0: return new ShortHolder(bits<std::int16_t>());
        case 1: return new UShortHolderV2(bits<std::uint16_t>());
        case 2: return new LongHolder(bits<std::int32_t>());
        case 3: return new ULongHolder(bits<std::uint32_t>());
        case 4: return new LongLongHolderV2(bits<std::int64_t>());
        case 5: return new FloatHolderV1(bits<float>());
        case 6: return new DoubleHolder(bits<double>());
        case 7: return new BoolHolder(below(2) == 1);
        case 8:
            if (m_forCorba && level == 0) return new CORBA_AnyHolder(anyOf(bits<std::uint64_t>()));
            break;
        case 9:
            if (level < 3) return new WireObjectHolder(next(level + 1));
        }
        // Also reached by case 10, by an Any that may not be used here and by a bag at level 3.
        // For CORBA, a NUL is kept out of the texts at the top but allowed in nested ones.
        return new SWCharStringHolder(nextText(!m_forCorba || level > 0));
    }

    std::mt19937_64 m_random;
    bool m_forCorba;
};

/// The content, without the help of the text form: numbers as their bits, and texts as their units.
void describe(const CWireObject& bag, std::vector<std::int64_t>& out) {
    for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
        const TypeHolder& holder = *property.holder();
        out.insert(out.end(), {property.id(), holder.getKind(), holder.getFlag()});
        if (holder.getKind() == tcPropBag) {
            describe(bag.GetPropBag(property.id()), out);
        } else if (const auto* text = holder.as<SWCharStringHolder>()) {
            out.insert(out.end(), text->value().begin(), text->value().end());
        } else {
            CORBA_Any any;
            holder.ToAny(any, kV3);
            OBMemoryOutput encoded;
            OBMarshal(any, encoded);
            out.insert(out.end(), encoded.octets().begin(), encoded.octets().end());
        }
        // A text unit cannot be negative, so -1 marks where a text ends. Without it, its last
        // units could pass for the next id.
        out.push_back(-1);
    }
}

std::vector<std::int64_t> contentOf(const CWireObject& bag) {
    std::vector<std::int64_t> content;
    describe(bag, content);
    return content;
}

TEST(RoundTrip, ThroughEachTextVersionIntoEachOther) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        CWireObject bag = RandomBags(seed, false).next();
        const auto content = contentOf(bag);
        for (const auto written : {kV1, kV2, kV3}) {
            bag.SetUrlVersion(written);
            for (const auto read : {kV1, kV2, kV3}) {
                const CWireObject back(bag.MakeURLW(), read);
                // The text written by back is checked before back itself is described, so back
                // writes while none of its nested bags has been opened by contentOf.
                ASSERT_EQ(contentOf(CWireObject(back.MakeURLA())), content) << "seed " << seed << ": " << textOf(bag);
                ASSERT_EQ(contentOf(back), content) << "seed " << seed << ": " << textOf(bag);
            }
        }
    }
}

TEST(RoundTrip, ThroughTheCorbaFormAndItsEncoding) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        const CWireObject bag = RandomBags(seed, true).next();
        for (const auto version : {kV1, kV2, kV3}) {
            OBVarSeq<KEP_property> properties;
            std::uint32_t size = 0;
            bag.Get(properties, size, CWireObject::ePropNoFilter, false, version);
            OBMemoryOutput out;
            OBMarshal(properties, out);
            OBMemoryInput in(out.octets());
            // Unmarshalling into the same sequence replaces what Get filled in, so the comparison
            // sees what came through the octets.
            OBUnmarshal(properties, in);
            ASSERT_EQ(contentOf(CWireObject(properties, bag.GetUrlVersion())), contentOf(bag)) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace test
