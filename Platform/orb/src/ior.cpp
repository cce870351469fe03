#include "orb/ior.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "orb/exceptions.h"

namespace {

std::vector<CORBA_Octet> octetsFromHex(std::string_view digits) {
    if (digits.size() % 2 != 0) throw CORBA_BAD_PARAM("An IOR has an odd number of digits");
    std::vector<CORBA_Octet> octets(digits.size() / 2);
    const char* pair = digits.data();
    for (CORBA_Octet& octet : octets) {
        const char* const end = pair + 2;
        pair = std::from_chars(pair, end, octet, 16).ptr;
        if (pair != end) throw CORBA_BAD_PARAM("An IOR holds a character that is no hexadecimal digit");
    }
    return octets;
}

}  // namespace

void OBMarshal(const IOP_TaggedProfile& profile, OBOutput& out) {
    OB::marshalAll(out, profile.tag, profile.profile_data);
}

void OBUnmarshal(IOP_TaggedProfile& profile, OBInput& in) {
    OB::unmarshalAll(in, profile.tag, profile.profile_data);
}

void OBMarshal(const IOP_IOR& ior, OBOutput& out) {
    OB::marshalAll(out, ior.type_id.c_str(), ior.profiles);
}

void OBUnmarshal(IOP_IOR& ior, OBInput& in) {
    // Read as octets, because some ORBs give a nil reference an id of length 0, which is no legal string.
    OBFixSeq<CORBA_Octet> id;
    OB::unmarshalAll(in, id, ior.profiles);
    ior.type_id.assign(id.begin(), std::find(id.begin(), id.end(), 0));
}

std::string OB::iorToText(const IOP_IOR& ior) {
    OBMemoryOutput out;
    out.putByteOrder();
    OBMarshal(ior, out);

    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text(kIorPrefix);
    for (const CORBA_Octet octet : out.octets()) text += {kDigits[octet >> 4], kDigits[octet & 15]};
    return text;
}

IOP_IOR OB::iorFromText(std::string_view text) {
    if (!text.starts_with(kIorPrefix)) throw CORBA_INV_OBJREF();
    const std::vector<CORBA_Octet> octets = octetsFromHex(text.substr(kIorPrefix.size()));
    OBMemoryInput in = OBMemoryInput::encapsulation(octets);
    IOP_IOR ior;
    OBUnmarshal(ior, in);
    return ior;
}
