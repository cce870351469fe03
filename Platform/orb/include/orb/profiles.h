// What the profiles of a reference say about where its object is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orb/ior.h"
#include "orb/sequence.h"
#include "tnlib/export.h"

inline constexpr std::uint32_t IOP_TAG_INTERNET_IOP = 0;
/// A profile that holds an SSL address. Our own references have none: see OB::sslPortOf().
inline constexpr std::uint32_t FSSLIOP_TAG_FREESSL_IOP = 0x4B455001;

struct IOP_TaggedComponent {
    std::uint32_t tag = 0;
    OBFixSeq<CORBA_Octet> component_data;
};

struct IIOP_ProfileBody {
    std::string host;
    /// 0 when the server takes no plain connections.
    std::uint16_t port = 0;
    OBVarSeq<IOP_TaggedComponent> components;
};

using FSSLIOP_ProfileBody = IIOP_ProfileBody;

KEP_API void OBUnmarshal(IOP_TaggedComponent& component, OBInput& in);

namespace OB {

/// The content of a profile with one of the two tags. Damage raises CORBA_MARSHAL.
KEP_API IIOP_ProfileBody bodyOf(const IOP_TaggedProfile& profile);

/// The port on which the host of an IIOP profile takes SSL, if the profile names one. Damage raises CORBA_MARSHAL.
KEP_API std::optional<std::uint16_t> sslPortOf(const IIOP_ProfileBody& body);

}  // namespace OB
