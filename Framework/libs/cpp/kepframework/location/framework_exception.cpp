/*
 * Builds the framework's exceptions and the message text a user reads from them. An exception
 * carries a code, details, a resource id and an ordered parameter list; toString loads the text
 * for the id and feeds it the parameters in that order, so a resource id and its parameter order
 * must be changed together. The throw helpers choose the resource id from what is known about the
 * server or the failure.
 */
#include "kepframework/framework_exception.h"

#include "keplibhelper/client_exception.h"
#include "keplibhelper/exception_mapping.h"
#include "keplibhelper/idl/kep.h"
#include "server_not_found.h"
#include "tnlib/resources.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr std::uint32_t kServerNotFound = 61303;
constexpr std::uint32_t kNoServerOfTheKind = 61314;
constexpr std::uint32_t kUnreached = 61306;
constexpr std::uint32_t kServiceRefused = 61316;

/// The reason that the client exception gives for an ORB exception, by its most specific form; for a server's error
/// report, its first message.
SWCharString reasonOf(const CORBA_Exception& exception) {
    if (const auto* system = dynamic_cast<const CORBA_SystemException*>(&exception)) {
        return GenericClientException(*system).get_Reason();
    }
    const auto* abuse = dynamic_cast<const KEP_kep_abuse*>(&exception);
    // A report with no messages falls through to the generic reason below.
    if (abuse && abuse->messages.length() > 0) return getKEPExceptionMsg(*abuse);
    return GenericClientException(exception).get_Reason();
}

}  // namespace

KEPFrameworkException::KEPFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t resourceId,
                                             const char16_t* p1, const char16_t* p2, const char16_t* p3,
                                             const char16_t* p4, const char16_t* p5, const char16_t* p6,
                                             const char16_t* p7, const char16_t* p8)
    : m_resourceId(resourceId), m_code(code), m_details(details) {
    addLeading({p1, p2, p3, p4, p5, p6, p7, p8});
}

KEPFrameworkException::KEPFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t resourceId,
                                             const SIArray<SWCharString>& parameters)
    : m_resourceId(resourceId), m_code(code), m_details(details), m_parameters(parameters) {}

KEPFrameworkException::KEPFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t resourceId,
                                             const CORBA_Exception& exception, const char16_t* p1, const char16_t* p2,
                                             const char16_t* p3)
    : m_resourceId(resourceId), m_code(code), m_details(details) {
    // The reason goes in first, so it is parameter 1 of the message and p1 becomes parameter 2.
    m_parameters.Add(reasonOf(exception));
    addLeading({p1, p2, p3});
}

void KEPFrameworkException::addLeading(std::initializer_list<const char16_t*> parameters) {
    for (const char16_t* parameter : parameters) {
        // The first null ends the list: a, null, c stores only a. Skipping the null instead would
        // move c into the second position.
        if (!parameter) return;
        m_parameters.Add(parameter);
    }
}

SWCharString KEPFrameworkException::toString() const {
    SResString message(SResManager::LoadStringW(m_resourceId, 0), u'%');
    for (const SWCharString& parameter : m_parameters) message << parameter;
    return message;
}

void throwServerNotFound(const char16_t* details, const ServerSpec& spec) {
    const SWCharString name = spec.getName();
    // With a name, the message needs only that name; without one, it describes the search by
    // central server, cluster, kind and criteria.
    if (!name.empty())
        throw KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, details, kServerNotFound, name.c_str());
    throw KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, details, kNoServerOfTheKind,
                                spec.getCMS().c_str(), spec.getCluster().c_str(), spec.getKind().c_str(),
                                spec.getCriteria().c_str());
}

void throwServiceRefused(const char16_t* service, const ServerSpec& spec, const char16_t* reason) {
    // A null reason is read as empty here, and one that trims to nothing selects kUnreached, while
    // "busy" selects kServiceRefused. The trimmed text is passed as the fourth parameter either
    // way, since an empty string is not null and so does not end the list.
    const SWCharString shown(trimmed(reason ? reason : u""));
    throw KEPFrameworkException(KEPFrameworkException::CONNECTION_FAILURE, reason,
                                shown.empty() ? kUnreached : kServiceRefused, service, spec.getName().c_str(),
                                spec.getCMS().c_str(), shown.c_str());
}

void throwFrameworkOutOfMemory() {
    throw KEPFrameworkException(KEPFrameworkException::OUT_OF_MEMORY, u"Out of memory",
                                KEPFrameworkException::OUT_OF_MEMORY_RESOURCE);
}

}  // namespace Keplibhelper400
