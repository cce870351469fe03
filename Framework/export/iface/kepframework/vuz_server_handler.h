// The handler of the "vuz" servers, whose factory services are made on the server as soon as they are listed.
#pragma once

#include "kepframework/service_tracking_handler.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// A service-tracking handler that keeps each valid server's pinger. A service whose name ends in "_Factory_" (and is
/// longer than that) is a factory service: right after a server's services are listed, all of them are made on the
/// server in one call, and each service bag keeps the IOR of its object as SI_SERVER_IOR. Asked for the IOR of a
/// service S, the handler gives that of S + "_Factory_" when the server has that factory service.
class KEP_API VUZServerHandler : public AbstractNewServerHandler {
public:
    VUZServerHandler();
    VUZServerHandler(TNLib400::SIArray<std::int32_t>& serverIndexIds, TNLib400::SIArray<Comparator>& serverComparators,
                     TNLib400::SIArray<std::int32_t>& serviceIndexIds,
                     TNLib400::SIArray<Comparator>& serviceComparators);
    VUZServerHandler(const VUZServerHandler& other) = default;
    VUZServerHandler& operator=(const VUZServerHandler& other) = default;

    /// Sends each server's pinger the cookies of the managed services that the open sessions hold on it. Holds the
    /// service manager's lock for reading only while it reads the cache; a ping that fails is traced and the round
    /// goes on. Does nothing without the library's own service manager.
    void pingServers() override;
    /// False when the server has the factory service but did not make its object.
    bool getServerIOR(const Bag& server, const Spec& spec, TNLib400::SWCharString& ior) override;

protected:
    ~VUZServerHandler() override = default;

    /// As the base, then makes the factory services, also without the service manager's lock, and files their IORs
    /// once it is held again.
    void addServices(Bag& server, const TNLib400::SWCharString& cluster,
                     const TNLib400::SWCharString& serverName) override;

private:
    void initialize();

    static constexpr const char16_t* FACTORY_SUFFIX = u"_Factory_";
    static constexpr unsigned FACTORY_SUFFIX_LENGTH = 9;
    static constexpr const char16_t* VUZ_QUERY_IDS = u"SI_SERVER_NAME, SI_SERVER_KIND, SI_SERVER_IOR, SI_DISABLED";
};

}  // namespace Keplibhelper400
