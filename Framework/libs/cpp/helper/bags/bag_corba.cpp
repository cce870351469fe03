// A bag as a sequence of KEP_property.
#include "holders.h"
#include "keplibhelper/wireob.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

// A property whose flag carries kBagFlag holds its nested bag as text, so the value is read as a
// string and turned into a bag holder of the given version. For any other property the CORBA value
// alone decides the kind of holder.
TypeHolder::Ptr holderOf(const KEP_property& property, TypeHolder::UrlVersion version) {
    if (!(property.flag & kBagFlag)) return TypeHolder::CreateTypeHolder(property.value);
    const char16_t* text = nullptr;
    property.value >>= text;
    return TypeHolder::CreateTypeHolder(text, tcPropBag, version, version);
}

/// A name that a NUL would cut short on the wire could be another property's.
bool findWireName(std::int32_t id, SWCharStringCI& name) {
    // The name leaves through c_str() in toSequence, which ends at the first NUL: "Pay\0Load"
    // would arrive as "Pay". Such a property is reported and left out, as is an id that has no
    // name.
    if (CWireObject::LookupProperty(id, name) && name.find(u'\0') == name.npos) return true;
    TN_FAIL("CWireObject::LookupProperty(iter.GetKey(),name)");
    return false;
}

}  // namespace

void CWireObject::Set(const KEP_property& property) {
    // The holder is built from the value alone, so the flags have to be put on before it is
    // stored. If no holder can be made, the bag stays as it was.
    const TypeHolder::Ptr holder = holderOf(property, m_version);
    if (!holder) return TN_FAIL("prop != NULL");
    holder->setFlag(property.flag);
    SetPropW(LookupProperty(property.name.view()), holder);
}

void CWireObject::Set(const OBVarSeq<KEP_property>& properties, EnumPropOptions bit, bool exclude) {
    // The sequence replaces the whole content: whatever the filter rejects below is gone from the
    // bag, not kept from before.
    RemoveAll();
    m_properties.reserve(properties.length());
    for (const KEP_property& property : properties) {
        if (passesFilter(property.flag, bit, exclude)) Set(property);
    }
}

// Shared by the Get overloads, which differ in `passes` and the version. Returns how many
// properties were written; totalSize adds up getSize() of just those.
std::int32_t CWireObject::toSequence(OBVarSeq<KEP_property>& properties, std::uint32_t& totalSize, UrlVersion version,
                                     const auto& passes) const {
    // Sized for the full bag first, because the loop writes by index and can't know yet how many
    // will pass. With five properties of which two are rejected, slots 0 to 2 are filled and the
    // length is cut to 3 at the end.
    properties.length(GetCount());
    totalSize = 0;
    std::uint32_t count = 0;
    SWCharStringCI name;
    for (const auto [id, holder] : m_properties) {
        if (!passes(*holder) || !findWireName(id, name)) continue;
        // `count` moves only after both checks have passed, so the filled slots have no gaps.
        KEP_property& property = properties[count++];
        totalSize += holder->getSize();
        holder->ToAny(property.value, version);
        property.name = name.c_str();
        property.flag = holder->getFlag(true);
    }
    properties.length(count);
    return static_cast<std::int32_t>(count);
}

std::int32_t CWireObject::Get(OBVarSeq<KEP_property>& properties, std::uint32_t& totalSize, EnumPropOptions bit,
                              bool exclude, UrlVersion version) const {
    return toSequence(properties, totalSize, version, [&](const TypeHolder& holder) {
        // With `exclude` the bit must be clear, without it the bit must be set: a read-only holder
        // asked for with ePropReadOnly and true gives true != true, and is left out.
        return bit == ePropNoFilter || holder.isPropBitSet(bit) != exclude;
    });
}

std::int32_t CWireObject::Get(OBVarSeq<KEP_property>& properties, std::uint32_t& totalSize, EnumPropOptions requireBit,
                              EnumPropOptions excludeBit, UrlVersion version) const {
    return toSequence(properties, totalSize, version, [&](const TypeHolder& holder) {
        // Exclusion wins: a holder with both bits is left out. ePropNoFilter as requireBit lifts
        // just the requirement, not the exclusion.
        return !holder.isPropBitSet(excludeBit) && (requireBit == ePropNoFilter || holder.isPropBitSet(requireBit));
    });
}

std::int32_t CWireObject::Get(OBVarSeq<KEP_property>& properties, EnumPropOptions bit, bool exclude) const {
    std::uint32_t totalSize = 0;
    return Get(properties, totalSize, bit, exclude, TypeHolder::kVersion2);
}

std::int32_t CWireObject::Get(OBVarSeq<KEP_property>& properties, EnumPropOptions requireBit,
                              EnumPropOptions excludeBit) const {
    std::uint32_t totalSize = 0;
    return Get(properties, totalSize, requireBit, excludeBit, TypeHolder::kVersion2);
}

std::int32_t CWireObject::GetNonReadOnlyProperties(OBVarSeq<KEP_property>& properties) const {
    // The bool selects the overload with a single bit and `exclude`; an EnumPropOptions there
    // would select the one with two bits.
    return Get(properties, ePropReadOnly, true);
}

}  // namespace Keplibhelper400
