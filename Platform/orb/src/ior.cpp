#include "orb/ior.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "orb/exceptions.h"
#include "tnlib/strings.h"

namespace {

template <class Refusal>
[[noreturn]] void refuse(std::string_view why, std::string_view text, const std::string& detail = {}) {
    throw Refusal(std::string(why) + ": " + OB::quotedStart(text) + detail);
}

/// Named before the count, which a blank or a line end inside the text would make odd.
void refuseIfNotAllHex(std::string_view text) {
    const std::size_t place = text.find_first_not_of("0123456789abcdefABCDEF", OB::kIorPrefix.size());
    if (place == text.npos) return;
    refuse<CORBA_BAD_PARAM>(
        "An IOR holds a character that is no hexadecimal digit", text,
        " has " + OB::quotedStart(text.substr(place, 1)) + " at its character " + std::to_string(place + 1));
}

std::vector<CORBA_Octet> octetsFromHex(std::string_view text) {
    refuseIfNotAllHex(text);
    const std::string_view digits = text.substr(OB::kIorPrefix.size());
    if (digits.size() % 2 != 0) refuse<CORBA_BAD_PARAM>("An IOR has an odd number of digits", text);
    std::vector<CORBA_Octet> octets(digits.size() / 2);
    const char* pair = digits.data();
    for (CORBA_Octet& octet : octets) pair = std::from_chars(pair, pair + 2, octet, 16).ptr;
    return octets;
}

}  // namespace

std::string OB::quotedStart(std::string_view text) {
    constexpr std::size_t kShown = 32;
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char character : text.substr(0, kShown)) {
        const auto code = static_cast<unsigned char>(character);
        const bool isPlain = code >= 0x20 && code < 0x7f && character != '\\' && character != '"';
        quoted += isPlain ? std::string(1, character) : std::string{'\\', 'x', kDigits[code >> 4], kDigits[code & 15]};
    }
    return quoted + (text.size() > kShown ? "...\"" : "\"");
}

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
    text = TNLib400::trimmed(text);
    if (!text.starts_with(kIorPrefix)) refuse<CORBA_INV_OBJREF>("An IOR begins with \"IOR:\"", text);
    const std::vector<CORBA_Octet> octets = octetsFromHex(text);
    OBMemoryInput in = OBMemoryInput::encapsulation(octets);
    IOP_IOR ior;
    try {
        OBUnmarshal(ior, in);
    } catch (const CORBA_MARSHAL& damage) {
        throw CORBA_MARSHAL(std::string(damage.reason()) + ": " + quotedStart(text), damage.minor(),
                            damage.completed());
    }
    return ior;
}
