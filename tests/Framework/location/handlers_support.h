// What the handler tests share: server bags made to order, a directory that answers from a list, and the service
// manager that the handlers reach the ORB through.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kepframework/server_handler.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/propwireob.h"
#include "support/orb.h"

namespace test {

using Bag = TNLib400::CSmartRefCountPtr<Keplibhelper400::CPropWireObject>;
using BagSet = Keplibhelper400::IServerHandler::BagSet;
using Spec = TNLib400::CSmartRefCountPtr<Keplibhelper400::ServerSpec>;
using Keplibhelper400::AbstractServerHandler;

/// A bag as a directory gives it: SI_NAME, SI_SERVER_KIND, and what the arguments add.
struct DirectoryBag {
    std::u16string name;
    std::u16string kind = u"pageserver";
    std::int32_t alive = 1;
    bool disabled = false;
    std::u16string ior = u"IOR:not-a-reference";
    std::int32_t group = 0;

    Bag make() const {
        Bag bag = new Keplibhelper400::CPropWireObject;
        bag->SetProperty(Keplibhelper400::WP_SI_NAME_N, TNLib400::SWCharString(name));
        bag->SetProperty(Keplibhelper400::WP_SI_SERVER_KIND_N, TNLib400::SWCharString(kind));
        bag->SetProperty(Keplibhelper400::WP_SI_SERVER_IS_ALIVE_N, alive);
        if (disabled) bag->SetProperty(Keplibhelper400::WP_SI_DISABLED_N, true);
        bag->SetProperty(Keplibhelper400::WP_SI_SERVER_IOR_N, TNLib400::SWCharString(ior));
        if (group != 0) bag->SetProperty(Keplibhelper400::WP_SI_GROUP_ID_N, group);
        return bag;
    }
};

/// A cached server bag, as a build leaves it.
inline Bag cachedBag(std::u16string_view name, std::u16string_view cms = u"cms1", std::u16string_view cluster = u"@c",
                     std::int32_t validity = AbstractServerHandler::VALID, std::u16string_view kind = u"pageserver") {
    Bag bag = DirectoryBag{std::u16string(name), std::u16string(kind)}.make();
    bag->SetProperty(AbstractServerHandler::SERVER_NAME, TNLib400::SWCharString(name));
    bag->SetProperty(AbstractServerHandler::DMR_NAME, TNLib400::SWCharString(cms));
    bag->SetProperty(Keplibhelper400::WP_SI_CLUSTER_NAME_N, TNLib400::SWCharString(cluster));
    bag->SetProperty(AbstractServerHandler::SERVER_VALID, validity);
    return bag;
}

inline Spec spec(std::u16string_view name, std::u16string_view kind = u"pageserver", std::u16string_view cms = u"",
                 std::u16string_view cluster = u"") {
    return new Keplibhelper400::ServerSpec(TNLib400::SWCharString(name), TNLib400::SWCharString(kind),
                                           TNLib400::SWCharString(cms), TNLib400::SWCharString(cluster));
}

inline std::u16string text(const Bag& bag, std::int32_t id) {
    TNLib400::SWCharString value;
    std::int32_t flags = 0;
    bag->GetProperty(id, value, flags);
    return value;
}

inline std::int32_t number(const Bag& bag, std::int32_t id, std::int32_t absent = -1) {
    std::int32_t value = absent;
    std::int32_t flags = 0;
    bag->GetProperty(id, value, flags);
    return value;
}

inline std::int32_t validity(const Bag& bag) {
    return number(bag, AbstractServerHandler::SERVER_VALID);
}

/// The SI_SERVER of each bag, sorted.
inline std::vector<std::u16string> names(const BagSet& bags) {
    std::vector<std::u16string> result;
    for (const Bag& bag : bags) result.push_back(text(bag, AbstractServerHandler::SERVER_NAME));
    std::sort(result.begin(), result.end());
    return result;
}

/// Answers every find with fresh bags made from its list, and keeps what it was asked.
class ListDirectory : public Keplibhelper400::IDirectory {
public:
    explicit ListDirectory(std::vector<DirectoryBag> bags) : m_bags(std::move(bags)) {}

    void find(const Spec& asked, const TNLib400::SWCharString& uri, const TNLib400::SWCharString& properties,
              int matchMode, Keplibhelper400::ServerBags& servers) override {
        specs.push_back(asked);
        uris.push_back(uri);
        propertyLists.push_back(properties);
        matchModes.push_back(matchMode);
        for (const DirectoryBag& bag : m_bags) servers.Add(bag.make());
    }

    std::vector<DirectoryBag> m_bags;
    std::vector<Spec> specs;
    std::vector<std::u16string> uris;
    std::vector<std::u16string> propertyLists;
    std::vector<int> matchModes;
};

/// The process's service manager, for the handlers that reach the ORB. The ORB serves on loopback.
inline void startServiceManager() {
    loopbackOrb();
    Keplibhelper400::ServiceMgrFactory::init();
}

}  // namespace test
