/*
 * Decodes IIOP profiles and the component that carries an SSL port. Both are encapsulations whose
 * fields must be read in wire order, including those that are then dropped.
 */
#include "orb/profiles.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kSslTransportTag = 20;

}  // namespace

void OBUnmarshal(IOP_TaggedComponent& component, OBInput& in) {
    OB::unmarshalAll(in, component.tag, component.component_data);
}

IIOP_ProfileBody OB::bodyOf(const IOP_TaggedProfile& profile) {
    OBMemoryInput in = OBMemoryInput::encapsulation(profile.profile_data);
    CORBA_Octet major = 0;
    CORBA_Octet minor = 0;
    CORBA_String_var host;
    OBFixSeq<CORBA_Octet> objectKey;
    IIOP_ProfileBody body;
    unmarshalAll(in, major, minor, host, body.port, objectKey);
    // Version 1.0 ends with the object key, and reading on would run past its end. From 1.1 on,
    // the components follow.
    if (major > 1 || minor > 0) OBUnmarshal(body.components, in);
    body.host = host.view();
    return body;
}

std::optional<std::uint16_t> OB::sslPortOf(const IIOP_ProfileBody& body) {
    const auto* const component = std::ranges::find(body.components, kSslTransportTag, &IOP_TaggedComponent::tag);
    if (component == body.components.end()) return std::nullopt;
    OBMemoryInput in = OBMemoryInput::encapsulation(component->component_data);
    std::uint16_t supportedOptions = 0;
    std::uint16_t requiredOptions = 0;
    std::uint16_t port = 0;
    // The options are read because the port stands behind them.
    unmarshalAll(in, supportedOptions, requiredOptions, port);
    return port;
}
