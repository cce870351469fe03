/*
 * Puts together the text of a factory's exception: the code picks a description, which goes into
 * the general message along with the subject. A code without a case of its own gets the text for
 * an unknown failure, so toString() has a description for whatever m_code holds.
 */
#include "keplibhelper/factory_exception.h"

#include "messages.h"

namespace Keplibhelper400 {
namespace {

std::uint32_t descriptionOf(std::uint16_t code) {
    switch (code) {
    case VEMASimpleFactoryException::ERR_Socket: return FactoryMessage::kSocketFailed;
    case VEMASimpleFactoryException::ERR_NamingService: return FactoryMessage::kNameServiceFailed;
    case VEMASimpleFactoryException::ERR_FailBound: return FactoryMessage::kNotBound;
    case VEMASimpleFactoryException::ERR_Parameters: return FactoryMessage::kInvalidParameters;
    default: return FactoryMessage::kUnknownFailure;
    }
}

}  // namespace

TNLib400::SWCharString VEMASimpleFactoryException::toString() const {
    return FactoryMessage::text(FactoryMessage::kException, m_subject, FactoryMessage::text(descriptionOf(m_code)));
}

}  // namespace Keplibhelper400
