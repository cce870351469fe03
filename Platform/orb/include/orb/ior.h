#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orb/cdr.h"
#include "orb/sequence.h"
#include "tnlib/export.h"

struct IOP_TaggedProfile {
    std::uint32_t tag = 0;
    OBFixSeq<CORBA_Octet> profile_data;
};

/// An object reference as it travels. Without profiles it is nil.
struct IOP_IOR {
    std::string type_id;
    OBVarSeq<IOP_TaggedProfile> profiles;
};

KEP_API void OBMarshal(const IOP_TaggedProfile& profile, OBOutput& out);
KEP_API void OBUnmarshal(IOP_TaggedProfile& profile, OBInput& in);
KEP_API void OBMarshal(const IOP_IOR& ior, OBOutput& out);
KEP_API void OBUnmarshal(IOP_IOR& ior, OBInput& in);

namespace OB {

inline constexpr std::string_view kIorPrefix = "IOR:";

/// "IOR:" and the encapsulated reference in hexadecimal.
KEP_API std::string iorToText(const IOP_IOR& ior);
/// White space around the text is ignored. Raises CORBA_INV_OBJREF without the prefix, CORBA_BAD_PARAM for bad
/// digits, CORBA_MARSHAL for a damaged body; each reason quotes the start of the text.
KEP_API IOP_IOR iorFromText(std::string_view text);
/// The first characters of a reference's text between double quotes, for a reason: others written as \xNN, and "..."
/// where the text goes on.
KEP_API std::string quotedStart(std::string_view text);

}  // namespace OB
